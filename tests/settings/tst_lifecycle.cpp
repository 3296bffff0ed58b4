// Start-up and shut-down of the settings window against a settings file in a
// configuration folder of the test's own: what the load handler reads and
// starts, and what closing the window writes.
#include <QTcpServer>
#include <QtTest>

#include "codec/mod_Encryption.h"
#include "settings/Form1.h"
#include "support/NotificationAreaSeam.h"
#include "support/StoredSettings.h"
#include "support/ToolkitSeams.h"

using Keys = StoredSettings::Keys;
// Registering the map type lets it travel through QVariant, which addColumn and QFETCH use to hand
// the stored and expected settings to each data row.
Q_DECLARE_METATYPE(Keys)

namespace {

// "secret" as it is stored: each character's code followed by the separator 3290.
const QString secretStored = QStringLiteral("11532901013290993290114329010132901163290");

// Settings with which checking starts by itself.
Keys complete() {
    // On closing, 19, 21, 16, 13 and 3 hold Text1 to Text5 in that order, 9 holds Check1, 14 the
    // cycle unit and 18 the settings-saved flag. Unit 0 is seconds, so this is a check every 15
    // seconds.
    return {{"19", "127.0.0.1"}, {"21", "taro"}, {"16", secretStored}, {"13", "/usr/bin/mail"},
            {"3", "15"},         {"9", "1"},     {"14", "0"},          {"18", "1"}};
}

// Takes the map by value, so a row changes its own copy. Inserting an existing key replaces its
// value, and calls can be nested to change several keys.
Keys with(Keys keys, const QString& key, const QString& value) {
    keys.insert(key, value);
    return keys;
}

// A removed key is a different case from one stored as empty text; the rows below use both.
Keys without(Keys keys, const QString& key) {
    keys.remove(key);
    return keys;
}

}  // namespace

// Each test puts a settings file in place, lets show() run the load handler, and then looks at the
// controls or closes the window and reads the file back. The seams stand between the form and the
// network, the tray, the message boxes and the end of the program, so each must exist before the
// step that reaches it.
class LifecycleTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and again before each data row, so no row sees
    // text decoded by the one before.
    void init();
    void startUp_data();
    void startUp();
    void closingWritesEveryKey_data();
    void closingWritesEveryKey();
    void closingWithoutAutomaticStartKeepsTheDesignerValues();
    void closingWhileCheckingEndsAtOnce();
    void refusedSaveIsReportedBeforeTheEnd_data();
    void refusedSaveIsReportedBeforeTheEnd();
};

void LifecycleTest::init() {
    // The program decodes once, into a buffer still empty; each test is a new start.
    mod_Encryption::CodecBuffer.clear();
}

