// The mail notice window: its look, its two double-clicks and the start of the
// mail program.
#include <QLabel>
#include <QTest>
#include <QWidget>
#include "notify/Form2.h"
#include "settings/Form1.h"
#include "support/NotificationAreaSeam.h"
#include "support/ToolkitSeams.h"
#include "support/TracingProgram.h"
#include "toolkit/internal/Handles.h"

namespace {

// Grabbed pixels are compared with these two colours exactly. The channels of blueField, 36, 86
// and 168, are also the lower bounds for the smoothed letters in pictureAndText.
const QColor blueField(0x24, 0x56, 0xA8);
const QColor letter(0xF2, 0xDD, 0xA4);  // the envelope of the letter drawing

// The settings window in the tray with its notice shown.
struct ShownNotice {
    // SystemTray_In hides the settings window, so the notice is the one window of the two left on
    // the screen. It is shown last, as it would be by a double-click on the icon.
    ShownNotice() {
        settings.show();
        settings.SystemTray_In();
        notice.show();
    }

    // The order of these members matters: the tray stands in before the form is built and outlives
    // it, and notice is bound to a window that settings hands out, so it has to follow settings.
    seams::NotificationArea tray;
    Form1 settings;
    Form2& notice = settings.notice();
};

}  // namespace

// Each test builds its own Form1 and reaches the notice through its notice(), so the windows of
// one test are gone before the next begins.
class Form2Test : public QObject {
    Q_OBJECT

private slots:
    void layout();
    void pictureAndText();
    void iconIsTheMailWaitingPicture();
    void createdHiddenWithEmptyText();

    void doubleClickOutsideTheTextOnlyHides_data();
    void doubleClickOutsideTheTextOnlyHides();
    void doubleClickOnTheTextStartsTheMailerAndHides();
    void failedLaunchIsReportedAndTheNoticeStays_data();
    void failedLaunchIsReportedAndTheNoticeStays();
};

void Form2Test::layout() {
    Form1 settings;
    QWidget* window = settings.notice().widget();
    QCOMPARE(settings.notice().caption(), QStringLiteral("INFORM MAIL"));
    QVERIFY(window->windowFlags() & Qt::FramelessWindowHint);
    // No taskbar button: taskbars leave splash-screen windows out.
    QCOMPARE(window->windowType(), Qt::SplashScreen);
    QCOMPARE(window->geometry(), QRect(644, 710, 210, 29));
    // Equal minimum and maximum sizes keep the window from being resized.
    QCOMPARE(window->minimumSize(), window->maximumSize());

    auto* label = qobject_cast<QLabel*>(settings.notice().Label1.widget());
    QCOMPARE(label->geometry(), QRect(44, 8, 165, 13));
    QCOMPARE(label->palette().color(QPalette::WindowText), QColor(255, 255, 255));
    // The mask drops the vertical alignment bits, which are left open here.
    QCOMPARE(label->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignLeft);
    QCOMPARE(label->textFormat(), Qt::PlainText);
}

// The picture from the top-left corner, the letter at its left end, the text
// in white on the blue field, which shows through around the letters.
void Form2Test::pictureAndText() {
    Form1 settings;
    Form2& notice = settings.notice();
    const QImage empty = notice.widget()->grab().toImage();
    QCOMPARE(empty.size(), QSize(210, 29));
    QCOMPARE(empty.pixelColor(20, 22), letter);
    // The points lie around and inside the label: (100, 14) is within it, so its background has to
    // be transparent, and (209, 28) is the last pixel of the 210 x 29 picture.
    for (const QPoint at : {QPoint(40, 2), QPoint(100, 14), QPoint(209, 28), QPoint(60, 27)})
        QCOMPARE(empty.pixelColor(at), blueField);

    notice.Label1.setCaption(QStringLiteral("メールが3通届いています"));
    // The letters are smoothed: their pixels lie between the blue field and white.
    const QImage withText = notice.widget()->grab().toImage();
    // The loops cover the label exactly: x from 44 to 44 + 165 - 1 = 208 and y from 8 to 8 + 13 -
    // 1 = 20.
    int whitish = 0, other = 0;
    for (int y = 8; y < 21; ++y) {
        for (int x = 44; x < 209; ++x) {
            // A blend of the field with white has no channel below the field's. Halfway is about
            // (145, 170, 211), which counts as neither whitish nor other; a darker shade or
            // another hue falls below in some channel and counts as other.
            const QColor c = withText.pixelColor(x, y);
            if (c.red() > 200 && c.green() > 200 && c.blue() > 200)
                ++whitish;
            else if (c.red() < blueField.red() || c.green() < blueField.green() ||
                     c.blue() < blueField.blue())
                ++other;
        }
    }
    // A low bound out of 165 x 13 = 2145 pixels, so that the test proves there is text without
    // depending on the exact shapes of the font.
    QVERIFY2(whitish > 60, qPrintable(QString::number(whitish)));
    QCOMPARE(other, 0);
    QCOMPARE(withText.pixelColor(100, 25), blueField);  // the strip below the text
}

