// The tray icon on a real X server with a real notification area: Xvfb,
// openbox and trayer, the icon docked, and real double-clicks on it sent with
// xdotool; and what the settings window asks of the window manager there.
// Without an X server the test is skipped and says why.
#include <QApplication>
#include <QProcess>
#include <QSystemTrayIcon>
#include <QTest>
#include <QWidget>
#include <memory>
#include "notify/Form2.h"
#include "settings/Form1.h"
#include "support/X11Desktop.h"
#include "toolkit/Screen.h"
#include "toolkit/internal/NotificationArea.h"

namespace {

X11Desktop* desktop = nullptr;
QString desktopProblem;

// What the X server says of a window.
QString windowInfo(const QWidget* window) {
    QProcess xwininfo;
    xwininfo.start("xwininfo", {"-id", QString::number(window->winId())});
    xwininfo.waitForFinished();
    return QString::fromLocal8Bit(xwininfo.readAllStandardOutput());
}

bool viewable(const QWidget* window) { return windowInfo(window).contains("Map State: IsViewable"); }

// Where a tray icon is, and whether its window is viewable there: what a
// click on it would meet.
QString iconSeen(const QSystemTrayIcon& icon) {
    const QRect at = icon.geometry();
    QStringList windows;
    for (const QWidget* window : QApplication::topLevelWidgets())
        if (window->inherits("QSystemTrayIconSys"))
            windows << QStringLiteral("%1 at %2,%3 %4")
                           .arg(window->winId())
                           .arg(window->mapToGlobal(QPoint()).x())
                           .arg(window->mapToGlobal(QPoint()).y())
                           .arg(viewable(window) ? "viewable" : "not viewable");
    return QStringLiteral("the icon at %1,%2 %3x%4; icon windows: %5")
        .arg(at.x())
        .arg(at.y())
        .arg(at.width())
        .arg(at.height())
        .arg(windows.join(", "));
}

// A property of a window as xprop prints it.
QString windowProperty(const QWidget* window, const QString& name) {
    QProcess xprop;
    xprop.start("xprop", {"-id", QString::number(window->winId()), name});
    xprop.waitForFinished();
    return QString::fromLocal8Bit(xprop.readAllStandardOutput()).trimmed();
}

// The state that the window manager holds for a window, from its WM_STATE.
QString wmState(const QWidget* window) {
    const QString reply = windowProperty(window, "WM_STATE");
    const qsizetype at = reply.indexOf("window state: ");
    return at < 0 ? QString() : reply.mid(at + 14).section('\n', 0, 0).trimmed();
}

}  // namespace

class TrayX11Test : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void realDoubleClicksOnTheDockedIcon();
    void settingsWindowAsksForACloseButtonAlone();
    void ctrlQAndBackAgain_data();
    void ctrlQAndBackAgain();

private:
    // Keeps the tray's mouse messages to the settings window in received_.
    void recordMouseMessages(Form1& form);
    // Waits for the settings window's icon to dock, then double-clicks its centre.
    void doubleClickIcon(const Form1& form, int button);
    // Ctrl+Q on the shown window, the wait, and a left double-click on its icon.
    // Gives an empty text when the window came back viewable and normal with
    // the icon out, otherwise what was seen.
    QString ctrlQAndBack(Form1& form, int waitMs);

    QList<int> received_;
};

void TrayX11Test::initTestCase() {
    if (!desktop->serverRunning())
        QSKIP(qPrintable("no X server could be started: " + desktopProblem));
    QVERIFY2(desktopProblem.isEmpty(), qPrintable(desktopProblem));
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QTRY_VERIFY_WITH_TIMEOUT(QSystemTrayIcon::isSystemTrayAvailable(), 10000);
}

void TrayX11Test::recordMouseMessages(Form1& form) {
    const auto handler = form.MouseMove;
    form.MouseMove = [this, handler](qint16 button, qint16 shift, float x, float y) {
        received_ << qRound(x / toolkit::twipsPerPixelX());
        handler(button, shift, x, y);
    };
}

void TrayX11Test::doubleClickIcon(const Form1& form, int button) {
    QSystemTrayIcon* icon = toolkit::internal::trayIconOf(form.hWnd(), 1);
    QVERIFY(icon);
    QRect lastSeen;
    // Looked at once a time: QTRY_VERIFY would look again after a success,
    // and iconSettled() answers by what it saw last.
    QVERIFY2(QTest::qWaitFor([&] { return X11Desktop::iconSettled(*icon, lastSeen); }, 10000),
             qPrintable(iconSeen(*icon)));
    const QPoint at = icon->geometry().center();
    received_.clear();
    // Two clicks 100 ms apart, well inside the double-click interval.
    QVERIFY(X11Desktop::xdotool({"mousemove", QString::number(at.x()), QString::number(at.y()), "click",
                                 "--repeat", "2", "--delay", "100", QString::number(button)}));
}