void LifecycleTest::startUp_data() {
    QTest::addColumn<bool>("fileExists");
    QTest::addColumn<Keys>("stored");
    QTest::addColumn<QStringList>("fields");  // Text1 to Text5
    QTest::addColumn<int>("notice");          // Check1
    QTest::addColumn<int>("unit");            // CycleUnit
    QTest::addColumn<QString>("setupDone");
    QTest::addColumn<QStringList>("boxTitles");
    QTest::addColumn<bool>("checking");

    // The third entry is the password in plain text: the load handler has to decode key 16 before
    // it fills Text3.
    const QStringList completeFields = {"127.0.0.1", "taro", "secret", "/usr/bin/mail", "15"};
    // The stored map is ignored here because no file is written. The option 1, the unit 0 and the
    // blank flag are therefore the form's own initial values.
    QTest::newRow("first run") << false << Keys{} << QStringList{"", "", "", "", ""} << 1 << 0 << " "
                               << QStringList{} << false;
    QTest::newRow("complete") << true << complete() << completeFields << 1 << 0 << "1" << QStringList{}
                              << true;
    QTest::newRow("stored unit minutes")
        << true << with(complete(), "14", "1") << completeFields << 1 << 1 << "1" << QStringList{} << true;
    QTest::newRow("notice option off")
        << true << with(complete(), "9", "0") << completeFields << 0 << 0 << "1" << QStringList{} << true;
    // A missing credential just leaves the window open: no box is expected, unlike the rows where
    // START itself refuses a value.
    QTest::newRow("empty password") << true << with(complete(), "16", "")
                                    << QStringList{"127.0.0.1", "taro", "", "/usr/bin/mail", "15"} << 1 << 0
                                    << "1" << QStringList{} << false;
    // The text 115 is the code of "s" but lacks the separator 3290 after it, so no character comes
    // out. The decision to start must rest on the decoded password, not on the stored text being
    // non-empty.
    QTest::newRow("password decoding to nothing")
        << true << with(complete(), "16", "115")
        << QStringList{"127.0.0.1", "taro", "", "/usr/bin/mail", "15"} << 1 << 0 << "1" << QStringList{}
        << false;
    QTest::newRow("no user ID") << true << without(complete(), "21")
                                << QStringList{"127.0.0.1", "", "secret", "/usr/bin/mail", "15"} << 1 << 0
                                << "1" << QStringList{} << false;
    // The mail program plays no part in the decision.
    QTest::newRow("no mail program") << true << with(complete(), "13", "")
                                     << QStringList{"127.0.0.1", "taro", "secret", "", "15"} << 1 << 0 << "1"
                                     << QStringList{} << true;
    // A missing option prevents the automatic start, while one that is present but unreadable, as
    // in the "on" row below, does not.
    QTest::newRow("no notice option")
        << true << without(complete(), "9") << completeFields << 1 << 0 << "1" << QStringList{} << false;
    // Without an automatic start the stored option and unit are not taken.
    QTest::newRow("no start, option and unit stored")
        << true << with(with(without(complete(), "16"), "9", "0"), "14", "1")
        << QStringList{"127.0.0.1", "taro", "", "/usr/bin/mail", "15"} << 1 << 0 << "1" << QStringList{}
        << false;
    // START refuses the empty cycle while the window is loading.
    QTest::newRow("empty cycle") << true << with(complete(), "3", "")
                                 << QStringList{"127.0.0.1", "taro", "secret", "/usr/bin/mail", ""} << 1 << 0
                                 << "1" << QStringList{"Numeric Error"} << false;
    // The refused text stays in Text5, where the user can correct it.
    QTest::newRow("cycle not a number") << true << with(complete(), "3", "abc")
                                        << QStringList{"127.0.0.1", "taro", "secret", "/usr/bin/mail", "abc"}
                                        << 1 << 0 << "1" << QStringList{"Numeric Error"} << false;
    // START refuses a user ID or password that cannot be sent (a file edited by hand).
    QTest::newRow("user ID with a line break")
        << true << with(complete(), "21", "taro\r\nDELE 1")
        << QStringList{"127.0.0.1", "taro\r\nDELE 1", "secret", "/usr/bin/mail", "15"} << 1 << 0 << "1"
        << QStringList{"Input Error"} << false;
    // Values that do not convert leave the designer's option and unit.
    QTest::newRow("notice option 2") << true << with(complete(), "9", "2") << completeFields << 1 << 0 << "1"
                                     << QStringList{} << true;
    QTest::newRow("notice option not a number")
        << true << with(complete(), "9", "on") << completeFields << 1 << 0 << "1" << QStringList{} << true;
    // Option and unit are converted separately: the 0 is taken for Check1 although the empty unit
    // is not usable.
    QTest::newRow("notice option off, unit empty")
        << true << with(with(complete(), "9", "0"), "14", "") << completeFields << 0 << 0 << "1"
        << QStringList{} << true;
    QTest::newRow("unit not a number")
        << true << with(complete(), "14", "分") << completeFields << 1 << 0 << "1" << QStringList{} << true;
    // CycleUnit is a qint16, whose largest value is 32767. The stored 40000 must be dropped and
    // not wrapped to -25536.
    QTest::newRow("unit beyond 16 bits") << true << with(complete(), "14", "40000") << completeFields << 1
                                         << 0 << "1" << QStringList{} << true;
    QTest::newRow("settings-saved flag cut to one character")
        << true << with(complete(), "18", "10") << completeFields << 1 << 0 << "1" << QStringList{} << true;
}

