#include "toolkit/internal/Handles.h"

#include <QHash>

namespace toolkit::internal {
namespace {

QHash<quint32, Window*>& windows() {
    static QHash<quint32, Window*> table;
    return table;
}

QHash<quint32, QIcon>& icons() {
    static QHash<quint32, QIcon> table;
    return table;
}

}  // namespace

quint32 newHandle() {
    // Even numbers from an arbitrary base, as window systems hand them out; never 0.
    static quint32 next = 0x00010010;
    next += 2;
    return next;
}

void registerWindow(quint32 handle, Window* window) { windows().insert(handle, window); }
void unregisterWindow(quint32 handle) { windows().remove(handle); }
Window* windowOfHandle(quint32 handle) { return windows().value(handle, nullptr); }

void registerIcon(quint32 handle, const QIcon& icon) { icons().insert(handle, icon); }
QIcon iconOfHandle(quint32 handle) { return icons().value(handle); }

}  // namespace toolkit::internal
