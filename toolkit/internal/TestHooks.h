#pragma once
// Seams that only the tests' support library sets; the program leaves them empty.
#include <QHash>
#include <functional>

class QWidget;

namespace toolkit::internal {

struct TestHooks {
    // Called inside a message box's modal loop, once it is showing.
    std::function<void(QWidget* box)> messageBoxShown;
    // Replaces ending the process once End has stopped all events.
    std::function<void()> end;
    // Connections to a port in this table go to the port it gives instead.
    QHash<int, int> portRedirects;
};

TestHooks& testHooks();

// Lets events through again after End, for the next test.
void undoEnd();

}  // namespace toolkit::internal
