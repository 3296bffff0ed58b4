/*
 * Translates Qt key events and modifier flags into Windows virtual-key codes and a bit mask of
 * Shift, Ctrl and Alt.
 */
#include "toolkit/internal/KeyCodes.h"

#include <QHash>
#include <QKeyEvent>

namespace toolkit::internal {

qint16 virtualKeyCode(const QKeyEvent& event) {
    const int key = event.key();
    // Letters and digits have the same codes in both (Q is 81).
    if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9))
        return static_cast<qint16>(key);
    // Both numberings run from F1 to F24 without a gap, so F5 gives 0x70 + 4 = 0x74.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        return static_cast<qint16>(0x70 + (key - Qt::Key_F1));
    // Qt reports Shift+Tab as Key_Backtab and the keypad's Enter apart from Return; each pair
    // shares one code here.
    static const QHash<int, qint16> others = {
        {Qt::Key_Backspace, 0x08}, {Qt::Key_Tab, 0x09},      {Qt::Key_Backtab, 0x09}, {Qt::Key_Return, 0x0D},
        {Qt::Key_Enter, 0x0D},     {Qt::Key_Shift, 0x10},    {Qt::Key_Control, 0x11}, {Qt::Key_Alt, 0x12},
        {Qt::Key_Pause, 0x13},     {Qt::Key_CapsLock, 0x14}, {Qt::Key_Escape, 0x1B},  {Qt::Key_Space, 0x20},
        {Qt::Key_PageUp, 0x21},    {Qt::Key_PageDown, 0x22}, {Qt::Key_End, 0x23},     {Qt::Key_Home, 0x24},
        {Qt::Key_Left, 0x25},      {Qt::Key_Up, 0x26},       {Qt::Key_Right, 0x27},   {Qt::Key_Down, 0x28},
        {Qt::Key_Insert, 0x2D},    {Qt::Key_Delete, 0x2E},
    };
    // A key not listed, such as punctuation, gives 0.
    return others.value(key, 0);
}

// The bits combine: Shift with Alt gives 1 | 4 = 5. Meta and keypad modifiers are ignored.
qint16 shiftState(Qt::KeyboardModifiers modifiers) {
    qint16 state = 0;
    if (modifiers & Qt::ShiftModifier)
        state |= 1;
    if (modifiers & Qt::ControlModifier)
        state |= 2;
    if (modifiers & Qt::AltModifier)
        state |= 4;
    return state;
}

}  // namespace toolkit::internal
