#include "toolkit/MessageBox.h"

#include "toolkit/internal/Events.h"
#include "toolkit/internal/Fonts.h"
#include "toolkit/internal/TestHooks.h"

#include <QMessageBox>
#include <QTimer>

namespace toolkit {
namespace {

QMessageBox::Icon iconFor(int style) {
    switch (style & 0xF0) {
        case 16:
            return QMessageBox::Critical;
        case 32:
            return QMessageBox::Question;
        case 48:
            return QMessageBox::Warning;
        case 64:
            return QMessageBox::Information;
        default:
            return QMessageBox::NoIcon;
    }
}

}  // namespace

void MsgBox(const QString& text, int style, const QString& title) {
    if (ended())
        return;
    QMessageBox box(iconFor(style), title.isEmpty() ? applicationTitle : title, text, QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    box.setFont(internal::defaultFont());
    box.setWindowModality(Qt::ApplicationModal);
    if (const auto& shown = internal::testHooks().messageBoxShown)
        QTimer::singleShot(0, &box, [&box, shown] { shown(&box); });
    internal::beginModal();
    box.exec();
    internal::endModal();
}

}  // namespace toolkit
