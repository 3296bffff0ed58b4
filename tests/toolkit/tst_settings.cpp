// The settings store on a real file in a configuration folder of the test's own.
#include <sys/stat.h>
#include <unistd.h>
#include <QTemporaryDir>
#include <QtTest>

#include "support/KeepingToPermissions.h"
#include "toolkit/Settings.h"

using toolkit::FlushSettings;
using toolkit::GetSetting;
using toolkit::SaveSetting;

namespace {

// Names both the folder and the file in it, hence the pelmora/pelmora.ini that file() spells out.
const QString app = QStringLiteral("pelmora");
const QString section = QStringLiteral("setting");

// Gives 0 when the path cannot be examined, so a missing file fails a comparison with 0600 or 0700
// instead of passing unseen. stat() follows symbolic links: the mode is that of what the link
// leads to.
mode_t modeOf(const QString& path) {
    struct stat info {};
    if (stat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    // Drops the file type and keeps the permission bits with setuid, setgid and sticky: a regular
    // file's 0100600 becomes 0600.
    return info.st_mode & 07777;
}

// The user that owns no file of the test: "nobody".
constexpr uid_t anotherUser = 65534;

// What a settings file and its folder may be besides the program's own.
enum class Target { FileIsALink, FolderIsALink, FileOfAnotherUser, FolderOfAnotherUser };

}  // namespace

// Lets a Target travel through the test table, whose cells are QVariants; it has to stand at
// global scope and before the first use as a column type.
Q_DECLARE_METATYPE(Target)

class SettingsTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void fileSitsInTheConfigurationFolder();
    void absentKeyReadsEmpty();
    void savedTextComesBackExactly_data();
    void savedTextComesBackExactly();
    void laterSaveReplacesAndKeepsTheOthers();
    void onlyTheOwnerMayReadTheFile();
    void foldersAreMadeForTheOwnerOnly();
    void relativeConfigurationFolderIsIgnored_data();
    void relativeConfigurationFolderIsIgnored();
    void linkOrAnotherUsersIsNotWritten_data();
    void linkOrAnotherUsersIsNotWritten();
    void handEditedValueReadsAsItsLine_data();
    void handEditedValueReadsAsItsLine();
    void refusedWriteIsReported_data();
    void refusedWriteIsReported();

private:
    // Holds only while XDG_CONFIG_HOME is the folder set by init(). The tests that point the
    // variable elsewhere build their own paths.
    QString file() const { return config_->filePath(QStringLiteral("pelmora/pelmora.ini")); }
    void writeFile(const QByteArray& contents) const;

    // Owns the current test's folder: assigning the next one in init() deletes the former with all
    // it contains.
    std::unique_ptr<QTemporaryDir> config_;
};

// Qt Test calls this before every test function and again before every row of its table, so no row
// sees the file of another.
void SettingsTest::init() {
    // A fresh configuration folder for each test; the user's own stays untouched.
    config_ = std::make_unique<QTemporaryDir>();
    QVERIFY(config_->isValid());
    // Has to be set before the test's first call into the store, which finds its file through this
    // variable. As each folder has a new path, values kept in memory for an earlier file do not
    // show up in this one.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config_->path()));
}

// Puts the bytes on disk as given, past SaveSetting, so that a test can start from text the store
// would not write itself. The file is closed when ini goes out of scope, so the contents are
// complete on return.
void SettingsTest::writeFile(const QByteArray& contents) const {
    QVERIFY(QDir(config_->path()).mkpath(QStringLiteral("pelmora")));
    QFile ini(file());
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write(contents);
}

void SettingsTest::fileSitsInTheConfigurationFolder() {
    // Asked before anything is saved: the path is worked out without the file being there.
    QCOMPARE(toolkit::settingsFile(app), file());
    SaveSetting(app, section, QStringLiteral("19"), QStringLiteral("pop.example.jp"));
    // FlushSettings() returns the paths of the files it could not write, so an empty list means
    // that everything pending is on disk.
    QVERIFY(FlushSettings().isEmpty());
    QFile ini(file());
    QVERIFY(ini.open(QIODevice::ReadOnly));
    // Compared byte for byte: one section header, the bare key and value, LF line ends and nothing
    // else.
    QCOMPARE(ini.readAll(), QByteArray("[setting]\n19=pop.example.jp\n"));
}

void SettingsTest::absentKeyReadsEmpty() {
    QCOMPARE(GetSetting(app, section, QStringLiteral("19")), QString());  // no file at all
    // Key 19 exists here, but under another section, and must not be found from "setting"; key 21
    // shows that the file itself was read.
    writeFile("[other]\n19=elsewhere\n[setting]\n21=taro\n");
    QCOMPARE(GetSetting(app, section, QStringLiteral("19")), QString());
    QCOMPARE(GetSetting(app, section, QStringLiteral("21")), QStringLiteral("taro"));
    // The application name selects the file, so a key present in pelmora.ini is absent for any
    // other name.
    QCOMPARE(GetSetting(QStringLiteral("another"), section, QStringLiteral("21")), QString());
}