// Runs one row from the file to the visible state. Checking or not checking has to show
// consistently in the timer, both buttons, the tray icon, the window's visibility and the network.
void LifecycleTest::startUp() {
    QFETCH(bool, fileExists);
    QFETCH(Keys, stored);
    QFETCH(QStringList, fields);
    QFETCH(int, notice);
    QFETCH(int, unit);
    QFETCH(QString, setupDone);
    QFETCH(QStringList, boxTitles);
    QFETCH(bool, checking);

    StoredSettings settings;
    if (fileExists)
        QVERIFY(settings.write(stored));
    // The server listens on a free port picked by the system, and the redirect leads connections
    // for port 110 to it, so the test needs no right to open port 110 itself.
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    seams::PortRedirect toServer(110, server.serverPort());
    seams::NotificationArea tray;
    // Must be in place before show(), since a refused automatic start opens its box while the
    // window is still loading.
    seams::MessageBoxes boxes;

    Form1 form;
    form.show();

    const QStringList shown = {form.Text1.text(), form.Text2.text(), form.Text3.text(), form.Text4.text(),
                               form.Text5.text()};
    QCOMPARE(shown, fields);
    QCOMPARE(form.Check1.value(), notice);
    // QCOMPARE needs both sides of the same type, hence the conversion from the int column.
    QCOMPARE(form.State.CycleUnit, qint16(unit));
    QCOMPARE(form.State.SetupDone.text(), setupDone);
    QStringList titles;
    for (const seams::ShownBox& box : boxes.shown)
        titles << box.title;
    QCOMPARE(titles, boxTitles);

    QCOMPARE(form.Timer1.enabled(), checking);
    QCOMPARE(form.Command1.enabled(), !checking);
    QCOMPARE(form.Command2.enabled(), checking);
    QCOMPARE(tray.icons().size(), checking ? 1 : 0);
    // Sent to the tray, the window stays hidden after start-up.
    QCOMPARE(form.visible(), !checking);
    if (checking) {
        QCOMPARE(form.Combo1.text(), unit == 1 ? QStringLiteral("分") : QStringLiteral("秒"));
        // Ten seconds is less than the shortest stored cycle of 15 seconds, so the connection must
        // come from a check made at start-up and not from the first timer tick.
        QVERIFY(server.waitForNewConnection(10000));  // the first check
    } else {
        // QTcpServer accepts connections from the event loop. Without this call the next line
        // would pass even if the form had connected.
        QCoreApplication::processEvents();
        QVERIFY(!server.hasPendingConnections());
    }
}

void LifecycleTest::closingWritesEveryKey_data() {
    QTest::addColumn<QStringList>("fields");  // Text1 to Text5
    QTest::addColumn<int>("notice");
    QTest::addColumn<int>("unit");
    QTest::addColumn<Keys>("written");

    QTest::newRow("every field empty") << QStringList{"", "", "", "", ""} << 1 << 0
                                       << Keys{{"19", ""}, {"21", ""}, {"16", ""},  {"13", ""},
                                               {"3", ""},  {"9", "1"}, {"14", "0"}, {"18", "1"}};
    // The mail path mixes backslashes, a comma, quotes, a semicolon, an equals sign, a hash and
    // Japanese text, characters that a settings file may have to escape. The cycle "abc" is saved
    // as typed, because closing does not check it.
    QTest::newRow("typed settings") << QStringList{"pop.example.jp", "taro", "secret",
                                                   "C:\\Program Files\\メール, \"新\"; a=b #1", "abc"}
                                    << 0 << 2
                                    << Keys{{"19", "pop.example.jp"},
                                            {"21", "taro"},
                                            {"16", secretStored},
                                            {"13", "C:\\Program Files\\メール, \"新\"; a=b #1"},
                                            {"3", "abc"},
                                            {"9", "0"},
                                            {"14", "2"},
                                            {"18", "1"}};
    // Blanks must survive untrimmed. The password of one blank is stored as its code 32 followed
    // by 3290, giving 323290, and a unit of -1 is written as it is.
    QTest::newRow("blanks and no unit")
        << QStringList{" host ", "user name ", " ", "", "10"} << 1 << -1
        << Keys{{"19", " host "}, {"21", "user name "}, {"16", "323290"}, {"13", ""},
                {"3", "10"},      {"9", "1"},           {"14", "-1"},     {"18", "1"}};
}

void LifecycleTest::closingWritesEveryKey() {
    QFETCH(QStringList, fields);
    QFETCH(int, notice);
    QFETCH(int, unit);
    QFETCH(Keys, written);

    StoredSettings settings;
    // The old server name must be overwritten, while key 99, which the program does not know, must
    // survive the save. Without a user ID or password, no checking starts.
    QVERIFY(settings.write({{"19", "old.example.jp"}, {"99", "not the program's"}}));
    Form1 form;
    form.show();
    // The fields are set after show(), because the load handler fills them from the file and would
    // replace anything set earlier.
    form.Text1.setText(fields[0]);
    form.Text2.setText(fields[1]);
    form.Text3.setText(fields[2]);
    form.Text4.setText(fields[3]);
    form.Text5.setText(fields[4]);
    form.Check1.setValue(notice);
    form.State.CycleUnit = static_cast<qint16>(unit);

    // Closing ends the program, so the catcher has to exist first; it records the call and lets
    // the test go on to read the file.
    seams::EndCatcher end;
    form.close();
    QVERIFY(end.endCalled());
    written.insert("99", "not the program's");
    QCOMPARE(settings.read(), written);
}

