// The settings file when things go wrong: damaged or odd contents, a file that
// cannot be read, a folder that refuses writes, a full disk or a file size
// limit, and the program killed while it saves. The program always starts,
// keeps every setting it could read, reports a save it could not make, and
// leaves either the old file or the new one, never a mix.
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QtTest>
#include <csignal>
#include <optional>
#include <thread>

#include "settings/Form1.h"
#include "support/KeepingToPermissions.h"
#include "support/NotificationAreaSeam.h"
#include "support/PelmoraProgram.h"
#include "support/StoredSettings.h"
#include "support/ToolkitSeams.h"

using Keys = StoredSettings::Keys;

namespace {

// Rounds of the kill loop: enough to land kills before, during and after the
// write in a test run of a second or two. Raise it by hand for a long run.
const int killRounds = 20;

const QString saveErrorTitle = QStringLiteral("Save Error");
// A settings file as the program writes it, with a server and a user ID.
const QByteArray serverAndUser = "[setting]\n19=pop.example.jp\n21=taro\n";

QByteArray noise(qsizetype size, quint32 seed) {
    QRandomGenerator random(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& byte : bytes)
        byte = static_cast<char>(random.bounded(256));
    return bytes;
}

bool writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A small tmpfs on the settings folder, for as long as it lives. Only root may
// mount; where the mount fails, reason() says why.
class SmallDisk {
public:
    explicit SmallDisk(const QString& folder) : folder_(folder) {
        QDir().mkpath(folder);
        if (geteuid() != 0)
            reason_ = QStringLiteral("only root can mount the small disk this test needs");
        else if (mount("tmpfs", path(), "tmpfs", 0, "size=64k,mode=0700") != 0)
            reason_ = QStringLiteral("cannot mount a tmpfs: ") + QString::fromLocal8Bit(strerror(errno));
    }
    ~SmallDisk() {
        if (reason_.isEmpty())
            umount2(path(), MNT_DETACH);
    }
    QString reason() const { return reason_; }
    bool makeReadOnly() const {
        return mount(nullptr, path(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }
    // Fills the disk to the last byte.
    bool fill() const {
        QFile filler(folder_ + QStringLiteral("/filler"));
        if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            return false;
        const QByteArray block(512, 'x');
        while (filler.write(block) == block.size()) {
        }
        for (char byte = 'x'; filler.write(&byte, 1) == 1;) {
        }
        return true;
    }

private:
    const char* path() const {
        path_ = QFile::encodeName(folder_);
        return path_.constData();
    }
    QString folder_;
    mutable QByteArray path_;
    QString reason_;
};

// While it lives, no file of this process may grow past the given size: a
// write beyond it fails as on a full disk, without root and without a mount.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        // The signal would end the process; ignored, the write fails with EFBIG.
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{bytes, saved_.rlim_max};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previousHandler_);
    }

private:
    rlimit saved_{};
    void (*previousHandler_)(int) = nullptr;
};

// The settings window loaded from the file, then closed: the fields it showed
// and the message boxes the closing showed.
struct Run {
    QStringList fields;  // Text1 to Text5
    QStringList boxTitles;
};

Run startAndClose() {
    Run run;
    seams::NotificationArea tray;
    Form1 form;
    form.show();
    run.fields = {form.Text1.text(), form.Text2.text(), form.Text3.text(), form.Text4.text(),
                  form.Text5.text()};
    seams::MessageBoxes boxes;
    seams::EndCatcher end;
    form.close();
    for (const seams::ShownBox& box : boxes.shown)
        run.boxTitles.append(box.title);
    return run;
}

}  // namespace

class SettingsFaultsTest : public QObject {
    Q_OBJECT

private slots:
    void damagedFileKeepsWhatItCouldRead_data();
    void damagedFileKeepsWhatItCouldRead();
    void unreadableFileStartsEmptyAndReportsTheSave_data();
    void unreadableFileStartsEmptyAndReportsTheSave();
    void refusedSaveKeepsTheOldFile_data();
    void refusedSaveKeepsTheOldFile();
    void killedWhileSavingLeavesTheOldFileOrTheNew();
};

