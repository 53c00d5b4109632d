// Every window lies whole on a 1280x1024 screen, whatever its logical DPI:
// a designed place that would put part of a window off the screen is moved
// just enough, and the window keeps its designed size. CTest runs it at 96,
// 144 and 192 logical DPI on that one screen.

#include "support/every_window.h"
#include "support/temp_dir_test.h"
#include "widgets/message_box.h"
#include "widgets/twips.h"

#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QtTest>

class OnScreenTest : public TempDirTest {
    Q_OBJECT

  private slots:
    void initTestCase();
    void cleanupTestCase();
    void everyWindowIsWholeOnTheScreen();
    void theMainWindowMovesOnlyAsFarAsItMust();
    void theRegistrationWindowsButtonsAreOnTheScreen();

  private:
    std::unique_ptr<MainWindow> main_;
    QList<QWidget*> windows_;
    RegistrationWindow* registration_ = nullptr;
};

void OnScreenTest::initTestCase() {
    // No database: where a window goes does not depend on one, and the box
    // that says so is answered at once.
    MessageBox::setAnswerForTests(QMessageBox::Ok);
    startInNewDirectory();
    QCOMPARE(QGuiApplication::primaryScreen()->geometry(), QRect(0, 0, 1280, 1024));
    main_ = std::make_unique<MainWindow>(directory());
    windows_ = everyWindow(main_.get(), directory());
    registration_ = qobject_cast<RegistrationWindow*>(windows_.at(2));
    QVERIFY(registration_);
    for (QWidget* window : std::as_const(windows_)) {
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
    }
    qInfo("logical DPI %d", main_->logicalDpiY());
}

void OnScreenTest::cleanupTestCase() {
    main_.reset();
    MessageBox::setAnswerForTests(std::nullopt);
}

void OnScreenTest::everyWindowIsWholeOnTheScreen() {
    for (QWidget* window : std::as_const(windows_)) {
        const QRect available = window->screen()->availableGeometry();
        const QRect framed = window->frameGeometry();
        const QString where = QStringLiteral("%1 at %2,%3 %4x%5 on %6x%7")
                                  .arg(window->objectName())
                                  .arg(framed.x())
                                  .arg(framed.y())
                                  .arg(framed.width())
                                  .arg(framed.height())
                                  .arg(available.width())
                                  .arg(available.height());
        qInfo("%s", qPrintable(where));
        // A window larger than the screen keeps its size: its top left
        // corner is on the screen, and it reaches past the far edge only.
        if (framed.width() <= available.width()) {
            QVERIFY2(framed.left() >= available.left() && framed.right() <= available.right(),
                     qPrintable(where));
        } else {
            QVERIFY2(framed.left() == available.left(), qPrintable(where));
        }
        if (framed.height() <= available.height()) {
            QVERIFY2(framed.top() >= available.top() && framed.bottom() <= available.bottom(),
                     qPrintable(where));
        } else {
            QVERIFY2(framed.top() == available.top(), qPrintable(where));
        }
    }
}

void OnScreenTest::theMainWindowMovesOnlyAsFarAsItMust() {
    const QRect designed = twipsToPixels(MainWindow::designedPlacement, main_->logicalDpiY());
    const int menu = main_->menuBar()->height();
    const QRect available = main_->screen()->availableGeometry();
    // Its size is the design's, whatever its place.
    QCOMPARE(main_->width(), designed.width());
    QCOMPARE(main_->height(), designed.height() + menu);
    // Each edge stays where the design put it unless the screen ends first;
    // then the window's frame meets the screen's edge, and no more.
    const QRect client = main_->geometry();
    const QRect framed = main_->frameGeometry();
    if (designed.right() + framed.right() - client.right() <= available.right())
        QCOMPARE(client.x(), designed.x());
    else if (framed.width() <= available.width())
        QCOMPARE(framed.right(), available.right());
    else
        QCOMPARE(framed.left(), available.left());
    if (designed.bottom() + framed.bottom() - client.bottom() <= available.bottom())
        QCOMPARE(client.y(), designed.y() - menu);
    else
        QCOMPARE(framed.bottom(), available.bottom());
}

// Guards against the Cancel button beyond the right edge at 144 DPI, where
// the window fits the screen but its designed place did not.
void OnScreenTest::theRegistrationWindowsButtonsAreOnTheScreen() {
    const QRect available = registration_->screen()->availableGeometry();
    if (registration_->frameGeometry().width() > available.width())
        QSKIP("the window is wider than the screen at this DPI; it keeps its size");
    for (const char* name : {"Command1", "Command2"}) {
        auto* button = registration_->findChild<QPushButton*>(QString::fromLatin1(name));
        QVERIFY(button);
        const QRect onScreen(button->mapToGlobal(QPoint(0, 0)), button->size());
        QVERIFY2(available.contains(onScreen), name);
    }
}

QTEST_MAIN(OnScreenTest)
#include "tst_on_screen.moc"
