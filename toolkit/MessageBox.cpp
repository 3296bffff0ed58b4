/*
 * Shows a message and blocks until it is closed, or writes it to stderr while the session ends;
 * once ended() is true it does neither.
 */
#include "toolkit/MessageBox.h"

#include "toolkit/internal/Events.h"
#include "toolkit/internal/Fonts.h"
#include "toolkit/internal/SessionEnd.h"
#include "toolkit/internal/TestHooks.h"

#include <QMessageBox>
#include <QTimer>
#include <cstdio>

namespace toolkit {
namespace {

QMessageBox::Icon iconFor(int style) {
    // The mask drops the low four bits, so 49 still gives 48 and the warning icon; 0 gives none.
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
    const QString shownTitle = title.isEmpty() ? applicationTitle : title;
    // While the session ends nobody answers a box: the message goes to the
    // session's log instead.
    if (internal::sessionEnding()) {
        std::fprintf(stderr, "%s: %s: %s\n", qPrintable(applicationTitle), qPrintable(shownTitle),
                     qPrintable(text));
        return;
    }
    QMessageBox box(iconFor(style), shownTitle, text, QMessageBox::Ok);
    // Otherwise Qt guesses the format and would render text that looks like HTML as markup.
    box.setTextFormat(Qt::PlainText);
    box.setFont(internal::defaultFont());
    box.setWindowModality(Qt::ApplicationModal);
    // The zero timer waits for the event loop that exec() runs, so the hook gets a box already
    // open.
    if (const auto& shown = internal::testHooks().messageBoxShown)
        QTimer::singleShot(0, &box, [&box, shown] { shown(&box); });
    internal::beginModal();
    box.exec();
    internal::endModal();
}

}  // namespace toolkit
