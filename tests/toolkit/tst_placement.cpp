// A window's place on screens of every size: kept where it fits with its frame
// inside the available area, otherwise moved just enough, its size kept.
#include <QTest>
#include "toolkit/internal/Placement.h"

class PlacementTest : public QObject {
    Q_OBJECT

private slots:
    void placeInside_data();
    void placeInside();
};

void PlacementTest::placeInside_data() {
    QTest::addColumn<QRect>("client");
    QTest::addColumn<QMargins>("frame");
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QRect>("placed");

    // The settings window's client area and an openbox frame around it; the notice without one.
    const QRect settings(574, 609, 447, 94), notice(644, 710, 210, 29);
    const QMargins openbox(1, 20, 1, 1), none;
    QTest::newRow("settings, 1280x1024") << settings << openbox << QRect(0, 0, 1280, 1024) << settings;
    QTest::newRow("settings, 1024x768") << settings << openbox << QRect(0, 0, 1024, 768) << settings;
    QTest::newRow("settings, 1024x600") << settings << openbox << QRect(0, 0, 1024, 600)
                                        << QRect(574, 505, 447, 94);
    QTest::newRow("settings, 800x600") << settings << openbox << QRect(0, 0, 800, 600)
                                       << QRect(352, 505, 447, 94);
    // A panel of 32 pixels at the bottom.
    QTest::newRow("settings, 800x600 above a panel") << settings << openbox << QRect(0, 0, 800, 568)
                                                     << QRect(352, 473, 447, 94);
    QTest::newRow("notice, 1280x1024") << notice << none << QRect(0, 0, 1280, 1024) << notice;
    QTest::newRow("notice, 1024x768") << notice << none << QRect(0, 0, 1024, 768) << notice;
    QTest::newRow("notice, 1024x600") << notice << none << QRect(0, 0, 1024, 600) << QRect(644, 571, 210, 29);
    QTest::newRow("notice, 800x600") << notice << none << QRect(0, 0, 800, 600) << QRect(590, 571, 210, 29);
    // At scale 2 on 1280x1024 the screen has 640 x 512 of the windows' pixels.
    QTest::newRow("settings, scale 2") << settings << openbox << QRect(0, 0, 640, 512) << QRect(192, 417, 447, 94);
    QTest::newRow("notice, scale 2") << notice << none << QRect(0, 0, 640, 512) << QRect(430, 483, 210, 29);
    // Off to the top left, and a panel at the top.
    QTest::newRow("above and left") << QRect(-50, -30, 100, 50) << openbox << QRect(0, 0, 800, 600)
                                    << QRect(1, 20, 100, 50);
    QTest::newRow("under a top panel") << QRect(10, 10, 100, 50) << openbox << QRect(0, 24, 800, 576)
                                       << QRect(10, 44, 100, 50);
    // Larger than the area: its top-left corner stays inside.
    QTest::newRow("too large") << QRect(100, 100, 900, 700) << openbox << QRect(0, 0, 800, 600)
                               << QRect(1, 20, 900, 700);
}

void PlacementTest::placeInside() {
    QFETCH(QRect, client);
    QFETCH(QMargins, frame);
    QFETCH(QRect, available);
    QFETCH(QRect, placed);
    QCOMPARE(toolkit::internal::placeInside(client, frame, available), placed);
}

QTEST_MAIN(PlacementTest)
#include "tst_placement.moc"
