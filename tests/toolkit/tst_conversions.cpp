// Text to number conversions and the fixed-width text.
#include <QtTest>

#include "toolkit/Conversions.h"
#include "toolkit/FixedText.h"

using toolkit::FixedText;

class ConversionsTest : public QObject {
    Q_OBJECT

private slots:
    void numbers_data();
    void numbers();
    void roundsHalfToEven_data();
    void roundsHalfToEven();
    void int16RangeIsReported_data();
    void int16RangeIsReported();
    void countersWrapIn16Bits();
    void fixedTextJustifiesCutsAndPads_data();
    void fixedTextJustifiesCutsAndPads();
};

void ConversionsTest::numbers_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("numeric");
    QTest::addColumn<double>("value");

    QTest::newRow("digits") << "10" << true << 10.0;
    QTest::newRow("zero") << "0" << true << 0.0;
    QTest::newRow("decimal") << "9.9" << true << 9.9;
    QTest::newRow("point first") << ".5" << true << 0.5;
    QTest::newRow("point last") << "5." << true << 5.0;
    QTest::newRow("minus") << "-3" << true << -3.0;
    QTest::newRow("plus") << "+7" << true << 7.0;
    QTest::newRow("zero point zero") << "0.0" << true << 0.0;
    QTest::newRow("blanks around") << " 15 " << true << 15.0;
    QTest::newRow("exponent") << "1e1" << true << 10.0;
    QTest::newRow("signed exponent") << "25E-1" << true << 2.5;
    QTest::newRow("empty") << "" << false << 0.0;
    QTest::newRow("blank") << " " << false << 0.0;
    QTest::newRow("letters") << "abc" << false << 0.0;
    QTest::newRow("digits then letters") << "10s" << false << 0.0;
    QTest::newRow("sign alone") << "-" << false << 0.0;
    QTest::newRow("point alone") << "." << false << 0.0;
    QTest::newRow("two points") << "1.2.3" << false << 0.0;
    QTest::newRow("blank inside") << "1 0" << false << 0.0;
    QTest::newRow("exponent alone") << "e5" << false << 0.0;
    QTest::newRow("exponent without digits") << "1e" << false << 0.0;
    QTest::newRow("group separator") << "1,000" << false << 0.0;
    QTest::newRow("hexadecimal") << "&H10" << false << 0.0;
    QTest::newRow("full-width digits") << "１０" << false << 0.0;
    QTest::newRow("tab") << "\t5" << false << 0.0;
    QTest::newRow("infinity") << "inf" << false << 0.0;
    QTest::newRow("exponent too large") << "1e999" << true << 0.0;
    QTest::newRow("too small to be told from 0") << "1e-400" << true << 0.0;
    QTest::newRow("negative, too small to be told from 0") << " -1e-400 " << true << 0.0;
    QTest::newRow("line feed after") << "1\n" << false << 0.0;
    QTest::newRow("carriage return after") << "1\r" << false << 0.0;
    QTest::newRow("tab after") << "1\t" << false << 0.0;
    QTest::newRow("blank and line feed after") << "1 \n" << false << 0.0;
}

void ConversionsTest::numbers() {
    QFETCH(QString, text);
    QFETCH(bool, numeric);
    QFETCH(double, value);

    QCOMPARE(toolkit::isNumeric(text), numeric);
    const auto converted = toolkit::toDouble(text);
    if (numeric && std::isfinite(text.trimmed().toDouble())) {
        QVERIFY(converted.has_value());
        QCOMPARE(*converted, value);
    } else {
        QVERIFY(!converted.has_value());
    }
}

void ConversionsTest::roundsHalfToEven_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("value");

    QTest::newRow("0.4") << "0.4" << 0;
    QTest::newRow("0.5") << "0.5" << 0;
    QTest::newRow("1.5") << "1.5" << 2;
    QTest::newRow("2.5") << "2.5" << 2;
    QTest::newRow("3.5") << "3.5" << 4;
    QTest::newRow("2.6") << "2.6" << 3;
    QTest::newRow("-2.5") << "-2.5" << -2;
    QTest::newRow("-3.5") << "-3.5" << -4;
    QTest::newRow("546") << "546" << 546;
}

void ConversionsTest::roundsHalfToEven() {
    QFETCH(QString, text);
    QFETCH(int, value);
    const auto converted = toolkit::toInt16(text);
    QVERIFY(converted.has_value());
    QCOMPARE(int(*converted), value);
}

void ConversionsTest::int16RangeIsReported_data() {
    QTest::addColumn<double>("number");
    QTest::addColumn<bool>("fits");

    QTest::newRow("largest") << 32767.0 << true;
    QTest::newRow("rounds up to the largest") << 32766.5 << true;
    QTest::newRow("rounds past the largest") << 32767.5 << false;
    QTest::newRow("smallest") << -32768.0 << true;
    QTest::newRow("rounds to the smallest") << -32768.5 << true;
    QTest::newRow("below") << -32769.0 << false;
    QTest::newRow("not a number") << std::nan("") << false;
    QTest::newRow("infinite") << HUGE_VAL << false;
}

void ConversionsTest::int16RangeIsReported() {
    QFETCH(double, number);
    QFETCH(bool, fits);
    QCOMPARE(toolkit::toInt16(number).has_value(), fits);
}

void ConversionsTest::countersWrapIn16Bits() {
    QCOMPARE(toolkit::addInt16(32767, 1), qint16(-32768));
    QCOMPARE(toolkit::addInt16(-1, 1), qint16(0));
    QCOMPARE(toolkit::addInt16(5, 1), qint16(6));
}

void ConversionsTest::fixedTextJustifiesCutsAndPads_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("reads");

    QTest::newRow("empty") << ""
                           << "    ";
    QTest::newRow("shorter") << "+OK"
                             << "+OK ";
    QTest::newRow("exact") << "-ERR"
                           << "-ERR";
    QTest::newRow("longer") << "+OK POP3 ready"
                            << "+OK ";
    QTest::newRow("line end") << "+OK\r\n"
                              << "+OK\r";
}

void ConversionsTest::fixedTextJustifiesCutsAndPads() {
    QFETCH(QString, stored);
    QFETCH(QString, reads);

    FixedText<4> head;
    QCOMPARE(head.text(), QStringLiteral("    "));
    head = stored;
    QCOMPARE(head.text(), reads);
    QVERIFY(head == reads);
    QVERIFY(!(head == QString()));  // the filling spaces take part in comparisons

    FixedText<1> flag;
    flag = stored;
    QCOMPARE(flag.text(), reads.left(1));
}

QTEST_APPLESS_MAIN(ConversionsTest)
#include "tst_conversions.moc"
