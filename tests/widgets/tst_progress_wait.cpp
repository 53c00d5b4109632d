/*
 * Runs waitShowingProgress with slow, instant and failing work. The slow case reads the visible
 * progress dialog from a timer that fires while the call still waits, and counts the beats of
 * another timer to show that events are handled meanwhile. The slow and failing cases then look
 * for a dialog left behind.
 */
#include "widgets/progress_wait.h"

#include <QApplication>
#include <QProgressDialog>
#include <QTimer>
#include <QWidget>
#include <QtTest>
#include <stdexcept>
#include <thread>

namespace {

// A dialog that exists but is hidden does not count; nullptr means none is on screen.
QProgressDialog* shownProgress() {
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QProgressDialog*>(top); dialog && dialog->isVisible())
            return dialog;
    return nullptr;
}

} // namespace

class ProgressWaitTest : public QObject {
    Q_OBJECT

  private slots:
    void longWorkShowsHowFarItIsAndTheWindowGoesOn();
    void quickWorkShowsNothing();
    void whatTheWorkThrowsReachesTheCaller();
};

void ProgressWaitTest::longWorkShowsHowFarItIsAndTheWindowGoesOn() {
    // Guards against a merge of seconds that freezes the window without a word.
    QWidget owner;
    owner.setWindowTitle(QStringLiteral("Game Cheats"));
    owner.show();
    int ticks = 0;
    QTimer beat;
    connect(&beat, &QTimer::timeout, [&] { ++ticks; });
    beat.start(10);
    int seenValue = -1;
    QString seenTitle;
    // This must fire while the work still runs: its hundred sleeps of 8 ms take at least 800 ms,
    // so progressShownAfter plus 300 ms has to stay below that.
    QTimer::singleShot(progressShownAfter + std::chrono::milliseconds(300), [&] {
        if (QProgressDialog* shown = shownProgress()) {
            seenValue = shown->value();
            seenTitle = shown->windowTitle();
        }
    });
    const int result =
        waitShowingProgress(&owner, QStringLiteral("Merging..."), [](const ProgressReport& report) {
            for (int i = 1; i <= 100; ++i) {
                report(std::uint64_t(i), 100);
                std::this_thread::sleep_for(std::chrono::milliseconds(8));
            }
            return 42;
        });
    QCOMPARE(result, 42);
    // The initial -1 fails here too, when the timer found no dialog.
    QVERIFY2(seenValue > 0 && seenValue < 1000, qPrintable(QString::number(seenValue)));
    QCOMPARE(seenTitle, QStringLiteral("Game Cheats"));
    QVERIFY2(ticks > 20, qPrintable(QString::number(ticks))); // the event loop went on
    QVERIFY(!shownProgress());
}

void ProgressWaitTest::quickWorkShowsNothing() {
    bool shown = false;
    QTimer::singleShot(0, [&] { shown = shownProgress() != nullptr; });
    const QString result =
        waitShowingProgress(nullptr, QStringLiteral("Merging..."),
                            [](const ProgressReport&) { return QString("done"); });
    QCOMPARE(result, QStringLiteral("done"));
    QVERIFY(!shown);
}

void ProgressWaitTest::whatTheWorkThrowsReachesTheCaller() {
    QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                             waitShowingProgress(nullptr, QString(), [](const ProgressReport&) {
                                 // Sleeping for twice the delay puts the throw after the dialog is
                                 // due, so the last check covers its removal on failure.
                                 std::this_thread::sleep_for(progressShownAfter * 2);
                                 throw std::runtime_error("the disk is full");
                                 // Never reached; it makes the lambda return int, where the throw
                                 // alone would leave void.
                                 return 0;
                             }));
    QVERIFY(!shownProgress());
}

QTEST_MAIN(ProgressWaitTest)
#include "tst_progress_wait.moc"
