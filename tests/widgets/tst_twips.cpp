// The twips layout: designed geometry scaled from the 96 DPI of the window
// descriptions to the screen's logical DPI.

#include "widgets/twips.h"

#include <QDialog>
#include <QGroupBox>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QtTest>

class TwipsTest : public QObject {
    Q_OBJECT

  private slots:
    void twipsToPixels_data();
    void twipsToPixels();
    void scaleDesignedLayout_data();
    void scaleDesignedLayout();
    void containerWithALayoutIsLeftAlone();
};

void TwipsTest::twipsToPixels_data() {
    QTest::addColumn<double>("dpi");
    QTest::addColumn<QRect>("twips");
    QTest::addColumn<QRect>("pixels");
    QTest::newRow("96 DPI: 15 twips to the pixel")
        << 96.0 << QRect(1800, 2685, 11985, 4500) << QRect(120, 179, 799, 300);
    QTest::newRow("144 DPI: 10 twips to the pixel")
        << 144.0 << QRect(1800, 2685, 11985, 4500) << QRect(180, 269, 1199, 450);
    // Each measure is rounded on its own, halves away from zero, so a
    // rectangle's right edge may move a pixel from its left edge's.
    QTest::newRow("120 DPI: halves round up") << 120.0 << QRect(6, 18, 30, 42) << QRect(1, 2, 3, 4);
}

void TwipsTest::twipsToPixels() {
    QFETCH(double, dpi);
    QFETCH(QRect, twips);
    QFETCH(QRect, pixels);
    QCOMPARE(::twipsToPixels(twips, dpi), pixels);
    QCOMPARE(::twipsToPixels(twips.width(), dpi), pixels.width());
}

void TwipsTest::scaleDesignedLayout_data() {
    QTest::addColumn<double>("dpi");
    QTest::addColumn<QRect>("box");
    QTest::addColumn<QRect>("frame");
    QTest::addColumn<QRect>("inFrame");
    const QRect box(10, 20, 101, 21);
    const QRect frame(5, 50, 200, 100);
    const QRect inFrame(7, 9, 31, 15);
    QTest::newRow("at the design's 96 DPI nothing moves") << 96.0 << box << frame << inFrame;
    QTest::newRow("at 144 DPI everything on the surface grows by half")
        << 144.0 << QRect(15, 30, 152, 32) << QRect(8, 75, 300, 150) << inFrame;
}

void TwipsTest::scaleDesignedLayout() {
    // Guards against a scaled container scaling the controls inside its own
    // controls too: a frame's contents are scaled when the frame is, once.
    QFETCH(double, dpi);
    QFETCH(QRect, box);
    QFETCH(QRect, frame);
    QFETCH(QRect, inFrame);
    QWidget surface;
    auto* boxOnSurface = new QLineEdit(&surface);
    boxOnSurface->setGeometry(10, 20, 101, 21);
    auto* frameOnSurface = new QGroupBox(&surface);
    frameOnSurface->setGeometry(5, 50, 200, 100);
    auto* boxInFrame = new QLineEdit(frameOnSurface);
    boxInFrame->setGeometry(7, 9, 31, 15);
    // A window owned by the surface is placed on the screen, not on it.
    QDialog owned(&surface);
    owned.setGeometry(40, 40, 60, 60);

    ::scaleDesignedLayout(&surface, dpi);
    QCOMPARE(boxOnSurface->geometry(), box);
    QCOMPARE(frameOnSurface->geometry(), frame);
    QCOMPARE(boxInFrame->geometry(), inFrame);
    QCOMPARE(owned.geometry(), QRect(40, 40, 60, 60));
}

void TwipsTest::containerWithALayoutIsLeftAlone() {
    // A container whose layout places its children sizes them itself.
    QWidget surface;
    auto* layout = new QVBoxLayout(&surface);
    auto* box = new QLineEdit(&surface);
    layout->addWidget(box);
    box->setGeometry(10, 20, 101, 21);
    ::scaleDesignedLayout(&surface, 144.0);
    QCOMPARE(box->geometry(), QRect(10, 20, 101, 21));
}

QTEST_MAIN(TwipsTest)
#include "tst_twips.moc"
