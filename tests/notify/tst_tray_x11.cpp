// The tray icon on a real X server with a real notification area: Xvfb,
// openbox and trayer, the icon docked, and real double-clicks on it sent with
// xdotool. Without an X server the test is skipped and says why.
#include <QApplication>
#include <QProcess>
#include <QSystemTrayIcon>
#include <QTest>
#include <QWidget>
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

}  // namespace

class TrayX11Test : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void realDoubleClicksOnTheDockedIcon();

private:
    // Waits for the settings window's icon to dock, then double-clicks its centre.
    void doubleClickIcon(const Form1& form, int button);

    QList<int> received_;
};

void TrayX11Test::initTestCase() {
    if (!desktop->serverRunning())
        QSKIP(qPrintable("no X server could be started: " + desktopProblem));
    QVERIFY2(desktopProblem.isEmpty(), qPrintable(desktopProblem));
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QTRY_VERIFY_WITH_TIMEOUT(QSystemTrayIcon::isSystemTrayAvailable(), 10000);
}

void TrayX11Test::doubleClickIcon(const Form1& form, int button) {
    QSystemTrayIcon* icon = toolkit::internal::trayIconOf(form.hWnd(), 1);
    QVERIFY(icon);
    QRect lastSeen;
    QTRY_VERIFY_WITH_TIMEOUT(X11Desktop::iconSettled(*icon, lastSeen), 10000);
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
    const auto handler = form.MouseMove;
    form.MouseMove = [this, handler](qint16 button, qint16 shift, float x, float y) {
        received_ << qRound(x / toolkit::twipsPerPixelX());
        handler(button, shift, x, y);
    };

    // Left double-click: the settings window comes back and the icon goes.
    form.SystemTray_In();
    QTRY_VERIFY(!viewable(form.widget()));
    doubleClickIcon(form, 1);
    if (QTest::currentTestFailed())
        return;
    QTRY_COMPARE(received_, (QList<int>{513, 515}));
    QTRY_VERIFY(viewable(form.widget()));
    QVERIFY(form.visible());
    QTRY_COMPARE(form.windowState(), toolkit::Window::Normal);
    QTRY_VERIFY(form.widget()->isActiveWindow());
    QVERIFY(toolkit::internal::notifyIcons().isEmpty());

    // Right double-click: the notice shows at its place; the settings window
    // stays hidden. Qt reports only the first press here: 518 comes from the
    // double-click event on the icon's window.
    form.SystemTray_In();
    QTRY_VERIFY(!viewable(form.widget()));
    doubleClickIcon(form, 3);
    if (QTest::currentTestFailed())
        return;
    QTRY_COMPARE(received_, (QList<int>{516, 518}));
    QWidget* notice = form.notice().widget();
    QTRY_VERIFY(viewable(notice));
    QVERIFY(windowInfo(notice).contains("Absolute upper-left X:  644"));
    QVERIFY(windowInfo(notice).contains("Absolute upper-left Y:  710"));
    QTRY_VERIFY(notice->isActiveWindow());
    QVERIFY(!viewable(form.widget()));
    QCOMPARE(toolkit::internal::notifyIcons().size(), 1);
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
