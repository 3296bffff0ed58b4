#include "toolkit/internal/PassiveNotice.h"

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QWidget>

namespace toolkit::internal {
namespace {

class NoticeWindow : public QWidget {
public:
    NoticeWindow() : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
        setAttribute(Qt::WA_ShowWithoutActivating);
    }

protected:
    void mousePressEvent(QMouseEvent*) override { hide(); }
};

}  // namespace

std::unique_ptr<QWidget> showPassiveNotice(const QString& title, const QString& text, int milliseconds) {
    auto window = std::make_unique<NoticeWindow>();
    window->setWindowTitle(title);
    auto* layout = new QGridLayout(window.get());
    auto* icon = new QLabel;
    const int iconSize = window->style()->pixelMetric(QStyle::PM_MessageBoxIconSize);
    icon->setPixmap(window->style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(iconSize));
    auto* heading = new QLabel(title);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    auto* body = new QLabel(text);
    for (QLabel* label : {heading, body})
        label->setTextFormat(Qt::PlainText);  // the text may hold what a server said
    layout->addWidget(icon, 0, 0, 2, 1, Qt::AlignTop);
    layout->addWidget(heading, 0, 1);
    layout->addWidget(body, 1, 1);
    window->adjustSize();

    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const int margin = 8;
    window->move(area.right() - window->width() - margin, area.bottom() - window->height() - margin);
    window->show();
    QTimer::singleShot(milliseconds, window.get(), &QWidget::hide);
    return window;
}

}  // namespace toolkit::internal
