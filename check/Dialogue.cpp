// The POP3 dialogue: USER, PASS and STAT, one command for each positive reply.
// Every data arrival is taken as one whole reply. The dialogue never sends QUIT:
// the connection stays open until the next check's connection request closes it.
#include "check/ReplyClass.h"
#include "settings/Form1.h"

namespace {
const QString crlf = QStringLiteral("\r\n");
}

void Form1::ReconnectServer() {
    Winsock1.Close();
    Winsock1.Connect(Text1.text(), 110);
}

// CHECK: one check now, whether or not checking runs.
void Form1::Command3_Click() { ReconnectServer(); }

// The steps run in a fixed order; ErrorStage advances one step ahead of the
// dialogue whenever DialogState is not "connect", whatever the reply's class.
void Form1::Winsock1_DataArrival(qint32 /*bytesTotal*/) {
    CheckState& s = State;
    Winsock1.GetData(s.ReplyText);
    s.ReplyHead = s.ReplyText.left(4);
    const ReplyClass reply = classifyReply(s.ReplyHead);
    const bool positive = reply == ReplyClass::Positive;
    const bool negative = reply == ReplyClass::Negative;

    if (s.ErrorStage.isEmpty())
        s.ErrorStage = QStringLiteral("user");
    if (positive && s.DialogState == QStringLiteral("connect"))
        s.DialogState = QStringLiteral("user");
    else if (negative)
        s.DialogState = QStringLiteral("connect");

    // One rung for each command: the stage it moves ErrorStage on from, the
    // state in which a positive reply sends it, the command, the state after.
    struct Rung {
        QString stage, nextStage, awaited, command, nextState;
    };
    const Rung ladder[] = {
        {"user", "pass", "user", "USER " + Text2.text() + crlf, "pass"},
        {"pass", "stat", "pass", "PASS " + Text3.text() + crlf, "stat"},
        {"stat", "allOK", "stat", "STAT" + crlf, "allOK"},
    };
    for (const Rung& rung : ladder) {
        if (s.ErrorStage == rung.stage && s.DialogState != QStringLiteral("connect"))
            s.ErrorStage = rung.nextStage;
        if (positive && s.DialogState == rung.awaited) {
            Winsock1.SendData(rung.command);
            s.DialogState = rung.nextState;
            return;
        }
        if (negative)
            s.DialogState = QStringLiteral("connect");
    }

    // The outcome of a completed STAT exchange and the report of a failed reply
    // follow here.
}
