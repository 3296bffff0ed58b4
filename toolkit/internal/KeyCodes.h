#pragma once
// Qt's key events in the terms of Windows key events.
#include <qnamespace.h>
#include <QtGlobal>

class QKeyEvent;

namespace toolkit::internal {

// The Windows virtual-key code of a key; 0 for a key without one.
qint16 virtualKeyCode(const QKeyEvent& event);
// The shift state: 1 Shift, 2 Ctrl, 4 Alt, added together.
qint16 shiftState(Qt::KeyboardModifiers modifiers);

}  // namespace toolkit::internal
