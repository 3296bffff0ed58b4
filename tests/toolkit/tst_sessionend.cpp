// The end of the desktop session closes the start-up window once, as its close
// button does, and message boxes then go to standard error.
#include <QtTest>
#include <csignal>

#include "support/ToolkitSeams.h"
#include "toolkit/MessageBox.h"
#include "toolkit/Window.h"
#include "toolkit/internal/SessionEnd.h"

class SessionEndTest : public QObject {
    Q_OBJECT

private slots:
    void init() { toolkit::internal::undoSessionEnd(); }
    void signalClosesTheWindowOnce_data();
    void signalClosesTheWindowOnce();
    void quitClosesTheWindow();
    void noBoxWhileTheSessionEnds();
    void heldWhileTheSettingsAreRead();
};

void SessionEndTest::signalClosesTheWindowOnce_data() {
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGHUP") << SIGHUP;
}

void SessionEndTest::signalClosesTheWindowOnce() {
    QFETCH(int, signalNumber);
    toolkit::Window window(toolkit::Window::Border::FixedDialog);
    int unloads = 0;
    window.Unload = [&] {
        ++unloads;
        // A second request while the window is closing.
        raise(signalNumber);
        QCoreApplication::processEvents();
    };
    toolkit::internal::closeAtSessionEnd(window);
    window.show();
    QVERIFY(!toolkit::internal::sessionEnding());

    raise(signalNumber);
    QTRY_COMPARE(unloads, 1);
    QVERIFY(toolkit::internal::sessionEnding());
    raise(signalNumber);
    QCoreApplication::processEvents();
    QCOMPARE(unloads, 1);
}

void SessionEndTest::quitClosesTheWindow() {
    toolkit::Window window(toolkit::Window::Border::FixedDialog);
    int unloads = 0;
    window.Unload = [&] { ++unloads; };
    toolkit::internal::closeAtSessionEnd(window);
    window.show();
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    QCoreApplication::exec();
    QCOMPARE(unloads, 1);
}

void SessionEndTest::noBoxWhileTheSessionEnds() {
    seams::MessageBoxes boxes;
    const auto reportRefusedSave = [] {
        toolkit::MsgBox(QStringLiteral("設定を保存できませんでした。"), toolkit::vbExclamation, "Save Error");
    };
    toolkit::Window closedByUser(toolkit::Window::Border::FixedDialog);
    closedByUser.Unload = reportRefusedSave;
    closedByUser.show();
    closedByUser.close();
    QCOMPARE(boxes.shown.size(), 1);

    toolkit::Window closedBySession(toolkit::Window::Border::FixedDialog);
    closedBySession.Unload = reportRefusedSave;
    toolkit::internal::closeAtSessionEnd(closedBySession);
    closedBySession.show();
    raise(SIGTERM);
    QTRY_VERIFY(!closedBySession.visible());
    QCOMPARE(boxes.shown.size(), 1);
}

// A session end that comes while the load handler waits for the keyring's
// answer (in an event loop of the wait's own) closes the window only once the
// wait is over: closed in the middle, it would save fields not yet filled in.
void SessionEndTest::heldWhileTheSettingsAreRead() {
    toolkit::Window window(toolkit::Window::Border::FixedDialog);
    int unloads = 0;
    bool loaded = false;
    window.Load = [&] {
        {
            const toolkit::internal::SessionEndHeld whileTheFieldsAreFilledIn;
            raise(SIGTERM);
            QTest::qWait(200);
            QCOMPARE(unloads, 0);
        }
        loaded = true;
    };
    window.Unload = [&] {
        QVERIFY(loaded);
        ++unloads;
    };
    toolkit::internal::closeAtSessionEnd(window);
    window.show();
    QTRY_COMPARE(unloads, 1);
}

QTEST_MAIN(SessionEndTest)
#include "tst_sessionend.moc"
