// The windows' pictures, made from their XPM data without Qt's image reader.
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QTest>
#include "notify/Form2.h"
#include "settings/Form1.h"
#include "toolkit/internal/XpmPictures.h"

namespace {

// The image-format plugins mapped into this process.
QStringList imagePluginsLoaded() {
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return {QStringLiteral("/proc/self/maps unreadable")};
    QStringList plugins;
    for (const QByteArray& line : maps.readAll().split('\n'))
        if (line.contains("/imageformats/"))
            plugins.append(QString::fromLocal8Bit(line.split(' ').last()));
    return plugins;
}

}  // namespace

class PicturesTest : public QObject {
    Q_OBJECT

private slots:
    // First, before anything here reads an image through Qt's image reader.
    void windowsLoadNoImagePlugin() {
        Form1 form;
        form.show();
        form.notice().show();
        QCoreApplication::processEvents();
        QCOMPARE(imagePluginsLoaded(), QStringList());
    }

    void pictureLooksAsQtReadsTheFile_data() {
        QTest::addColumn<QString>("path");
        QDirIterator pictures(QStringLiteral(":/pictures"), {QStringLiteral("*.xpm")}, QDir::Files,
                              QDirIterator::Subdirectories);
        while (pictures.hasNext()) {
            const QString path = pictures.next();
            QTest::newRow(qPrintable(path)) << path;
        }
    }
    void pictureLooksAsQtReadsTheFile() {
        QFETCH(QString, path);
        const QImage read(path, "XPM");
        QVERIFY(!read.isNull());
        const QImage made = toolkit::internal::pictureFromXpm(path).toImage();
        QCOMPARE(made.size(), read.size());
        QCOMPARE(made.convertToFormat(QImage::Format_ARGB32), read.convertToFormat(QImage::Format_ARGB32));
    }

    void unreadableFileGivesNoPicture() {
        QVERIFY(toolkit::internal::pictureFromXpm(QStringLiteral(":/pictures/absent.xpm")).isNull());
    }
};

QTEST_MAIN(PicturesTest)
#include "tst_pictures.moc"