// Texts that an INI file could change on the way: separators, quotes, comment signs, escapes,
// outer blanks, letters outside ASCII, and the @Rect(...) form in which QSettings stores typed
// values.
void SettingsTest::savedTextComesBackExactly_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << QString();
    QTest::newRow("comma") << QStringLiteral("a,b");
    QTest::newRow("comma and blank") << QStringLiteral("10, 20");
    QTest::newRow("quotes") << QStringLiteral("\"quoted\" and 'single'");
    QTest::newRow("semicolon") << QStringLiteral("pass;word");
    QTest::newRow("equals") << QStringLiteral("a=b");
    QTest::newRow("hash") << QStringLiteral("#not a comment");
    QTest::newRow("backslashes") << QStringLiteral("C:\\Program Files\\mail.exe");
    QTest::newRow("blanks at both ends") << QStringLiteral("  padded  ");
    QTest::newRow("at sign") << QStringLiteral("@Rect(1 2 3 4)");
    QTest::newRow("Japanese") << QStringLiteral("ﾒｰﾙ受信時お知らせする");
    QTest::newRow("scrambled password") << QStringLiteral("-3299932903290");
}

// Reads the text back twice, since a value waiting to be written and one already flushed must both
// equal what was saved.
void SettingsTest::savedTextComesBackExactly() {
    QFETCH(QString, text);
    SaveSetting(app, section, QStringLiteral("16"), text);
    QCOMPARE(GetSetting(app, section, QStringLiteral("16")), text);  // before it is written
    QVERIFY(FlushSettings().isEmpty());
    QCOMPARE(GetSetting(app, section, QStringLiteral("16")), text);
}

void SettingsTest::laterSaveReplacesAndKeepsTheOthers() {
    SaveSetting(app, section, QStringLiteral("19"), QStringLiteral("old.example.jp"));
    SaveSetting(app, section, QStringLiteral("21"), QStringLiteral("taro"));
    QVERIFY(FlushSettings().isEmpty());
    // Saved after the first flush, so this write meets a file that already holds both keys; it
    // must replace 19 and carry 21 over.
    SaveSetting(app, section, QStringLiteral("19"), QStringLiteral("新しい.example.jp"));
    QVERIFY(FlushSettings().isEmpty());

    QCOMPARE(GetSetting(app, section, QStringLiteral("19")), QStringLiteral("新しい.example.jp"));
    QCOMPARE(GetSetting(app, section, QStringLiteral("21")), QStringLiteral("taro"));
    QFile ini(file());
    QVERIFY(ini.open(QIODevice::ReadOnly));
    QVERIFY(ini.readAll().contains(QStringLiteral("19=新しい.example.jp\n").toUtf8()));  // as UTF-8
}

void SettingsTest::onlyTheOwnerMayReadTheFile() {
    // Under this mask a file created with the usual 0666 would come out as 0644. The 0600 expected
    // below therefore has to come from the store. The mask belongs to the whole process and is put
    // back for the tests that follow.
    const mode_t umaskBefore = umask(022);
    SaveSetting(app, section, QStringLiteral("16"), QStringLiteral("1153290"));
    QVERIFY(FlushSettings().isEmpty());
    QCOMPARE(modeOf(file()), mode_t(0600));

    QVERIFY(QFile::setPermissions(file(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                              QFile::ReadOther));  // opened up by hand
    // Goes to a file that now exists with mode 0644: the store must narrow it again, not only
    // create new files narrowly.
    SaveSetting(app, section, QStringLiteral("16"), QStringLiteral("1163290"));
    QVERIFY(FlushSettings().isEmpty());
    umask(umaskBefore);
    QCOMPARE(modeOf(file()), mode_t(0600));
    QCOMPARE(GetSetting(app, section, QStringLiteral("16")), QStringLiteral("1163290"));
}

void SettingsTest::foldersAreMadeForTheOwnerOnly() {
    // Two levels that do not exist yet, so the store has to make "not", "there" and "pelmora",
    // each with mode 0700. Folders made with the usual 0777 would be 0755 under the mask set
    // below.
    const QString configHome = config_->filePath(QStringLiteral("not/there"));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(configHome));
    const mode_t umaskBefore = umask(022);
    SaveSetting(app, section, QStringLiteral("19"), QStringLiteral("pop.example.jp"));
    // Kept instead of checked at once, so that the mask is restored before a failing check can
    // leave the function.
    const QStringList refused = FlushSettings();
    umask(umaskBefore);
    QVERIFY(refused.isEmpty());
    QCOMPARE(modeOf(config_->filePath(QStringLiteral("not"))), mode_t(0700));
    QCOMPARE(modeOf(configHome), mode_t(0700));
    QCOMPARE(modeOf(configHome + QStringLiteral("/pelmora")), mode_t(0700));
    QCOMPARE(modeOf(configHome + QStringLiteral("/pelmora/pelmora.ini")), mode_t(0600));
}

