// Starting a program from a command line: split, never through a shell, without waiting.
#include <QFile>
#include <QTest>
#include "support/TracingProgram.h"
#include "toolkit/Shell.h"

namespace {

// A command line or trace of the table below, with %1 the program's path and %2 its folder.
QString filledIn(const QString& text, const TracingProgram& program) {
    // Works on a copy, because replace() changes the string it is called on.
    return QString(text).replace("%1", program.path()).replace("%2", program.folder());
}

}  // namespace

// Runs real command lines against a small program that records the arguments it receives. The
// tables hold %1 and %2 because the program's path and folder are known only once a row has
// created its own TracingProgram; filledIn() puts them in, for the command line and the expected
// trace alike.
class ShellTest : public QObject {
    Q_OBJECT

private slots:
    void startsTheProgramWithItsArguments_data();
    void startsTheProgramWithItsArguments();
    void returnsWithoutWaiting();
    void failsForWhatCannotBeStarted_data();
    void failsForWhatCannotBeStarted();
};

void ShellTest::startsTheProgramWithItsArguments_data() {
    QTest::addColumn<QString>("commandLine");
    QTest::addColumn<QString>("trace");  // the arguments the program got, one a line

    // The program's own path is not part of the trace, so without arguments it is empty.
    QTest::newRow("quoted path alone") << "\"%1\""
                                       << "";
    QTest::newRow("with an argument") << "\"%1\" --new"
                                      << "--new\n";
    QTest::newRow("quoted argument") << "\"%1\" \"a b\" c"
                                     << "a b\nc\n";
    QTest::newRow("blanks around") << "   \"%1\"   x  "
                                   << "x\n";
    // Every separator arrives as an ordinary argument. A shell would have run touch and created
    // the file "pwned", whose absence the test checks too.
    QTest::newRow("shell separators stay words") << "\"%1\" ; touch \"%2/pwned\" && x | y > z"
                                                 << ";\ntouch\n%2/pwned\n&&\nx\n|\ny\n>\nz\n";
    QTest::newRow("no expansions") << "\"%1\" $HOME $(id) `id` *"
                                   << "$HOME\n$(id)\n`id`\n*\n";
    // Only double quotes hold words together: 'a b' is split at the blank and the single quotes
    // stay in the two pieces.
    QTest::newRow("single quotes do not group") << "\"%1\" 'a b'"
                                                << "'a\nb'\n";
}

void ShellTest::startsTheProgramWithItsArguments() {
    QFETCH(QString, commandLine);
    QFETCH(QString, trace);
    TracingProgram program;

    QVERIFY(toolkit::Shell(filledIn(commandLine, program), toolkit::vbNormalFocus));
    // The program runs on its own after Shell() returns, so its record has to be waited for before
    // it is compared.
    QTRY_VERIFY(program.traced());
    QCOMPARE(program.trace(), filledIn(trace, program));
    QVERIFY(!QFile::exists(program.folder() + "/pwned"));
}

// The program waits for a file that only this test, once Shell has returned, writes.
void ShellTest::returnsWithoutWaiting() {
    TracingProgram program;
    QVERIFY(toolkit::Shell(program.commandLine("wait"), toolkit::vbNormalFocus));
    // Reached while the program is still held. Had Shell() waited for its end, letGo() would never
    // be called and neither would finish.
    QTRY_COMPARE(program.trace(), QStringLiteral("started\n"));
    program.letGo();
    QTRY_COMPARE(program.trace(), QStringLiteral("wait\n"));
}

void ShellTest::failsForWhatCannotBeStarted_data() {
    QTest::addColumn<QString>("commandLine");

    QTest::newRow("empty") << "";
    QTest::newRow("blanks") << "   ";
    QTest::newRow("empty quotes") << "\"\"";
    QTest::newRow("missing program") << "\"%2/no such mailer\" --new";
    // The path contains a blank, so unquoted it falls apart and its first piece names no program.
    QTest::newRow("path with a space, unquoted") << "%1";
    QTest::newRow("not executable") << "\"%2/notes.txt\"";
    QTest::newRow("a folder") << "\"%2\"";
    QTest::newRow("unknown name") << "pelmora-no-such-program-anywhere";
    QTest::newRow("a Windows path") << "C:\\Program Files\\Outlook Express\\msimn.exe";
}

void ShellTest::failsForWhatCannotBeStarted() {
    QFETCH(QString, commandLine);
    TracingProgram program;
    // Creates the file for the "not executable" row: it exists, but a newly created file has no
    // execute permission.
    QFile(program.folder() + "/notes.txt").open(QIODevice::WriteOnly);

    QVERIFY(!toolkit::Shell(filledIn(commandLine, program), toolkit::vbNormalFocus));
}

QTEST_GUILESS_MAIN(ShellTest)
#include "tst_shell.moc"