// The file holds option 0 and unit 1, but loading leaves the form at 1 and 0 when checking does
// not start. Closing writes the form's state, so the stored pair is replaced.
void LifecycleTest::closingWithoutAutomaticStartKeepsTheDesignerValues() {
    StoredSettings settings;
    QVERIFY(settings.write(with(with(without(complete(), "16"), "9", "0"), "14", "1")));
    Form1 form;
    form.show();
    seams::EndCatcher end;
    form.close();
    QCOMPARE(settings.read().value("9"), QStringLiteral("1"));
    QCOMPARE(settings.read().value("14"), QStringLiteral("0"));
}

void LifecycleTest::closingWhileCheckingEndsAtOnce() {
    StoredSettings settings;
    QVERIFY(settings.write(complete()));
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    seams::PortRedirect toServer(110, server.serverPort());
    seams::NotificationArea tray;
    seams::MessageBoxes boxes;
    Form1 form;
    form.show();
    // Waiting here makes sure that the window is closed while a check has its connection open.
    QVERIFY(server.waitForNewConnection(10000));
    QTcpSocket* connection = server.nextPendingConnection();

    seams::EndCatcher end;
    form.close();
    QVERIFY(end.endCalled());
    QVERIFY(boxes.shown.isEmpty());
    // Decoding at load and encoding at close must give back the same text for every key.
    QCOMPARE(settings.read(), complete());
    // The timer, the connection and the tray icon are left to end with the program.
    QVERIFY(form.Timer1.enabled());
    QCOMPARE(tray.icons().size(), 1);
    // Gives a disconnect the chance to arrive; before that the socket would still report itself as
    // connected.
    QCoreApplication::processEvents();
    QCOMPARE(connection->state(), QAbstractSocket::ConnectedState);
}

void LifecycleTest::refusedSaveIsReportedBeforeTheEnd_data() {
    QTest::addColumn<bool>("fileIsALink");
    QTest::newRow("a file where the folder belongs") << false;
    QTest::newRow("settings file a symbolic link") << true;
}

// A box shows only before the end, so the box itself tells the order.
void LifecycleTest::refusedSaveIsReportedBeforeTheEnd() {
    QFETCH(bool, fileIsALink);
    StoredSettings settings;
    if (fileIsALink) {
        // The folder must exist before the link can be made in it. The link's target is never
        // created, so the link dangles.
        QVERIFY(QDir().mkpath(settings.folder() + QStringLiteral("/pelmora")));
        QVERIFY(QFile::link(settings.folder() + QStringLiteral("/elsewhere.ini"), settings.file()));
    } else {
        // A plain file takes the folder's name, so the folder for the settings file cannot be
        // created.
        QFile blocker(settings.folder() + QStringLiteral("/pelmora"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
    }
    Form1 form;
    form.show();
    form.Text1.setText(QStringLiteral("pop.example.jp"));

    // Installed only after the window is shown, so the single box counted below comes from
    // closing.
    seams::MessageBoxes boxes;
    seams::EndCatcher end;
    form.close();
    QVERIFY(end.endCalled());
    // A failed comparison leaves the test function, so the lines below can index the first box.
    QCOMPARE(boxes.shown.size(), 1);
    QCOMPARE(boxes.shown[0].title, QStringLiteral("Save Error"));
    QCOMPARE(boxes.shown[0].icon, QMessageBox::Warning);
    QCOMPARE(boxes.shown[0].text, QStringLiteral("設定を保存できませんでした。\n保存先: ") + settings.file());
    // Matters for the link row: the save must not have written through the link and created its
    // target.
    QVERIFY(!QFile::exists(settings.folder() + QStringLiteral("/elsewhere.ini")));
}

// Supplies a main that creates the Qt application object, which must exist before a test
// constructs the form.
QTEST_MAIN(LifecycleTest)
#include "tst_lifecycle.moc"
