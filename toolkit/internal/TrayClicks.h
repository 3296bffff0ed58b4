#pragma once
// Turns what a tray reports of the mouse on an icon into the Windows mouse
// message numbers. Trays report differently: an XEmbed tray gives a press and
// then a double-click for a left double-click, but for a right one only the
// first press (the second is a double-click event on the icon's window that Qt
// does not report); others report every press and no double-click. So a second
// press of the same button within the double-click interval counts as the
// double-click, and a double-click reported after that is not counted again.
#include <QtGlobal>

namespace toolkit::internal {

class TrayClicks {
public:
    enum class Button { Left, Right, Middle };

    explicit TrayClicks(int doubleClickInterval) : interval_(doubleClickInterval) {}

    // A press at a time in milliseconds: the button's down message (513, 516,
    // 519), or its double-click message (515, 518, 521) when it is the second press.
    int press(Button button, qint64 at);
    // A double-click that the tray reported: its message, or 0 when it was told already.
    int doubleClick(Button button, qint64 at);

private:
    bool pairsWithLast(Button button, qint64 at) const;

    int interval_;
    Button lastButton_ = Button::Left;
    qint64 lastPress_ = 0;
    bool havePress_ = false;  // a press waits for its second one
    bool paired_ = false;     // the last press completed a double-click
};

}  // namespace toolkit::internal
