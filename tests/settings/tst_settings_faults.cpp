// The settings file when things go wrong: damaged or odd contents, a file that
// cannot be read, a folder that refuses writes, a full disk, and the program
// killed while it saves. The program always starts, keeps every setting it
// could read, reports a save it could not make, and leaves either the old file
// or the new one, never a mix.
#include <sys/mount.h>
#include <unistd.h>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QtTest>
#include <csignal>
#include <thread>

#include "settings/Form1.h"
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
    void unreadableFileStartsEmptyAndReportsTheSave();
    void refusedSaveKeepsTheOldFile_data();
    void refusedSaveKeepsTheOldFile();
    void killedWhileSavingLeavesTheOldFileOrTheNew();
};

void SettingsFaultsTest::damagedFileKeepsWhatItCouldRead_data() {
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QString>("server");  // key "19", what Text1 shows
    QTest::addColumn<QString>("mailer");  // key "13", what Text4 shows

    const QByteArray settings = "[setting]\n19=pop.example.jp\n21=taro\n";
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

// chmod 000 keeps nobody out who runs as root: a folder where the file belongs
// cannot be read by anyone.
void SettingsFaultsTest::unreadableFileStartsEmptyAndReportsTheSave() {
    StoredSettings settings;
    QVERIFY(QDir().mkpath(settings.file()));

    const Run run = startAndClose();
    QCOMPARE(run.fields, (QStringList{"", "", "", "", ""}));
    QCOMPARE(run.boxTitles, QStringList{saveErrorTitle});
    QVERIFY(QFileInfo(settings.file()).isDir());  // left as it was
}

void SettingsFaultsTest::refusedSaveKeepsTheOldFile_data() {
    QTest::addColumn<bool>("fullDisk");
    QTest::newRow("read-only folder") << false;
    QTest::newRow("full disk") << true;
}

void SettingsFaultsTest::refusedSaveKeepsTheOldFile() {
    QFETCH(bool, fullDisk);
    StoredSettings settings;
    const QString folder = QFileInfo(settings.file()).path();
    const SmallDisk disk(folder);
    if (!disk.reason().isEmpty())
        QSKIP(qPrintable(disk.reason()));
    const QByteArray old = "[setting]\n19=pop.example.jp\n21=taro\n";
    QVERIFY(writeFile(settings.file(), old));
    QVERIFY(fullDisk ? disk.fill() : disk.makeReadOnly());

    const Run run = startAndClose();
    QCOMPARE(run.fields.mid(0, 2), (QStringList{"pop.example.jp", "taro"}));
    QCOMPARE(run.boxTitles, QStringList{saveErrorTitle});
    QCOMPARE(readFile(settings.file()), old);
}

// The session's end makes the program save; a SIGKILL at a random moment after
// it may land before, during or after the write. Qt writes a new file beside
// the old one and renames it over it, so the file is always one or the other.
void SettingsFaultsTest::killedWhileSavingLeavesTheOldFileOrTheNew() {
    StoredSettings settings;
    // A large file takes long enough to write that kills land inside the write.
    const Keys old = {{"19", "pop.example.jp"}, {"13", QString(1 << 20, QLatin1Char('m'))}};
    QVERIFY(settings.write(old));
    const QByteArray oldFile = readFile(settings.file());

    // One undisturbed save gives the new file and how long saving and ending take.
    const auto startProgram = [] {
        auto program = std::make_unique<PelmoraProgram>();
        return QTest::qWaitFor([&] { return program->catches(SIGTERM); }, 20000) ? std::move(program)
                                                                                 : nullptr;
    };
    std::unique_ptr<PelmoraProgram> program = startProgram();
    QVERIFY(program);
    QElapsedTimer saving;
    saving.start();
    program->sendSignal(SIGTERM);
    QVERIFY(program->waitForEnd());
    const qint64 saveMicroseconds = saving.nsecsElapsed() / 1000;
    QVERIFY(program->endedWithStatusZero());
    const QByteArray newFile = readFile(settings.file());
    QVERIFY(newFile != oldFile);

    int oldAfterwards = 0, newAfterwards = 0;
    for (int round = 0; round < killRounds; ++round) {
        QVERIFY(writeFile(settings.file(), oldFile));
        program = startProgram();
        QVERIFY(program);
        const auto delay = std::chrono::microseconds(QRandomGenerator::global()->bounded(saveMicroseconds));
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
    }
    qInfo("%d rounds in %lld µs saves: %d left the old file, %d the new", killRounds, saveMicroseconds,
          oldAfterwards, newAfterwards);
}

QTEST_MAIN(SettingsFaultsTest)
#include "tst_settings_faults.moc"
