#pragma once
// The 32-bit handles that stand for windows and their icons in records.
#include <QIcon>
#include <QtGlobal>

namespace toolkit {
class Window;
}

namespace toolkit::internal {

quint32 newHandle();
void registerWindow(quint32 handle, Window* window);
void unregisterWindow(quint32 handle);
Window* windowOfHandle(quint32 handle);  // nullptr for an unknown handle

void registerIcon(quint32 handle, const QIcon& icon);
QIcon iconOfHandle(quint32 handle);  // a null icon for an unknown handle

}  // namespace toolkit::internal