void SettingsTest::relativeConfigurationFolderIsIgnored_data() {
    QTest::addColumn<QByteArray>("configHome");
    QTest::newRow("relative") << QByteArray("config");
    QTest::newRow("relative to here") << QByteArray("./config");
    // A variable that is set but empty counts as unset.
    QTest::newRow("empty") << QByteArray();
}

// As for an unset one, the file is then in ~/.config.
void SettingsTest::relativeConfigurationFolderIsIgnored() {
    QFETCH(QByteArray, configHome);
    // HOME and the current folder are changed for the whole process. Both are put back before the
    // first comparison, as a failing one returns at once and would leave them changed for later
    // tests. XDG_CONFIG_HOME needs no such care, since init() sets it anew.
    const QByteArray homeBefore = qgetenv("HOME");
    const QString home = config_->filePath(QStringLiteral("home"));
    QVERIFY(QDir().mkpath(home));
    qputenv("HOME", QFile::encodeName(home));
    qputenv("XDG_CONFIG_HOME", configHome);
    // A relative folder taken would be made here, in the test's own folder.
    const QString folderBefore = QDir::currentPath();
    QDir::setCurrent(config_->path());
    const QString expected = home + QStringLiteral("/.config/pelmora/pelmora.ini");
    // Asked for while HOME and the current folder are still the changed ones, and compared only
    // after they are restored. Within this function the name hides the member file().
    const QString file = toolkit::settingsFile(app);
    SaveSetting(app, section, QStringLiteral("19"), QStringLiteral("pop.example.jp"));
    const QStringList refused = FlushSettings();
    QDir::setCurrent(folderBefore);
    qputenv("HOME", homeBefore);
    QCOMPARE(file, expected);
    QVERIFY(refused.isEmpty());
    QVERIFY(QFile::exists(expected));
}

void SettingsTest::linkOrAnotherUsersIsNotWritten_data() {
    QTest::addColumn<Target>("target");
    QTest::newRow("file is a symbolic link") << Target::FileIsALink;
    QTest::newRow("folder is a symbolic link") << Target::FolderIsALink;
    QTest::newRow("file of another user") << Target::FileOfAnotherUser;
    QTest::newRow("folder of another user") << Target::FolderOfAnotherUser;
}

