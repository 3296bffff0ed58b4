#include "toolkit/internal/TrayClicks.h"

namespace toolkit::internal {
namespace {

int downMessage(TrayClicks::Button button) {
    switch (button) {
        case TrayClicks::Button::Left:
            return 513;  // WM_LBUTTONDOWN
        case TrayClicks::Button::Right:
            return 516;  // WM_RBUTTONDOWN
        case TrayClicks::Button::Middle:
            return 519;  // WM_MBUTTONDOWN
    }
    return 0;
}

// Each button's double-click message comes two after its down message.
int doubleClickMessage(TrayClicks::Button button) { return downMessage(button) + 2; }

}  // namespace

bool TrayClicks::pairsWithLast(Button button, qint64 at) const {
    return button == lastButton_ && at - lastPress_ <= interval_;
}

int TrayClicks::press(Button button, qint64 at) {
    const bool second = havePress_ && pairsWithLast(button, at);
    lastButton_ = button;
    lastPress_ = at;
    havePress_ = !second;
    paired_ = second;
    return second ? doubleClickMessage(button) : downMessage(button);
}

int TrayClicks::doubleClick(Button button, qint64 at) {
    if (paired_ && pairsWithLast(button, at))
        return 0;
    lastButton_ = button;
    lastPress_ = at;
    havePress_ = false;
    paired_ = true;
    return doubleClickMessage(button);
}

}  // namespace toolkit::internal
