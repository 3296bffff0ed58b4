#pragma once
// A passive notice of the program's own, for desktops whose notification area
// has no notification service to show an icon's notice: a small window at the
// bottom right of the screen with a title and a text. It takes no focus, stays
// a few seconds and goes at a click.
#include <QString>
#include <memory>

class QWidget;

namespace toolkit::internal {

std::unique_ptr<QWidget> showPassiveNotice(const QString& title, const QString& text, int milliseconds);

}  // namespace toolkit::internal
