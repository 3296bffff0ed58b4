#pragma once
// The state that the POP3 dialogue, the check outcome, the check cycle and the
// tray icon share. It lives as long as the settings window.
#include <QString>
#include "toolkit/FixedText.h"

struct CheckState {
    QString ReplyText;                // the latest data received on the socket
    toolkit::FixedText<4> ReplyHead;  // its first four characters, filled with spaces
    QString DialogState;              // "connect", "user", "pass", "stat", "allOK" or ""
    QString MailCount;                // the message count of the last STAT reply, as text
    QString ErrorStage;               // "", "user", "pass", "stat" or "allOK": the step to blame
    QString MailFlag;                 // "1" when the last completed check found mail, else ""
    qint16 TickCount = 0;             // timer ticks counted in the running cycle
    qint16 TickTarget = 0;            // length of the cycle in timer ticks
    qint16 CycleUnit = 0;             // 0 seconds, 1 minutes, 2 hours, -1 none
    toolkit::FixedText<1> SetupDone;  // "1" once the settings have been saved
};
