// How the tray's reports of the mouse on an icon become mouse message numbers.
#include <QTest>
#include "toolkit/internal/TrayClicks.h"

using toolkit::internal::TrayClicks;

class TrayClicksTest : public QObject {
    Q_OBJECT

private slots:
    void messages_data();
    void messages();
};

void TrayClicksTest::messages_data() {
    // Each event: P (press) or D (double-click reported), the button L, R or M,
    // then the time in milliseconds. The double-click interval is 400 ms.
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QList<int>>("expected");

    QTest::newRow("left press") << QStringList{"PL0"} << QList<int>{513};
    QTest::newRow("right press") << QStringList{"PR0"} << QList<int>{516};
    QTest::newRow("middle press") << QStringList{"PM0"} << QList<int>{519};
    // An XEmbed tray: the first press, then the double-click.
    QTest::newRow("left double-click reported") << QStringList{"PL0", "DL150"} << QList<int>{513, 515};
    QTest::newRow("right double-click reported") << QStringList{"PR0", "DR150"} << QList<int>{516, 518};
    // A tray that reports every press and no double-click.
    QTest::newRow("two left presses") << QStringList{"PL0", "PL150"} << QList<int>{513, 515};
    QTest::newRow("two right presses") << QStringList{"PR0", "PR150"} << QList<int>{516, 518};
    QTest::newRow("two middle presses") << QStringList{"PM0", "PM150"} << QList<int>{519, 521};
    QTest::newRow("second press at the interval") << QStringList{"PR0", "PR400"} << QList<int>{516, 518};
    QTest::newRow("second press after the interval") << QStringList{"PR0", "PR401"} << QList<int>{516, 516};
    QTest::newRow("presses of two buttons") << QStringList{"PL0", "PR100"} << QList<int>{513, 516};
    // A tray that reports the second press and the double-click too: told once.
    QTest::newRow("second press and double-click")
        << QStringList{"PR0", "PR150", "DR150"} << QList<int>{516, 518, 0};
    QTest::newRow("third press starts anew")
        << QStringList{"PL0", "PL150", "PL300"} << QList<int>{513, 515, 513};
    QTest::newRow("two double-clicks in a row")
        << QStringList{"PR0", "DR150", "PR300", "DR450"} << QList<int>{516, 518, 516, 518};
    QTest::newRow("double-click without a press before it") << QStringList{"DL0"} << QList<int>{515};
    QTest::newRow("double-click of the other button")
        << QStringList{"PL0", "PL100", "DR150"} << QList<int>{513, 515, 518};
}

void TrayClicksTest::messages() {
    QFETCH(QStringList, events);
    QFETCH(QList<int>, expected);

    TrayClicks clicks(400);
    QList<int> messages;
    for (const QString& event : events) {
        const TrayClicks::Button button = event[1] == 'L'   ? TrayClicks::Button::Left
                                          : event[1] == 'R' ? TrayClicks::Button::Right
                                                            : TrayClicks::Button::Middle;
        const qint64 at = event.mid(2).toLongLong();
        messages << (event[0] == 'P' ? clicks.press(button, at) : clicks.doubleClick(button, at));
    }
    QCOMPARE(messages, expected);
}

QTEST_APPLESS_MAIN(TrayClicksTest)
#include "tst_trayclicks.moc"
