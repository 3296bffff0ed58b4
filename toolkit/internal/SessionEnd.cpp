#include "toolkit/internal/SessionEnd.h"

#include <fcntl.h>
#include <unistd.h>
#include <QGuiApplication>
#include <QSessionManager>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <utility>

#include "toolkit/Application.h"
#include "toolkit/Window.h"
#include "toolkit/internal/Handles.h"

namespace toolkit::internal {
namespace {

// A signal handler may do next to nothing: it writes a byte into a pipe, whose
// other end the event loop watches.
int signalPipe[2] = {-1, -1};
quint32 windowToClose = 0;  // by handle: a window that is gone is not closed
bool ending = false;

void onSignal(int) {
    const int savedErrno = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
    errno = savedErrno;
}

int holds = 0;
bool endWhenFree = false;

void endSession() {
    if (ending || ended())
        return;
    if (holds > 0) {
        endWhenFree = true;
        return;
    }
    ending = true;
    if (Window* window = windowOfHandle(windowToClose))
        window->close();
}

void watchSignals() {
    if (pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, [] {
        char bytes[16];
        while (::read(signalPipe[0], bytes, sizeof bytes) > 0) {
        }
        endSession();
    });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
}

}  // namespace

void closeAtSessionEnd(Window& window) {
    windowToClose = window.hWnd();
    if (signalPipe[0] != -1)
        return;
    watchSignals();
    // The session manager asks first to save (commitDataRequest), then to quit
    // (aboutToQuit when the event loop has stopped); the first of them closes.
    QObject::connect(qGuiApp, &QGuiApplication::commitDataRequest, [](QSessionManager&) { endSession(); });
    QObject::connect(qGuiApp, &QCoreApplication::aboutToQuit, endSession);
}

bool sessionEnding() { return ending; }

SessionEndHeld::SessionEndHeld() { ++holds; }

SessionEndHeld::~SessionEndHeld() {
    if (--holds == 0 && std::exchange(endWhenFree, false))
        // Queued, so that what was held back (the reading of the settings) ends first.
        QMetaObject::invokeMethod(QCoreApplication::instance(), endSession, Qt::QueuedConnection);
}

void undoSessionEnd() { ending = false; }

}  // namespace toolkit::internal