void Form2Test::iconIsTheMailWaitingPicture() {
    Form1 settings;
    const QIcon mail = toolkit::internal::iconOfHandle(settings.notice().iconHandle());
    const QIcon noMail = toolkit::internal::iconOfHandle(settings.iconHandle());
    QCOMPARE(mail.availableSizes(), (QList<QSize>{{16, 16}, {32, 32}}));
    QCOMPARE(noMail.availableSizes(), (QList<QSize>{{16, 16}, {32, 32}}));
    for (int size : {16, 32}) {
        const QImage image = mail.pixmap(size).toImage();
        QCOMPARE(image.size(), QSize(size, size));
        QVERIFY(image != noMail.pixmap(size).toImage());
        QVERIFY(image.colorCount() <= 256);
    }
}

void Form2Test::createdHiddenWithEmptyText() {
    Form1 settings;
    Form2& notice = settings.notice();
    QVERIFY(!notice.visible());
    QCOMPARE(notice.Label1.caption(), QString());
    QCOMPARE(&settings.notice(), &notice);
}

// The label covers x 44 to 208 and y 8 to 20. Each point misses it on another side, the last one
// by a single pixel.
void Form2Test::doubleClickOutsideTheTextOnlyHides_data() {
    QTest::addColumn<QPoint>("at");
    QTest::newRow("the letter drawing") << QPoint(20, 20);
    QTest::newRow("the strip below the text") << QPoint(100, 25);
    QTest::newRow("above the text") << QPoint(100, 3);
    QTest::newRow("right of the text") << QPoint(209, 14);
}

void Form2Test::doubleClickOutsideTheTextOnlyHides() {
    QFETCH(QPoint, at);
    ShownNotice shown;
    TracingProgram mailer;
    // The command works, so a launch made by mistake would leave a trace instead of merely
    // failing.
    shown.settings.Text4.setText(mailer.commandLine());
    shown.notice.Label1.setCaption(QStringLiteral("メールが3通届いています"));

    QTest::mouseDClick(shown.notice.widget(), Qt::LeftButton, {}, at);

    QVERIFY(!shown.notice.visible());
    QCOMPARE(shown.notice.Label1.caption(), QStringLiteral("メールが3通届いています"));
    QCOMPARE(shown.tray.icons().size(), 1);
    QVERIFY(!shown.settings.visible());
    QTest::qWait(0);
    QVERIFY(!mailer.traced());
}

// The launch takes Text4 as it is at the double-click, the settings window
// still hidden in the tray.
void Form2Test::doubleClickOnTheTextStartsTheMailerAndHides() {
    ShownNotice shown;
    seams::MessageBoxes boxes;
    TracingProgram mailer;
    // The quotes keep "my box" together: the program gets two arguments, --new and my box, and its
    // trace gives one to a line.
    shown.settings.Text4.setText(mailer.commandLine("--new \"my box\""));

    // The point is counted from the label's corner; in the notice it is (49, 13).
    QTest::mouseDClick(shown.notice.Label1.widget(), Qt::LeftButton, {}, QPoint(5, 5));

    QVERIFY(!shown.notice.visible());
    // The mailer is a process of its own and writes its trace some time after the launch, so this
    // waits, while the notice must be hidden at once.
    QTRY_COMPARE(mailer.trace(), QStringLiteral("--new\nmy box\n"));
    QVERIFY(boxes.shown.isEmpty());
    QCOMPARE(shown.tray.icons().size(), 1);
    QVERIFY(!shown.settings.visible());
}

void Form2Test::failedLaunchIsReportedAndTheNoticeStays_data() {
    QTest::addColumn<QString>("mailer");
    QTest::newRow("empty") << "";
    QTest::newRow("blanks") << "   ";
    QTest::newRow("no such program") << "/nonexistent/mailer --new";
    QTest::newRow("the designer's Windows path") << "C:\\Program Files\\Outlook Express\\msimn.exe";
}

void Form2Test::failedLaunchIsReportedAndTheNoticeStays() {
    QFETCH(QString, mailer);
    ShownNotice shown;
    seams::MessageBoxes boxes;
    shown.settings.Text4.setText(mailer);

    QTest::mouseDClick(shown.notice.Label1.widget(), Qt::LeftButton, {}, QPoint(5, 5));

    QCOMPARE(boxes.shown.size(), 1);
    QCOMPARE(boxes.shown[0].title, QStringLiteral("Mailer Error"));
    QCOMPARE(boxes.shown[0].icon, QMessageBox::Warning);
    QCOMPARE(boxes.shown[0].text, QStringLiteral("メーラーを起動できませんでした。\n"
                                                 "Mailer: 欄に起動するプログラムのパスを入力してください。"));
    // After a double-click on the text the notice hides only if the launch worked; here it stays
    // for another try.
    QVERIFY(shown.notice.visible());
}

QTEST_MAIN(Form2Test)
#include "tst_form2.moc"
