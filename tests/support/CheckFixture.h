#pragma once
// A settings window, loaded as at the program's start, whose connections go to a
// scripted POP3 server, with the message boxes and the notification area under
// the test's eye. It counts the data arrivals that the window has handled.
// The servers remembered for TLS start empty, in a folder of its own.
#include <QList>
#include <QStringList>
#include <optional>
#include <utility>

#include "NotificationAreaSeam.h"
#include "ScriptedPop3Server.h"
#include "ToolkitSeams.h"
#include "settings/Form1.h"

struct CheckFixture {
    seams::StateFolder state;  // no server remembered for TLS
    ScriptedPop3Server server;
    seams::PortRedirect redirect{110, server.port()};
    seams::MessageBoxes boxes;  // each box closes as soon as it shows
    seams::NotificationArea tray;
    Form1 form;
    int arrivals = 0;
    std::optional<std::pair<QString, QString>> stateForPlay;

    explicit CheckFixture(const QString& user = QStringLiteral("alice"));

    // Sets the dialogue's state and stage now, and again once the next play()
    // has connected: CHECK starts every connection afresh, so this is the
    // state in which the first reply played finds the dialogue.
    void setState(const QString& dialogState, const QString& errorStage);
    // Connects as CHECK does and plays the replies, one arrival each, each
    // after the previous one has been handled. A first reply without a line
    // end comes as the greeting once half a second's answer time is up.
    bool play(const QList<QByteArray>& replies);
    // Sends one reply on the latest connection and waits until it is handled.
    bool reply(const QByteArray& bytes);
    // The titles of the message boxes shown so far.
    QStringList boxTitles() const;
};
