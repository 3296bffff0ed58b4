#include "CheckFixture.h"

#include <QTest>
#include <optional>

CheckFixture::CheckFixture(const QString& user) {
    form.show();
    form.Text1.setText(QStringLiteral("127.0.0.1"));
    form.Text2.setText(user);
    form.Text3.setText(QStringLiteral("secret"));
    auto handler = form.Winsock1.DataArrival;
    form.Winsock1.DataArrival = [this, handler](qint32 bytes) {
        handler(bytes);
        ++arrivals;
    };
}

void CheckFixture::setState(const QString& dialogState, const QString& errorStage) {
    form.State.DialogState = dialogState;
    form.State.ErrorStage = errorStage;
    stateForPlay = {dialogState, errorStage};
}

bool CheckFixture::play(const QList<QByteArray>& replies) {
    const int before = server.connections();
    // The socket reads a greeting up to its line end; one without is taken as
    // it came once the answer time is up, made short here.
    std::optional<seams::AnswerTimeout> quickly;
    if (!replies.isEmpty() && !replies.first().contains('\n'))
        quickly.emplace(500);
    form.Command3.Click();
    if (!QTest::qWaitFor([&] { return server.connections() == before + 1; }))
        return false;
    if (stateForPlay) {
        form.State.DialogState = stateForPlay->first;
        form.State.ErrorStage = stateForPlay->second;
        stateForPlay.reset();
    }
    for (const QByteArray& bytes : replies)
        if (!reply(bytes))
            return false;
    QTest::qWait(100);  // room for anything the last arrival might still send
    return true;
}

bool CheckFixture::reply(const QByteArray& bytes) {
    const int before = arrivals;
    server.send(bytes);
    return QTest::qWaitFor([&] { return arrivals == before + 1; });
}

QStringList CheckFixture::boxTitles() const {
    QStringList titles;
    for (const seams::ShownBox& box : boxes.shown)
        titles.append(box.title);
    return titles;
}
