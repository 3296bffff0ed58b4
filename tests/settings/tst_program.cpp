// The real program as a user meets it, on a desktop of the test's own (Xvfb,
// openbox and trayer): the end of the desktop session saves the settings and
// ends it, and one whole run against a real Dovecot server on port 110 starts
// checking by itself, is closed from the window system and starts again from
// what it saved. Without an X server the tests are skipped and say why.
#include <unistd.h>
#include <QRandomGenerator>
#include <QtTest>
#include <csignal>

#include "codec/mod_Encryption.h"
#include "support/DovecotServer.h"
#include "support/PelmoraProgram.h"
#include "support/StoredSettings.h"
#include "support/X11Desktop.h"

using Keys = StoredSettings::Keys;

namespace {

X11Desktop* desktop = nullptr;
QString desktopProblem;

const QString windowTitle = QStringLiteral("^PELMORA SETTING$");
const int waitMs = 20000;  // for a program to come up on a busy machine

// The one visible settings window, or "" while there is none.
QString settingsWindow() {
    const QStringList windows = X11Desktop::visibleWindows(windowTitle);
    return windows.size() == 1 ? windows.first() : QString();
}

// Waits until the program runs, then ends it as the end of the session does:
// "" when it ended by itself with status 0, otherwise why not.
QString endedBySessionEnd(PelmoraProgram& program) {
    if (const QString startProblem = program.waitUntilRunning(); !startProblem.isEmpty())
        return startProblem;
    program.sendSignal(SIGTERM);
    if (!program.waitForEnd() || !program.endedWithStatusZero())
        return QStringLiteral("the program did not end with status 0; it printed:\n") +
               program.standardError();
    return {};
}

}  // namespace

class ProgramTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void sessionEndSavesTheChangedFields_data();
    void sessionEndSavesTheChangedFields();
    void sessionEndReportsARefusedSaveOnStandardError();
    void withoutAKeyringThePasswordStaysScrambled();
    void checksByItselfClosesAndStartsAgain();
};

void ProgramTest::initTestCase() {
    if (!desktop->serverRunning())
        QSKIP(qPrintable("no X server could be started: " + desktopProblem));
    QVERIFY2(desktopProblem.isEmpty(), qPrintable(desktopProblem));
}

void ProgramTest::sessionEndSavesTheChangedFields_data() {
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGHUP") << SIGHUP;
}

void ProgramTest::sessionEndSavesTheChangedFields() {
    QFETCH(int, signalNumber);
    StoredSettings settings;
    QVERIFY(settings.write({{"19", "old.example.jp"}, {"3", "15"}, {"13", "/usr/bin/mail"}}));

    PelmoraProgram program;
    const QString startProblem = program.waitUntilRunning();
    QVERIFY2(startProblem.isEmpty(), qPrintable(startProblem));
    QTRY_VERIFY_WITH_TIMEOUT(!settingsWindow().isEmpty(), waitMs);
    const QString window = settingsWindow();
    // The window opens with the server field's text selected, and typing
    // replaces it. Ctrl+Q then sends the window to the tray: once it has gone,
    // the program has taken every key before it.
    QVERIFY(X11Desktop::xdotool({"windowactivate", "--sync", window}));
    QVERIFY(X11Desktop::xdotool({"type", "--delay", "20", "new.example.jp"}));
    QVERIFY(X11Desktop::xdotool({"key", "ctrl+q"}));
    QTRY_VERIFY_WITH_TIMEOUT(settingsWindow().isEmpty(), waitMs);

    program.sendSignal(signalNumber);
    QVERIFY(program.waitForEnd());
    QVERIFY2(program.endedWithStatusZero(), qPrintable(program.standardError()));
    QCOMPARE(settings.read(), (Keys{{"19", "new.example.jp"},
                                    {"21", ""},
                                    {"16", ""},
                                    {"13", "/usr/bin/mail"},
                                    {"3", "15"},
                                    {"9", "1"},
                                    {"14", "0"},
                                    {"18", "1"}}));
}

