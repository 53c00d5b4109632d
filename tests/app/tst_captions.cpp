// Every caption of every window shows whole: labels, buttons, option
// buttons, check boxes, frames, the texts the program writes into its own
// boxes, and the menus. CTest runs it at 96, 120 and 144 logical DPI.

#include "app/main_window.h"
#include "editing/game_window.h"
#include "help/about_window.h"
#include "help/copyright_window.h"
#include "help/questions_window.h"
#include "help/wrapping_button.h"
#include "merging/merge_summary_window.h"
#include "registration/registration_window.h"
#include "support/every_window.h"
#include "support/window_test.h"
#include "widgets/message_box.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyleOptionButton>
#include <QtTest>

namespace {

// A caption that does not fit, described for the failure message.
struct Clipped {
    QString control;
    QString caption;
    QSize needed;
    QSize available;
};

QString describe(const QList<Clipped>& clipped) {
    QStringList lines;
    for (const Clipped& c : clipped)
        lines << QStringLiteral("%1 \"%2\": needs %3x%4, has %5x%6")
                     .arg(c.control, c.caption)
                     .arg(c.needed.width())
                     .arg(c.needed.height())
                     .arg(c.available.width())
                     .arg(c.available.height());
    return lines.join(QLatin1Char('\n'));
}

// The room a push button's style leaves for its caption.
QRect captionArea(const QPushButton* button) {
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    return button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
}

// What `widget` needs to show its caption whole, with its indicator and
// frame, against what it has; nothing for a control without a caption.
std::optional<Clipped> measure(QWidget* widget) {
    const QString name = widget->window()->objectName() + QLatin1Char('.') + widget->objectName();
    const QFontMetrics metrics = widget->fontMetrics();
    if (auto* wrapping = qobject_cast<WrappingButton*>(widget)) {
        // Its caption wraps: it has to fit the area in both directions, and
        // no word may be wider than the area.
        const QRect area = captionArea(wrapping);
        const QRect text =
            metrics.boundingRect(area, Qt::AlignCenter | Qt::TextWordWrap, wrapping->text());
        return Clipped{name, wrapping->text(), text.size(), area.size()};
    }
    if (auto* button = qobject_cast<QPushButton*>(widget)) {
        if (button->text().isEmpty())
            return std::nullopt;
        const QRect area = captionArea(button);
        return Clipped{name, button->text(),
                       QSize(metrics.horizontalAdvance(button->text()), metrics.height()),
                       area.size()};
    }
    if (qobject_cast<QCheckBox*>(widget) || qobject_cast<QRadioButton*>(widget)) {
        auto* box = static_cast<QAbstractButton*>(widget);
        // The size hint is the indicator, the gap and the caption.
        return Clipped{name, box->text(), QSize(box->sizeHint().width(), 0),
                       QSize(box->width(), 0)};
    }
    if (auto* frame = qobject_cast<QGroupBox*>(widget)) {
        // With no layout inside, the least size is the caption's and the
        // frame's.
        return Clipped{name, frame->title(), QSize(frame->minimumSizeHint().width(), 0),
                       QSize(frame->width(), 0)};
    }
    if (auto* label = qobject_cast<QLabel*>(widget)) {
        if (label->text().isEmpty() || !label->pixmap().isNull())
            return std::nullopt;
        return Clipped{name, label->text(), QSize(label->sizeHint().width(), 0),
                       QSize(label->width(), 0)};
    }
    return std::nullopt;
}

// A text box the program fills with its own text: the text, the margins
// QLineEdit keeps on either side (2 pixels), and the frame, if drawn.
Clipped measureFixedText(QLineEdit* box) {
    const QString name = box->window()->objectName() + QLatin1Char('.') + box->objectName();
    const int frame =
        box->hasFrame() ? box->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, box) : 0;
    const QMargins margins = box->textMargins();
    const int needed = box->fontMetrics().horizontalAdvance(box->text()) + 2 * 2 + 2 * frame +
                       margins.left() + margins.right();
    return Clipped{name, box->text(), QSize(needed, 0), QSize(box->width(), 0)};
}

bool fits(const Clipped& c) {
    return c.needed.width() <= c.available.width() && c.needed.height() <= c.available.height();
}

} // namespace

class CaptionsTest : public WindowTest {
    Q_OBJECT

  private slots:
    void initTestCase();
    void cleanupTestCase();
    void captionsShowWhole_data();
    void captionsShowWhole();
    void fixedTextsShowWhole_data();
    void fixedTextsShowWhole();
    void menusShowWhole();