void TrayX11Test::realDoubleClicksOnTheDockedIcon() {
    Form1 form;
    form.show();
    QTRY_VERIFY(viewable(form.widget()));
    recordMouseMessages(form);

    // Left double-click: the settings window comes back and the icon goes.
    form.SystemTray_In();
    QTRY_VERIFY(!viewable(form.widget()));
    // The tray passes right clicks on: the icon has no menu to pop up instead.
    QCOMPARE(toolkit::internal::trayIconOf(form.hWnd(), 1)->contextMenu(), nullptr);
    doubleClickIcon(form, 1);
    if (QTest::currentTestFailed())
        return;
    QTRY_COMPARE(received_, (QList<int>{513, 515}));
    QTRY_VERIFY(viewable(form.widget()));
    QVERIFY(form.visible());
    QTRY_COMPARE(form.windowState(), toolkit::Window::Normal);
    QTRY_VERIFY(form.widget()->isActiveWindow());
    QVERIFY(toolkit::internal::notifyIcons().isEmpty());

    // Right double-click: the notice, hidden while minimized, shows normal at
    // its place; the settings window stays hidden. Qt reports only the first
    // press here: 518 comes from the double-click event on the icon's window.
    QWidget* notice = form.notice().widget();
    form.notice().show();
    QTRY_VERIFY(viewable(notice));
    form.notice().setWindowState(toolkit::Window::Minimized);
    form.notice().hide();
    form.SystemTray_In();
    QTRY_VERIFY(!viewable(form.widget()));
    QTRY_VERIFY(!viewable(notice));
    doubleClickIcon(form, 3);
    if (QTest::currentTestFailed())
        return;
    QTRY_COMPARE(received_, (QList<int>{516, 518}));
    QTRY_VERIFY(viewable(notice));
    QCOMPARE(wmState(notice), QStringLiteral("Normal"));
    QCOMPARE(form.notice().windowState(), toolkit::Window::Normal);
    QVERIFY(windowInfo(notice).contains("Absolute upper-left X:  644"));
    QVERIFY(windowInfo(notice).contains("Absolute upper-left Y:  710"));
    QTRY_VERIFY(notice->isActiveWindow());
    QVERIFY(!viewable(form.widget()));
    QCOMPARE(toolkit::internal::notifyIcons().size(), 1);
}

// The fixed dialog frame: moved and closed, neither resized, minimized nor
// maximized. Openbox reads the Motif hints' move function and title, not
// their minimize and maximize: it draws both buttons whatever they say, the
// window type too. It takes the fixed size, though, so its maximize button
// does nothing; only what it does take is checked here.
void TrayX11Test::settingsWindowAsksForACloseButtonAlone() {
    Form1 form;
    form.show();
    QTRY_VERIFY(viewable(form.widget()));
    // Functions move and close; decorations border, title and menu.
    QCOMPARE(windowProperty(form.widget(), "_MOTIF_WM_HINTS"),
             QStringLiteral("_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = 0x3, 0x24, 0x1a, 0x0, 0x0"));
    const QString sizes = windowProperty(form.widget(), "WM_NORMAL_HINTS");
    QVERIFY2(sizes.contains("minimum size: 447 by 94") && sizes.contains("maximum size: 447 by 94"),
             qPrintable(sizes));
    // What the window manager allows, as it says itself.
    QTRY_VERIFY(windowProperty(form.widget(), "_NET_WM_ALLOWED_ACTIONS").contains("_NET_WM_ACTION_CLOSE"));
    const QString allowed = windowProperty(form.widget(), "_NET_WM_ALLOWED_ACTIONS");
    QVERIFY2(!allowed.contains("RESIZE") && !allowed.contains("MAXIMIZE"), qPrintable(allowed));
}

