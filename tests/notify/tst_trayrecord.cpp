// The records that the settings window hands to the notification area, byte by byte.
#include <QTest>
#include "notify/Form2.h"
#include "notify/mod_DeclarationBox.h"
#include "settings/Form1.h"
#include "support/NotificationAreaSeam.h"

namespace {

QByteArray littleEndian(quint32 value) {
    QByteArray bytes(4, '\0');
    qToLittleEndian(value, bytes.data());
    return bytes;
}

// The 88 bytes of a record: the six numbers, then the 64 bytes of the tip.
QByteArray record(quint32 hWnd, quint32 callbackMessage, quint32 hIcon, const QByteArray& tip,
                  quint32 flags = 7) {
    return littleEndian(88) + littleEndian(hWnd) + littleEndian(1) + littleEndian(flags) +
           littleEndian(callbackMessage) + littleEndian(hIcon) + tip;
}

// Code page 932 bytes of the tips' parts.
const QByteArray mailIs = QByteArray::fromHex("8381815b838b82aa");                       // メールが
const QByteArray messagesWaiting = QByteArray::fromHex("92ca93cd82a282c482a282dc82b7");  // 通届いています
const QByteArray noMail =
    QByteArray::fromHex("8381815b838b82cd93cd82a282c482a282dc82b982f1");  // メールは届いていません

}  // namespace

class TrayRecordTest : public QObject {
    Q_OBJECT

private slots:
    void addRecord_data();
    void addRecord();
    void deleteRecord();
    void tipRecord();
    void tipCutToItsField_data();
    void tipCutToItsField();
};

void TrayRecordTest::addRecord_data() {
    QTest::addColumn<QString>("mailCount");
    QTest::addColumn<bool>("mailPicture");
    QTest::addColumn<QByteArray>("tip");  // up to its NUL

    QTest::newRow("3 messages") << "3" << true << mailIs + "3" + messagesWaiting;
    QTest::newRow("999 messages, the longest tip") << "999" << true << mailIs + "999" + messagesWaiting;
    QTest::newRow("no mail") << "0" << false << noMail;
    QTest::newRow("before any check") << "" << false << noMail;
}

// The tip ends with its NUL; the spaces that fill the 64-character field follow
// it for as many bytes as are left.
void TrayRecordTest::addRecord() {
    QFETCH(QString, mailCount);
    QFETCH(bool, mailPicture);
    QFETCH(QByteArray, tip);
    seams::NotificationArea tray;
    Form1 form;
    form.State.MailCount = mailCount;

    form.SystemTray_In();

    QCOMPARE(tray.calls.size(), 1);
    QCOMPARE(tray.calls[0].message, NIM_ADD);
    const quint32 picture = mailPicture ? form.notice().iconHandle() : form.iconHandle();
    const QByteArray tipField = (tip + '\0').leftJustified(64, ' ');
    QCOMPARE(tray.calls[0].record.toHex(' '), record(form.hWnd(), 512, picture, tipField).toHex(' '));
}

// The delete record names the settings window's icon and has an empty tip: the
// field holds 64 spaces and no NUL.
void TrayRecordTest::deleteRecord() {
    seams::NotificationArea tray;
    Form1 form;
    form.State.MailCount = "3";

    form.SystemTray_Out();

    QCOMPARE(tray.calls.size(), 1);
    QCOMPARE(tray.calls[0].message, NIM_DELETE);
    QCOMPARE(tray.calls[0].record.toHex(' '),
             record(form.hWnd(), 1, form.iconHandle(), QByteArray(64, ' ')).toHex(' '));
}

// The change of the tip names the tip alone (flags 4); the other fields are not read.
void TrayRecordTest::tipRecord() {
    seams::NotificationArea tray;
    Form1 form;
    form.SystemTray_Tip(QStringLiteral("メールは届いていません"));

    QCOMPARE(tray.calls.size(), 1);
    QCOMPARE(tray.calls[0].message, NIM_MODIFY);
    const QByteArray tipField = (noMail + '\0').leftJustified(64, ' ');
    QCOMPARE(tray.calls[0].record.toHex(' '), record(form.hWnd(), 512, form.iconHandle(), tipField, 4).toHex(' '));
}

// A tip whose bytes do not fit keeps its whole characters that do; the bytes
// after them are 0, so no half of a double-byte character reaches the shell.
void TrayRecordTest::tipCutToItsField_data() {
    QTest::addColumn<QString>("tip");
    QTest::addColumn<QByteArray>("field");

    const QByteArray a = QByteArray::fromHex("82a0");  // あ
    QTest::newRow("64 double-byte characters") << QString(64, QChar(0x3042)) << a.repeated(32);
    QTest::newRow("one byte short for the last")
        << "x" + QString(63, QChar(0x3042)) << "x" + a.repeated(31) + QByteArray(1, '\0');
    // The character takes two of the field's 64 UTF-16 units and one byte.
    QTest::newRow("unrepresentable character")
        << QString::fromUtf8("a😀b") << QByteArray("a?b").leftJustified(63, ' ') + QByteArray(1, '\0');
}

void TrayRecordTest::tipCutToItsField() {
    QFETCH(QString, tip);
    QFETCH(QByteArray, field);
    NOTIFYICONDATA nid{88, 2, 1, 7, 512, 4, tip};

    const NOTIFYICONDATAA ansi = AnsiRecord(nid);

    QCOMPARE(QByteArray(ansi.szTip, 64).toHex(' '), field.toHex(' '));
}

QTEST_MAIN(TrayRecordTest)
#include "tst_trayrecord.moc"