  private:
    std::unique_ptr<MainWindow> main_;
    QList<QWidget*> windows_;
};

void CaptionsTest::initTestCase() {
    // No database: the windows' captions do not depend on one, and the box
    // that says so is answered at once.
    MessageBox::setAnswerForTests(QMessageBox::Ok);
    startInNewDirectory();
    main_ = std::make_unique<MainWindow>(directory());
    windows_ = everyWindow(main_.get(), directory());
    for (QWidget* window : std::as_const(windows_)) {
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
    }
    // Which fonts stood in, at which sizes, for the log.
    QStringList fonts;
    for (QWidget* window : std::as_const(windows_)) {
        QSet<QString> shown;
        for (QWidget* control : window->findChildren<QWidget*>())
            if (control->window() == window &&
                (measure(control) || qobject_cast<QLineEdit*>(control)))
                shown.insert(QStringLiteral("%1 %2pt")
                                 .arg(QFontInfo(control->font()).family())
                                 .arg(control->font().pointSizeF()));
        QStringList sorted(shown.cbegin(), shown.cend());
        sorted.sort();
        fonts << window->objectName() + QStringLiteral(": ") + sorted.join(QStringLiteral(", "));
    }
    qInfo("logical DPI %d; %s", main_->logicalDpiY(), qPrintable(fonts.join(QStringLiteral("; "))));
}

void CaptionsTest::cleanupTestCase() {
    main_.reset();
    MessageBox::setAnswerForTests(std::nullopt);
}

void CaptionsTest::captionsShowWhole_data() {
    QTest::addColumn<QWidget*>("window");
    for (QWidget* window : std::as_const(windows_))
        QTest::newRow(qPrintable(window->objectName())) << window;
}

void CaptionsTest::captionsShowWhole() {
    QFETCH(QWidget*, window);
    QList<Clipped> clipped;
    int measured = 0;
    for (QWidget* control : window->findChildren<QWidget*>()) {
        if (control->window() != window || !control->isVisibleTo(window))
            continue;
        const std::optional<Clipped> m = measure(control);
        if (!m)
            continue;
        ++measured;
        if (!fits(*m))
            clipped << *m;
    }
    QVERIFY2(measured > 0, "no caption found");
    QVERIFY2(clipped.isEmpty(), qPrintable(describe(clipped)));
}

void CaptionsTest::fixedTextsShowWhole_data() {
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("box");
    QTest::newRow("search hint") << "Form1"
                                 << "Text4";
    QTest::newRow("program name") << "Form2"
                                  << "Text4";
    QTest::newRow("what is new") << "Form2"
                                 << "Text5";
    QTest::newRow("contact address") << "Form2"
                                     << "Text7";
    QTest::newRow("version") << "Form2"
                             << "Text6";
    QTest::newRow("copyright") << "Form5"
                               << "Text1";
    QTest::newRow("pictures' copyright") << "Form5"
                                         << "Text2";
}

void CaptionsTest::fixedTextsShowWhole() {
    QFETCH(QString, window);
    QFETCH(QString, box);
    const auto found = std::find_if(windows_.cbegin(), windows_.cend(),
                                    [&](QWidget* w) { return w->objectName() == window; });
    QVERIFY(found != windows_.cend());
    auto* text = (*found)->findChild<QLineEdit*>(box);
    QVERIFY(text);
    QVERIFY(!text->text().isEmpty());
    const Clipped m = measureFixedText(text);
    QVERIFY2(fits(m), qPrintable(describe({m})));
}

void CaptionsTest::menusShowWhole() {
    QMenuBar* bar = main_->menuBar();
    const QRect screen = main_->screen()->availableGeometry();
    for (QAction* title : bar->actions()) {
        // A title that does not fit the bar would hide behind its extension
        // button.
        QVERIFY2(bar->rect().contains(bar->actionGeometry(title)), qPrintable(title->text()));
        QMenu* menu = title->menu();
        QVERIFY(menu);
        QVERIFY2(menu->sizeHint().width() <= screen.width(), qPrintable(title->text()));
        for (QAction* item : menu->actions()) {
            const int text = menu->fontMetrics().horizontalAdvance(item->text().remove(u'&'));
            QVERIFY2(menu->actionGeometry(item).width() > text, qPrintable(item->text()));
        }
    }
}

QTEST_MAIN(CaptionsTest)
#include "tst_captions.moc"