void SettingsFaultsTest::damagedFileKeepsWhatItCouldRead_data() {
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QString>("server");  // key "19", what Text1 shows
    QTest::addColumn<QString>("mailer");  // key "13", what Text4 shows

    const QByteArray& settings = serverAndUser;
    const QString server = QStringLiteral("pop.example.jp");
    QTest::newRow("garbage before") << noise(4096, 1) + "\n" + settings << server << QString();
    QTest::newRow("garbage between") << "[setting]\n19=pop.example.jp\n" + noise(4096, 2).replace('[', '(') +
                                            "\n21=taro\n"
                                     << server << QString();
    QTest::newRow("stray quote before")
        << "[other]\nx=\"" + noise(64, 3).replace('"', 'q') + "\n" + settings << server << QString();
    QTest::newRow("NUL byte in a value") << settings + QByteArrayLiteral("13=/usr/bin/m\0ail\n") << server
                                         << QStringLiteral("/usr/bin/m") + QChar(0) + QStringLiteral("ail");
    QTest::newRow("key repeated") << QByteArray(
                                         "[setting]\n19=first.example.jp\n21=taro\n19=pop.example.jp\n")
                                  << server << QString();
    QTest::newRow("section repeated")
        << QByteArray("[setting]\n19=pop.example.jp\n[other]\nx=1\n[setting]\n21=taro\n") << server
        << QString();
    QTest::newRow("line of 1 MB") << settings + QByteArray(1 << 20, 'a') + "\n" << server << QString();
    // As long as a text box holds.
    QTest::newRow("value of 32,767 characters") << settings + "13=" + QByteArray(32767, 'm') + "\n"
                                                << server << QString(32767, QLatin1Char('m'));
}

void SettingsFaultsTest::damagedFileKeepsWhatItCouldRead() {
    QFETCH(QByteArray, contents);
    QFETCH(QString, server);
    QFETCH(QString, mailer);
    StoredSettings settings;
    QVERIFY(writeFile(settings.file(), contents));

    const Run run = startAndClose();
    QCOMPARE(run.fields.value(0), server);
    QCOMPARE(run.fields.value(1), QStringLiteral("taro"));
    QCOMPARE(run.fields.value(3), mailer);
    QCOMPARE(run.boxTitles, QStringList{});
    // What it read is saved again, and reads back the same at the next start.
    const Keys saved = settings.read();
    QCOMPARE(saved.value("19"), server);
    QCOMPARE(saved.value("21"), QStringLiteral("taro"));
    QCOMPARE(saved.value("13"), mailer);
    QCOMPARE(startAndClose().fields, run.fields);
}

void SettingsFaultsTest::unreadableFileStartsEmptyAndReportsTheSave_data() {
    QTest::addColumn<bool>("folderInItsPlace");
    QTest::newRow("no read permission") << false;
    QTest::newRow("a folder in its place") << true;
}

void SettingsFaultsTest::unreadableFileStartsEmptyAndReportsTheSave() {
    QFETCH(bool, folderInItsPlace);
    StoredSettings settings;
    const QByteArray& old = serverAndUser;
    if (folderInItsPlace)
        QVERIFY(QDir().mkpath(settings.file()));
    else
        QVERIFY(writeFile(settings.file(), old) && QFile::setPermissions(settings.file(), {}));

    Run run;
    {
        const KeepingToPermissions asAnyUser;
        run = startAndClose();
    }
    QCOMPARE(run.fields, (QStringList{"", "", "", "", ""}));
    QCOMPARE(run.boxTitles, QStringList{saveErrorTitle});
    // Left as it was: a file it could not read is not written over.
    if (folderInItsPlace) {
        QVERIFY(QFileInfo(settings.file()).isDir());
    } else {
        QVERIFY(QFile::setPermissions(settings.file(), QFile::ReadOwner | QFile::WriteOwner));
        QCOMPARE(readFile(settings.file()), old);
    }
}

// A folder or a disk that refuses the write, by permission or by its mount,
// and a write that stops short, on a full disk or at the limit of a file's
// size. The mounts need root; the permission and the limit work for anyone.
enum class Refusal { ReadOnlyFolder, ReadOnlyDisk, FullDisk, FileSizeLimit };
Q_DECLARE_METATYPE(Refusal)

void SettingsFaultsTest::refusedSaveKeepsTheOldFile_data() {
    QTest::addColumn<Refusal>("refusal");
    QTest::newRow("read-only folder") << Refusal::ReadOnlyFolder;
    QTest::newRow("read-only disk") << Refusal::ReadOnlyDisk;
    QTest::newRow("full disk") << Refusal::FullDisk;
    QTest::newRow("file size limit") << Refusal::FileSizeLimit;
}

void SettingsFaultsTest::refusedSaveKeepsTheOldFile() {
    QFETCH(Refusal, refusal);
    StoredSettings settings;
    const QString folder = QFileInfo(settings.file()).path();
    std::optional<SmallDisk> disk;
    if (refusal == Refusal::ReadOnlyDisk || refusal == Refusal::FullDisk) {
        disk.emplace(folder);
        if (!disk->reason().isEmpty())
            QSKIP(qPrintable(disk->reason()));
    }
    const QByteArray& old = serverAndUser;
    QVERIFY(writeFile(settings.file(), old));
    if (refusal == Refusal::ReadOnlyFolder)
        QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
    if (refusal == Refusal::ReadOnlyDisk)
        QVERIFY(disk->makeReadOnly());
    if (refusal == Refusal::FullDisk)
        QVERIFY(disk->fill());

    Run run;
    {
        const KeepingToPermissions asAnyUser;
        // Room for the old file, not for the new one.
        std::optional<FileSizeLimit> limit;
        if (refusal == Refusal::FileSizeLimit)
            limit.emplace(old.size());
        run = startAndClose();
    }
    if (refusal == Refusal::ReadOnlyFolder)
        QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QCOMPARE(run.fields.mid(0, 2), (QStringList{"pop.example.jp", "taro"}));
    QCOMPARE(run.boxTitles, QStringList{saveErrorTitle});
    QCOMPARE(readFile(settings.file()), old);
}