void ProgramTest::sessionEndReportsARefusedSaveOnStandardError() {
    StoredSettings settings;
    QFile blocker(settings.folder() + QStringLiteral("/pelmora"));  // a file where the folder belongs
    QVERIFY(blocker.open(QIODevice::WriteOnly));

    PelmoraProgram program;
    const QString problem = endedBySessionEnd(program);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QVERIFY2(
        program.standardError().contains(
            QStringLiteral("pelmora: Save Error: 設定を保存できませんでした。\n保存先: ") + settings.file()),
        qPrintable(program.standardError()));
}

// The tests' desktop has no session bus, so no keyring: the password stays
// scrambled in the file, as before there was one, and the program says so.
void ProgramTest::withoutAKeyringThePasswordStaysScrambled() {
    StoredSettings settings;
    const QString stored = mod_Encryption::scrambled("secret", mod_Encryption::Separator);
    QVERIFY(settings.write({{"19", "pop.example.jp"}, {"21", "taro"}, {"16", stored}, {"3", "15"}}));

    PelmoraProgram program;
    const QString problem = endedBySessionEnd(program);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QCOMPARE(settings.read().value("16"), stored);
    QVERIFY2(program.standardError().contains(
                 QStringLiteral("; the password is stored scrambled in the settings file ") +
                 settings.file() + '\n'),
             qPrintable(program.standardError()));
}

void ProgramTest::checksByItselfClosesAndStartsAgain() {
    if (geteuid() != 0)
        QSKIP("the POP3 server needs root to listen on port 110");
    // An address of this run's own, so that runs side by side do not meet.
    QRandomGenerator& random = *QRandomGenerator::global();
    const QString address = QStringLiteral("127.%1.%2.%3")
                                .arg(random.bounded(1, 255))
                                .arg(random.bounded(0, 256))
                                .arg(random.bounded(1, 255));
    DovecotServer server(QStringLiteral("tester"), QStringLiteral("secret"), 3);
    server.listenOn(address, 110);
    QVERIFY2(server.start(), qPrintable(server.error()));

    StoredSettings settings;
    const Keys stored = {{"19", address},
                         {"21", "tester"},
                         {"16", mod_Encryption::scrambled("secret", mod_Encryption::Separator)},
                         {"3", "30"},
                         {"9", "0"},
                         {"14", "0"},
                         {"18", "1"}};  // no mail program: closing writes it
    QVERIFY(settings.write(stored));
    const auto loggedIn = [&server](int times) {
        return server.log().count(QStringLiteral("Login: user=<tester>")) == times &&
               server.commandsAfterLogin().count(QStringLiteral("STAT\r\n")) == times;
    };

    {
        PelmoraProgram program;
        QTRY_VERIFY2_WITH_TIMEOUT(loggedIn(1), qPrintable(server.log()), waitMs);
        // Checking runs in the tray; a double-click on the icon brings the window back.
        QTRY_COMPARE_WITH_TIMEOUT(X11Desktop::trayIcons(QStringLiteral("pelmora")).size(), 1, waitMs);
        QVERIFY(settingsWindow().isEmpty());
        const QPoint icon = X11Desktop::trayIcons(QStringLiteral("pelmora")).first().center();
        QVERIFY(X11Desktop::xdotool({"mousemove", QString::number(icon.x()), QString::number(icon.y()),
                                     "click", "--repeat", "2", "--delay", "100", "1"}));
        QTRY_VERIFY_WITH_TIMEOUT(!settingsWindow().isEmpty(), waitMs);
        // Alt+F4 makes the window manager ask the window to close, as its close button does.
        QVERIFY(X11Desktop::xdotool({"windowactivate", "--sync", settingsWindow()}));
        QVERIFY(X11Desktop::xdotool({"key", "alt+F4"}));
        QVERIFY(program.waitForEnd());
        QVERIFY2(program.endedWithStatusZero(), qPrintable(program.standardError()));
    }
    Keys saved = stored;
    saved.insert("13", "");
    QCOMPARE(settings.read(), saved);

    PelmoraProgram again;
    QTRY_VERIFY2_WITH_TIMEOUT(loggedIn(2), qPrintable(server.log()), waitMs);
    again.sendSignal(SIGTERM);
    QVERIFY(again.waitForEnd());
    QVERIFY(again.endedWithStatusZero());
}

int main(int argc, char* argv[]) {
    X11Desktop x11;
    desktopProblem = x11.start();
    desktop = &x11;
    QCoreApplication app(argc, argv);
    ProgramTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_program.moc"
