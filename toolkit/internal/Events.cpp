#include "toolkit/internal/Events.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <utility>
#include <vector>

namespace toolkit::internal {
namespace {

int modalDepth = 0;
std::vector<std::pair<const void*, std::function<void()>>> waiting;

void deliverWaiting() {
    auto due = std::move(waiting);
    waiting.clear();
    // A delivery may open a message box again: the rest then waits once more.
    for (auto& [source, delivery] : due)
        deliverWhenFree(source, std::move(delivery));
}

}  // namespace

void beginModal() { ++modalDepth; }

void endModal() {
    if (--modalDepth == 0 && !waiting.empty())
        // Queued, so that the handler that showed the box finishes first.
        QMetaObject::invokeMethod(QCoreApplication::instance(), deliverWaiting, Qt::QueuedConnection);
}

bool modalOpen() { return modalDepth > 0; }

void deliverWhenFree(const void* source, std::function<void()> delivery) {
    if (ended())
        return;
    if (!modalOpen()) {
        delivery();
        return;
    }
    forget(source);
    waiting.emplace_back(source, std::move(delivery));
}

void forget(const void* source) {
    std::erase_if(waiting, [source](const auto& entry) { return entry.first == source; });
}

}  // namespace toolkit::internal