// Ctrl+Q sends the window to the tray, and after a wait a left double-click on
// the icon brings it back, round after round. However the wait falls against
// the window manager's own work, the window must end viewable and normal as
// the X server holds it, with the icon out. A row's rounds start either from
// a freshly shown window or from one restored before.
void TrayX11Test::ctrlQAndBackAgain_data() {
    QTest::addColumn<int>("waitMs");
    QTest::addColumn<int>("rounds");
    QTest::addColumn<bool>("restoredBefore");
    // 50 rounds for each start, most of them with the short waits.
    const struct {
        const char* name;
        int waitMs;
        int rounds;
    } waits[] = {{"no wait", 0, 18}, {"0.1 s", 100, 12}, {"0.3 s", 300, 10},
                 {"1 s", 1000, 6},   {"1.5 s", 1500, 2}, {"3 s", 3000, 2}};
    for (const bool restoredBefore : {false, true})
        for (const auto& wait : waits)
            QTest::addRow("%s, %s", wait.name, restoredBefore ? "restored before" : "freshly shown")
                << wait.waitMs << wait.rounds << restoredBefore;
}

void TrayX11Test::ctrlQAndBackAgain() {
    QFETCH(int, waitMs);
    QFETCH(int, rounds);
    QFETCH(bool, restoredBefore);
    std::unique_ptr<Form1> form;
    QStringList failed;
    int failedRounds = 0;
    // A failed restore leaves the window iconic or hidden: the window manager
    // brings it back for the next round.
    const auto noteProblem = [&](const QString& problem, const QString& name) {
        if (problem.isEmpty())
            return;
        failed << name + ": " + problem;
        X11Desktop::xdotool({"windowactivate", QString::number(form->widget()->winId())});
    };
    for (int round = 1; round <= rounds; ++round) {
        if (!form || !restoredBefore) {
            form = std::make_unique<Form1>();
            form->show();
            recordMouseMessages(*form);
            if (restoredBefore) {
                noteProblem(ctrlQAndBack(*form, 0), QStringLiteral("the first restore"));
                if (QTest::currentTestFailed())
                    return;
            }
        }
        const QString problem = ctrlQAndBack(*form, waitMs);
        if (QTest::currentTestFailed())
            return;
        failedRounds += problem.isEmpty() ? 0 : 1;
        noteProblem(problem, QStringLiteral("round %1").arg(round));
    }
    QVERIFY2(failed.isEmpty(), qPrintable(QStringLiteral("%1 of %2 rounds failed: %3")
                                              .arg(failedRounds)
                                              .arg(rounds)
                                              .arg(failed.join("; "))));
}

QString TrayX11Test::ctrlQAndBack(Form1& form, int waitMs) {
    // The tray's holders before this icon: the icon is out when the toolkit
    // has taken it out and the tray holds only those again. A holder on its
    // way out would push the next icon aside as the click falls.
    const int holdersBefore = X11Desktop::trayHolders();
    // The keys go to the window that has the focus.
    if (!QTest::qWaitFor([&] { return form.widget()->isActiveWindow(); }))
        return QStringLiteral("the window never had the focus for Ctrl+Q");
    if (!X11Desktop::xdotool({"key", "ctrl+q"}))
        return QStringLiteral("xdotool could not send Ctrl+Q");
    if (!QTest::qWaitFor([&] { return !form.visible(); }))
        return QStringLiteral("Ctrl+Q left the window shown");
    QTest::qWait(waitMs);
    doubleClickIcon(form, 1);
    if (QTest::currentTestFailed())
        return {};

    const bool back = QTest::qWaitFor([&] {
        return viewable(form.widget()) && wmState(form.widget()) == "Normal" &&
               form.windowState() == toolkit::Window::Normal &&
               !toolkit::internal::trayIconOf(form.hWnd(), 1) && X11Desktop::trayHolders() == holdersBefore;
    });
    if (back)
        return {};
    QStringList messages;
    for (int message : received_)
        messages << QString::number(message);
    return QStringLiteral("%1, WM_STATE %2, state %3, icon %4, tray holders %5 of %6 before, messages %7")
        .arg(viewable(form.widget()) ? "viewable" : "not viewable", wmState(form.widget()))
        .arg(form.windowState())
        .arg(toolkit::internal::trayIconOf(form.hWnd(), 1) ? "in" : "out")
        .arg(X11Desktop::trayHolders())
        .arg(holdersBefore)
        .arg(messages.join(','));
}

int main(int argc, char* argv[]) {
    X11Desktop x11;
    desktopProblem = x11.start();
    desktop = &x11;
    if (!x11.serverRunning())
        qputenv("QT_QPA_PLATFORM", "offscreen");  // only to report the skip
    QApplication app(argc, argv);
    TrayX11Test test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_tray_x11.moc"