// The session's end makes the program save; a SIGKILL at a random moment
// around the write may land before, during or after it. Qt writes a new file
// beside the old one and renames it over it, so the file is always one or the
// other, whatever a kill during the write leaves beside it.
void SettingsFaultsTest::killedWhileSavingLeavesTheOldFileOrTheNew() {
    StoredSettings settings;
    // A large file takes long enough to write that kills land inside the write.
    const Keys old = {{"19", "pop.example.jp"}, {"13", QString(1 << 18, QLatin1Char('m'))}};
    QVERIFY(settings.write(old));
    const QByteArray oldFile = readFile(settings.file());
    QDir folder = QFileInfo(settings.file()).dir();

    const auto startProgram = [] {
        auto program = std::make_unique<PelmoraProgram>();
        const QString startProblem = program->waitUntilRunning();
        if (!startProblem.isEmpty())
            qWarning("%s", qPrintable(startProblem));
        return startProblem.isEmpty() ? std::move(program) : nullptr;
    };
    const auto inode = [&] {
        struct stat info {};
        return stat(QFile::encodeName(settings.file()).constData(), &info) == 0 ? info.st_ino : 0;
    };

    // One undisturbed save gives the new file and when, after the close
    // request, Qt begins (its lock file and its new file appear beside the
    // old one) and ends (the new file has taken the old one's name).
    std::unique_ptr<PelmoraProgram> program = startProgram();
    QVERIFY(program);
    const ino_t oldInode = inode();
    QElapsedTimer sinceClose;
    sinceClose.start();
    program->sendSignal(SIGTERM);
    qint64 beginUs = -1, endUs = -1;
    while (endUs < 0 && sinceClose.elapsed() < 20000) {
        const qint64 nowUs = sinceClose.nsecsElapsed() / 1000;
        if (beginUs < 0 && folder.entryList(QDir::Files | QDir::Hidden).size() > 1)
            beginUs = nowUs;
        if (inode() != oldInode)
            endUs = nowUs;
    }
    QVERIFY(program->waitForEnd());
    QVERIFY(program->endedWithStatusZero());
    QVERIFY2(endUs >= 0, "the settings file was not written");
    beginUs = beginUs < 0 ? endUs : beginUs;
    const QByteArray newFile = readFile(settings.file());
    QVERIFY(newFile != oldFile);

    // Kills spread over the write and as long again before and after it.
    const qint64 spanUs = std::max<qint64>(endUs - beginUs, 1000);
    const qint64 firstUs = std::max<qint64>(beginUs - spanUs, 0);
    int oldAfterwards = 0, newAfterwards = 0, leftBeside = 0;
    for (int round = 0; round < killRounds; ++round) {
        for (const QString& name : folder.entryList(QDir::Files | QDir::Hidden))
            folder.remove(name);
        QVERIFY(writeFile(settings.file(), oldFile));
        program = startProgram();
        QVERIFY(program);
        const auto delay = std::chrono::microseconds(
            firstUs + QRandomGenerator::global()->bounded(endUs + spanUs - firstUs));
        program->sendSignal(SIGTERM);
        std::this_thread::sleep_for(delay);
        program->sendSignal(SIGKILL);
        QVERIFY(program->waitForEnd());
        const QByteArray file = readFile(settings.file());
        QVERIFY2(
            file == oldFile || file == newFile,
            qPrintable(QStringLiteral("round %1, killed %2 µs after the close request: a file of %3 bytes")
                           .arg(round)
                           .arg(delay.count())
                           .arg(file.size())));
        (file == oldFile ? oldAfterwards : newAfterwards) += 1;
        leftBeside += folder.entryList(QDir::Files | QDir::Hidden).size() > 1;
    }
    qInfo(
        "%d kills from %lld to %lld µs after the close request, the write from %lld to %lld µs: "
        "%d left the old file, %d the new, %d something beside it",
        killRounds, firstUs, endUs + spanUs, beginUs, endUs, oldAfterwards, newAfterwards, leftBeside);

    // What a kill left beside the file keeps no later save from being made.
    program = startProgram();
    QVERIFY(program);
    program->sendSignal(SIGTERM);
    QVERIFY(program->waitForEnd());
    QVERIFY2(program->endedWithStatusZero(), qPrintable(program->howItEnded() + QStringLiteral("; it printed:\n") +
                                                        program->standardError()));
    QCOMPARE(readFile(settings.file()), newFile);
}

QTEST_MAIN(SettingsFaultsTest)
#include "tst_settings_faults.moc"
