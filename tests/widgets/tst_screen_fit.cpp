// A window's designed place, moved onto the screen by just as much as it
// reaches past an edge, its size kept.

#include "widgets/screen_fit.h"

#include <QtTest>

class ScreenFitTest : public QObject {
    Q_OBJECT

  private slots:
    void keptOnScreen_data();
    void keptOnScreen();
};

void ScreenFitTest::keptOnScreen_data() {
    QTest::addColumn<QRect>("wanted");
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QPoint>("placed");
    const QRect screen(0, 0, 1280, 1024);
    const QRect second(1280, 30, 1280, 994); // beside the first, below a panel
    QTest::newRow("fits: stays") << QRect(180, 223, 900, 499) << screen << QPoint(180, 223);
    // 81 + 1199 is exactly 1280, so the last pixel column is 1279, still inside.
    QTest::newRow("touching the right edge: stays")
        << QRect(81, 0, 1199, 10) << screen << QPoint(81, 0);
    // 180 + 1199 = 1379 reaches 99 past 1280, so x moves back by 99 to 81 and y stays.
    QTest::newRow("past the right edge") << QRect(180, 223, 1199, 499) << screen << QPoint(81, 223);
    QTest::newRow("past the bottom") << QRect(10, 900, 200, 300) << screen << QPoint(10, 724);
    QTest::newRow("past both") << QRect(1200, 1000, 200, 100) << screen << QPoint(1080, 924);
    QTest::newRow("left of the area") << QRect(180, 223, 400, 300) << second << QPoint(1280, 223);
    QTest::newRow("above the area") << QRect(1400, 0, 400, 300) << second << QPoint(1400, 30);
    // Pulling the right edge in would put x at 1280 - 1500 = -220; the left edge takes precedence,
    // so x is 0.
    QTest::newRow("wider than the area: its left edge on it")
        << QRect(300, 10, 1500, 100) << screen << QPoint(0, 10);
    // Likewise 1024 - 1200 = -176 gives way to the area's top, y 30.
    QTest::newRow("taller than the area: its top on it")
        << QRect(1500, 5, 100, 1200) << second << QPoint(1500, 30);
}

void ScreenFitTest::keptOnScreen() {
    QFETCH(QRect, wanted);
    QFETCH(QRect, available);
    QFETCH(QPoint, placed);
    // The leading :: reaches the free function, which this member of the same name would otherwise
    // hide.
    const QRect got = ::keptOnScreen(wanted, available);
    QCOMPARE(got.topLeft(), placed);
    QCOMPARE(got.size(), wanted.size());
}

QTEST_MAIN(ScreenFitTest)
#include "tst_screen_fit.moc"