// Refused and left as it was: the contents, the mode and the folder's files
// of what the file or the link stands for.
void SettingsTest::linkOrAnotherUsersIsNotWritten() {
    QFETCH(Target, target);
    const QByteArray old = "[setting]\n19=old.example.jp\n";
    const QString elsewhere = config_->filePath(QStringLiteral("elsewhere"));
    const QString folder = config_->filePath(QStringLiteral("pelmora"));
    const bool linked = target == Target::FileIsALink || target == Target::FolderIsALink;
    // Where the bytes really lie: in "elsewhere" when a link leads there, in "pelmora" itself when
    // only the owner is foreign. The checks at the end look here and not through the link.
    const QString realFolder = linked ? elsewhere : folder;
    const QString realFile = realFolder + QStringLiteral("/pelmora.ini");
    QVERIFY(QDir().mkpath(realFolder));
    {
        QFile ini(realFile);
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write(old);
    }
    // Mode 0644 on purpose: a store that narrowed the mode to 0600 before refusing would be caught
    // by the comparison at the end.
    QVERIFY(QFile::setPermissions(
        realFile, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
    // Here "pelmora" is a real folder and only the file in it is a link. In the next case the
    // folder itself is the link, so it must not have been created before.
    if (target == Target::FileIsALink) {
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(QFile::link(realFile, file()));
    }
    if (target == Target::FolderIsALink)
        QVERIFY(QFile::link(elsewhere, folder));
    if (target == Target::FileOfAnotherUser || target == Target::FolderOfAnotherUser) {
        // Just one of the two changes hands: with a foreign folder, the file inside still belongs
        // to the user running the test.
        const QString given = target == Target::FileOfAnotherUser ? realFile : realFolder;
        // Comes after the contents and mode are set, because an ordinary user could no longer
        // change them once the file is given away. Where chown() is refused the row is skipped,
        // not failed.
        if (chown(QFile::encodeName(given).constData(), anotherUser, anotherUser) != 0)
            QSKIP("only root can give a file to another user");
    }
    // Taken before the save and with hidden entries, so that a temporary or lock file left behind
    // by the refused write shows up as a difference.
    const QStringList filesBefore = QDir(realFolder).entryList(QDir::AllEntries | QDir::Hidden);

    SaveSetting(app, section, QStringLiteral("19"), QStringLiteral("new.example.jp"));
    // The refusal names the path the store was asked to use, even where that path is a link to
    // another file.
    QCOMPARE(FlushSettings(), QStringList{file()});
    QFile stored(realFile);
    QVERIFY(stored.open(QIODevice::ReadOnly));
    QCOMPARE(stored.readAll(), old);
    QCOMPARE(modeOf(realFile), mode_t(0644));
    QCOMPARE(QDir(realFolder).entryList(QDir::AllEntries | QDir::Hidden), filesBefore);
}

// Lines as a person might type them. QSettings would by itself read an unquoted comma as a list
// and an @ form as a typed value; the text of the line is wanted instead. Blanks around the key
// and value and enclosing quotes do not count: "3 =  a,b  " reads as "a,b".
void SettingsTest::handEditedValueReadsAsItsLine_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("text");
    QTest::newRow("list") << QByteArray("3=10, 20") << QStringLiteral("10, 20");
    QTest::newRow("list with blanks around") << QByteArray("3 =  a,b  ") << QStringLiteral("a,b");
    QTest::newRow("number") << QByteArray("3=15") << QStringLiteral("15");
    QTest::newRow("variant") << QByteArray("3=@Variant(\\0\\0\\0\\x2\\0\\0\\0\\x1)")
                             << QStringLiteral("@Variant(\\0\\0\\0\\x2\\0\\0\\0\\x1)");
    QTest::newRow("rectangle") << QByteArray("3=@Rect(1 2 3 4)") << QStringLiteral("@Rect(1 2 3 4)");
    QTest::newRow("invalid") << QByteArray("3=@Invalid()") << QStringLiteral("@Invalid()");
    QTest::newRow("quoted") << QByteArray("3=\"a, b\"") << QStringLiteral("a, b");
    // One row with two lines in it: the value is 30, 40, neither the first one nor both joined.
    QTest::newRow("list twice: the last counts")
        << QByteArray("3=10, 20\n3=30, 40") << QStringLiteral("30, 40");
    QTest::newRow("list in Japanese") << QByteArray("3=十, 二十") << QStringLiteral("十, 二十");
}

void SettingsTest::handEditedValueReadsAsItsLine() {
    QFETCH(QByteArray, line);
    QFETCH(QString, text);
    // Key 3 also stands in the sections before and after, with other values, so a reader that
    // ignored the section headers would return "elsewhere, too" or "x".
    writeFile("[other]\n3=elsewhere, too\n[setting]\n19=pop.example.jp\n" + line + "\n[last]\n3=x\n");
    QCOMPARE(GetSetting(app, section, QStringLiteral("3")), text);
}

void SettingsTest::refusedWriteIsReported_data() {
    QTest::addColumn<bool>("folderIsAFile");
    QTest::newRow("folder is a file") << true;
    QTest::newRow("folder read-only") << false;
}

void SettingsTest::refusedWriteIsReported() {
    QFETCH(bool, folderIsAFile);
    if (folderIsAFile) {
        // A plain file occupies the folder's name, so the folder can be neither made nor entered.
        QFile blocker(config_->filePath(QStringLiteral("pelmora")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
    } else {
        writeFile("[setting]\n19=old.example.jp\n");
        // Mode 0500: the old file can still be reached and read, but no file can be created or
        // renamed in the folder.
        QVERIFY(QFile::setPermissions(config_->filePath(QStringLiteral("pelmora")),
                                      QFile::ReadOwner | QFile::ExeOwner));
    }
    SaveSetting(app, section, QStringLiteral("19"), QStringLiteral("new.example.jp"));
    {
        // Root is not bound by mode bits and would write into the read-only folder. The object
        // lives for the flush alone, so the clean-up further down runs outside it.
        const KeepingToPermissions asAnyUser;
        QCOMPARE(FlushSettings(), QStringList{file()});
    }
    if (!folderIsAFile) {
        // The old file stays whole. (Read as it is on disk: Qt keeps the
        // refused value for this process's later reads.)
        QFile stored(file());
        QVERIFY(stored.open(QIODevice::ReadOnly));
        QCOMPARE(stored.readAll(), QByteArray("[setting]\n19=old.example.jp\n"));
        // The folder needs its write permission back, or the temporary folder could not be emptied
        // and deleted.
        QFile::setPermissions(config_->filePath(QStringLiteral("pelmora")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // A refused save is dropped once reported. In the row where a file blocks the folder the
    // obstacle is still there, so a save kept for later would be refused and listed again.
    QVERIFY(FlushSettings().isEmpty());  // nothing kept for a later try
}

QTEST_GUILESS_MAIN(SettingsTest)
#include "tst_settings.moc"
