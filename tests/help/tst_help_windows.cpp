#include "app/data_control.h"
#include "app/data_grid.h"
#include "app/grid_view.h"
#include "app/main_window.h"
#include "data/data_source.h"
#include "data/games_loader.h"
#include "help/about_window.h"
#include "help/copyright_window.h"
#include "help/questions_window.h"
#include "registration/registration_window.h"
#include "support/designed_layout.h"
#include "support/window_test.h"
#include "widgets/contact_address.h"
#include "widgets/message_box.h"
#include "widgets/pictures.h"
#include "widgets/twips.h"

#include <QAccessible>
#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>
#include <QtTest>
#include <cerrno>
#include <cstring>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

using fixture::Game;

namespace {

// The order matters: tests expect row 0 to be Doom when the main window opens, and row 2, Descent,
// after the last-record button.
const QList<Game> threeGames = {fixture::namedGame(QStringLiteral("Doom")),
                                fixture::namedGame(QStringLiteral("Quake")),
                                fixture::namedGame(QStringLiteral("Descent"))};

QRect twipsRect(int left, int top, int width, int height, double dpi) {
    return {twipsToPixels(left, dpi), twipsToPixels(top, dpi), twipsToPixels(width, dpi),
            twipsToPixels(height, dpi)};
}

// An object without an accessible interface gives an empty name, so the caller's comparison fails
// with a message instead of the test crashing on a null pointer.
QString accessibleName(QObject* object) {
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(object);
    return face ? face->text(QAccessible::Name) : QString();
}

// QIcon has no comparison of its own, so icons are compared as pixels. The fixed size and format
// matter because two QImages of different size or format are unequal even when they look the same.
QImage iconImage(const QIcon& icon) {
    return icon.pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32);
}

} // namespace

// Qt Test runs each private slot as a test, except the setup and teardown slots and those ending
// in _data, which supply the rows for the test of the same name. init() and cleanup() run around
// every row, not just around every function.
class HelpWindowsTest : public WindowTest {
    Q_OBJECT

  private slots:
    void initTestCase();
    void init();
    void cleanup();

    void aboutWindow();
    void layoutHoldsAtEveryDpi_data();
    void layoutHoldsAtEveryDpi();
    void aboutControls_data();
    void aboutControls();
    void aboutPointer();
    void copyrightInfoOpensOverAbout();
    void typedTextIsKeptAcrossShowings();
    void escAndEnterDoNothing_data();
    void escAndEnterDoNothing();
    void commonQuestionsWindow();
    void questionsAreAnswered_data();
    void questionsAreAnswered();
    void returnToMainWindowResetsTheRecord_data();
    void returnToMainWindowResetsTheRecord();
    void everyControlHasAnAccessibleName();
    void accessibleNamesOfBoxes_data();
    void accessibleNamesOfBoxes();
    void keyboardReachesEveryWindow();
    void readOnlyProgramDirectory();
    void underARealXServer();

  private:
    // The database is built before the main window opens on it. The caller owns the form, and the
    // Help windows opened from it are its children, so they are destroyed with it and pointers to
    // them must not outlive it.
    std::unique_ptr<MainWindow> openMain(const QList<Game>& games = threeGames) {
        build(games);
        return openMainWindow();
    }
    // Opens a Help menu window the way a user does, and waits for it.
    template <typename Window> Window* openFromMenu(MainWindow& form, const char* item) {
        // The search by type also finds a hidden window, which is how a second call can return the
        // window of the first.
        form.findChild<QAction*>(QLatin1String(item))->trigger();
        auto* window = form.findChild<Window*>();
        // QVERIFY contains a plain return, which does not compile in a function that returns a
        // value, so the checks sit in a void lambda. A failure is recorded there, but the function
        // still goes on and may return null; callers therefore check the result themselves.
        [&] {
            QVERIFY(window);
            QVERIFY(activeAgain(*window));
        }();
        return window;
    }
    CopyrightWindow* openCopyright(AboutWindow& about) {
        QTest::mouseClick(about.findChild<QPushButton*>(QStringLiteral("Command2")),
                          Qt::LeftButton);
        auto* copyright = about.findChild<CopyrightWindow*>();
        [&] {
            QVERIFY(copyright);
            QVERIFY(activeAgain(*copyright));
        }();
        return copyright;
    }
    static void click(QWidget& window, const char* button) {
        QTest::mouseClick(window.findChild<QPushButton*>(QLatin1String(button)), Qt::LeftButton);
    }
    static QLineEdit* box(QWidget& window, const char* name) {
        return window.findChild<QLineEdit*>(QLatin1String(name));
    }
    // Whether `window` has (again) the activation, the way the user sees it.
    // QWindow::isActive() would also count a window whose own window is
    // active, as the main window under the About window.
    static bool activeAgain(QWidget& window) {
        // The event loop runs until all three conditions hold or qWaitFor's default five seconds
        // are over, and then the result is false. The handle is tested first because it is null
        // until the widget has a native window, and a null focus window would otherwise compare
        // equal to it.
        return QTest::qWaitFor([&] {
            return window.windowHandle() &&
                   QGuiApplication::focusWindow() == window.windowHandle() &&
                   window.isActiveWindow();
        });
    }
};

// An empty function takes the place of the program's end for the whole run.
// readOnlyProgramDirectory() triggers Exit and goes on using the form afterwards, so Exit must not
// finish the process.
void HelpWindowsTest::initTestCase() {
    MainWindow::setProgramEndForTests([] {});
}

// Each row starts in its own directory, so a comment saved by one row is not seen by the next. The
// preset answer keeps a message box from waiting for a user who is not there.
void HelpWindowsTest::init() {
    startInNewDirectory();
    MessageBox::setAnswerForTests(QMessageBox::Ok);
}

// Takes the preset answer away again, even after a failed check, since Qt Test calls cleanup() in
// that case too.
void HelpWindowsTest::cleanup() {
    MessageBox::setAnswerForTests(std::nullopt);
}

void HelpWindowsTest::aboutWindow() {
    auto form = openMain();
    QVERIFY(form);
    // Ctrl+A from the search box.
    QTest::keyClick(form->findChild<QLineEdit*>(QStringLiteral("Text1")), Qt::Key_A,
                    Qt::ControlModifier);
    auto* about = form->findChild<AboutWindow*>();
    QVERIFY(about);
    QVERIFY(activeAgain(*about));
    QCOMPARE(about->windowTitle(), QStringLiteral("About ZENTORRA"));
    QCOMPARE(about->windowModality(), Qt::ApplicationModal);
    const double dpi = about->logicalDpiY();
    // Compares the place on the screen as well as the size, so a window manager or platform that
    // moves the window would fail this too.
    QCOMPARE(about->geometry(), twipsRect(4230, 4560, 7920, 2745, dpi));
    // Equal minimum and maximum sizes are what make the window impossible to resize.
    QCOMPARE(about->minimumSize(), about->maximumSize());
    const Qt::WindowFlags flags = about->windowFlags();
    // The masked value is zero only when both buttons are absent; either one alone would fail the
    // check.
    QVERIFY(!(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
    QCOMPARE(iconImage(about->windowIcon()), iconImage(form->windowIcon()));
    QCOMPARE(iconImage(about->windowIcon()), iconImage(ApplicationIcon()));

    // The main window takes no input meanwhile.
    QCOMPARE(QApplication::activeModalWidget(), about);
    QToolButton* next = form->findChild<DataControl*>()->nextButton();
    // The click goes to the main window's QWindow rather than to the button, so that it passes
    // through Qt's input handling, where a modal window blocks it. An event sent straight to the
    // button widget would go past that. The button's centre is mapped into the form because the
    // position is relative to the window.
    QTest::mouseClick(form->windowHandle(), Qt::LeftButton, {},
                      next->mapTo(form.get(), next->rect().center()));
    // Had the click got through, the next-record button would have moved from row 0 to row 1.
    QCOMPARE(form->dataSource().currentRow(), 0);

    // Created once: a second showing is the same window.
    click(*about, "Command1");
    QVERIFY(!about->isVisible());
    QVERIFY(activeAgain(*form));
    // Comparing the pointer and then counting the children covers both ways this can break: a new
    // window replacing the old one, and a second one left beside it.
    QCOMPARE(openFromMenu<AboutWindow>(*form, "About"), about);
    QCOMPARE(form->findChildren<AboutWindow*>().size(), 1);
}

void HelpWindowsTest::layoutHoldsAtEveryDpi_data() {
    QTest::addColumn<QString>("window");
    QTest::newRow("About") << "Form2";
    QTest::newRow("Copyright Info") << "Form5";
    QTest::newRow("Common Questions") << "Form4";
}

void HelpWindowsTest::layoutHoldsAtEveryDpi() {
    // Guards against a window that cuts off or covers a caption, or loses
    // its proportions, on a screen denser than the design's.
    QFETCH(QString, window);
    // The return type is written out because the three branches return pointers to different
    // classes, from which a lambda cannot deduce one type. Each call makes a new window under the
    // given owner, and a name other than Form2 or Form5 ends in the Common Questions window.
    const layout::Checked checked = layout::checkAtEveryDpi([&](QWidget* owner) -> QWidget* {
        if (window == QLatin1String("Form2"))
            return new AboutWindow(owner);
        if (window == QLatin1String("Form5"))
            return new CopyrightWindow(owner);
        return new QuestionsWindow(owner);
    });
    // All faults are joined into one message, so a single run lists every one that was found and
    // not just the first.
    QVERIFY2(checked.faults.isEmpty(), qPrintable(checked.faults.join(u'\n')));
}

// The row's name is also the object name that the test looks up, so it cannot be reworded freely.
// The text is compared for line edits and buttons, and the locked flag for line edits alone.
void HelpWindowsTest::aboutControls_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("locked");
    auto row = [](const char* name, const QString& text, bool locked) {
        QTest::newRow(name) << text << locked;
    };
    row("Image1", {}, true);
    row("Text4", "Zentorra", true);
    row("Text5", "New Help file. Larger Database", false);
    // The expected text is put together from ContactAddress(), so a change of the address does not
    // have to be repeated here.
    row("Text7", "E-Mail Me With Suggestions At: " + ContactAddress(), false);
    row("Text6", "Version 3.4", false);
    row("Command1", "OK", false);
    row("Command2", "Copyright Info", false);
}

void HelpWindowsTest::aboutControls() {
    QFETCH(QString, text);
    QFETCH(bool, locked);
    // The window is created without an owner and never shown; the properties checked below can be
    // read without that.
    AboutWindow about;
    auto* control = about.findChild<QWidget*>(QLatin1String(QTest::currentDataTag()));
    QVERIFY(control);
    // The kind of control decides what is checked: line edits first, then buttons, and whatever is
    // left must be a label with a picture.
    if (auto* line = qobject_cast<QLineEdit*>(control)) {
        QCOMPARE(line->text(), text);
        QCOMPARE(line->isReadOnly(), locked);
        QVERIFY(!line->hasFrame());
        QCOMPARE(line->palette().color(QPalette::Base), QColor(192, 192, 192));
    } else if (auto* button = qobject_cast<QPushButton*>(control)) {
        QCOMPARE(button->text(), text);
        // In a QDialog, a default or auto-default button is pressed by Enter even when the focus
        // is elsewhere. Both properties are checked because each can cause that;
        // escAndEnterDoNothing() tests the resulting behaviour.
        QVERIFY(!button->isDefault());
        QVERIFY(!button->autoDefault());
    } else {
        auto* picture = qobject_cast<QLabel*>(control);
        QVERIFY(picture);
        QCOMPARE(picture->pixmap().size(), QSize(125, 122));
    }
    if (QByteArray(QTest::currentDataTag()) == "Text4") {
        // font() gives the family that was asked for, while QFontInfo gives the one found on this
        // machine. Both are checked because the request can be right and the replacement still be
        // a sans-serif font.
        QCOMPARE(control->font().family(), QStringLiteral("Times New Roman"));
        QCOMPARE(control->font().pointSizeF(), 36.0);
        // A Times metric twin is what the screen shows.
        QVERIFY(QFontInfo(control->font()).family().contains(QLatin1String("Serif")) ||
                QFontInfo(control->font()).family().contains(QLatin1String("Times")));
    }
}

void HelpWindowsTest::aboutPointer() {
    AboutWindow about;
    QCOMPARE(about.cursor().shape(), Qt::BitmapCursor);
    // The images are compared because the shape only says that some bitmap is used, not which one.
    QCOMPARE(about.cursor().pixmap().toImage(), AboutPointer().pixmap().toImage());
    QCOMPARE(about.cursor().hotSpot(), QPoint(1, 1));
    // Over the picture (part of the surface) the window's own pointer; over
    // the buttons the ordinary arrow.
    QCOMPARE(about.findChild<QLabel*>(QStringLiteral("Image1"))->cursor().shape(),
             Qt::BitmapCursor);
    // A widget without a cursor of its own takes its parent's, so the buttons show the arrow only
    // if it is set on them explicitly.
    for (const char* name : {"Command1", "Command2"})
        QCOMPARE(about.findChild<QPushButton*>(QLatin1String(name))->cursor().shape(),
                 Qt::ArrowCursor);
}

void HelpWindowsTest::copyrightInfoOpensOverAbout() {
    auto form = openMain();
    auto* about = openFromMenu<AboutWindow>(*form, "About");
    QVERIFY(about);
    CopyrightWindow* copyright = openCopyright(*about);
    QVERIFY(copyright);
    QCOMPARE(copyright->windowTitle(), QStringLiteral("Copyright Info"));
    QCOMPARE(copyright->windowModality(), Qt::ApplicationModal);
    QCOMPARE(QApplication::activeModalWidget(), copyright);
    const double dpi = copyright->logicalDpiY();
    // The position is fixed as well, in screen coordinates: it is not worked out from where About
    // happens to be.
    QCOMPARE(copyright->geometry(), twipsRect(5745, 4875, 5070, 2160, dpi));
    QCOMPARE(copyright->minimumSize(), copyright->maximumSize());
    // An icon of its own, unlike the application's.
    QVERIFY(!copyright->windowIcon().isNull());
    QVERIFY(iconImage(copyright->windowIcon()) != iconImage(ApplicationIcon()));

    // The flag says whether the box is read-only. Text3 is the one a user can type into, which
    // typedTextIsKeptAcrossShowings() relies on.
    const QList<std::pair<const char*, bool>> boxes = {
        {"Text1", true},
        {"Text2", true},
        {"Text3", false},
    };
    for (const auto& [name, locked] : boxes) {
        QLineEdit* line = box(*copyright, name);
        QVERIFY(line);
        QCOMPARE(line->isReadOnly(), locked);
        QVERIFY(!line->hasFrame());
        QCOMPARE(line->palette().color(QPalette::Base), QColor(192, 192, 192));
        // The notice fits its box.
        QVERIFY(line->fontMetrics().horizontalAdvance(line->text()) < line->width());
    }
    QVERIFY(!box(*copyright, "Text1")->text().isEmpty());
    QVERIFY(!box(*copyright, "Text2")->text().isEmpty());
    auto* yea = copyright->findChild<QPushButton*>(QStringLiteral("Command1"));
    QCOMPARE(yea->text(), QStringLiteral("Yea, Yea, Whatever."));

    // Tab order: Text1, Text2, Text3, Command1.
    QStringList visited;
    box(*copyright, "Text1")->setFocus();
    // The name is noted before Tab is pressed, so the starting box is the first entry. The fourth
    // Tab is still sent, but where it leads is not looked at.
    for (int i = 0; i < 4; ++i) {
        visited << QApplication::focusWidget()->objectName();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    QCOMPARE(visited, QStringList({"Text1", "Text2", "Text3", "Command1"}));

    // "Yea, Yea, Whatever." goes back to About, which goes back to the main
    // window.
    QTest::mouseClick(yea, Qt::LeftButton);
    QVERIFY(!copyright->isVisible());
    QVERIFY(about->isVisible());
    QVERIFY(activeAgain(*about));
    // Closing the inner modal window must make About the modal one again, not release the main
    // window.
    QCOMPARE(QApplication::activeModalWidget(), about);
    QCOMPARE(about->findChildren<CopyrightWindow*>().size(), 1);
}

void HelpWindowsTest::typedTextIsKeptAcrossShowings() {
    auto form = openMain();
    auto* about = openFromMenu<AboutWindow>(*form, "About");
    QVERIFY(about);
    // These are the boxes of About that aboutControls_data() lists as not locked.
    const QList<const char*> editable = {"Text5", "Text6", "Text7"};
    for (const char* name : editable) {
        QLineEdit* line = box(*about, name);
        line->setFocus();
        // Selecting everything makes the typed words replace the designed text; otherwise they
        // would be mixed into it and the comparison after reopening would fail.
        line->selectAll();
        QTest::keyClicks(line, QStringLiteral("typed into ") + name);
    }
    CopyrightWindow* copyright = openCopyright(*about);
    QVERIFY(copyright);
    box(*copyright, "Text3")->setFocus();
    // Nothing is selected first here, so the later comparison with just this note also requires
    // that the box was empty to begin with.
    QTest::keyClicks(box(*copyright, "Text3"), QStringLiteral("my own note"));
    click(*copyright, "Command1");
    click(*about, "Command1");
    QVERIFY(activeAgain(*form));

    // Both windows were hidden by their buttons. The text can only still be there if showing a
    // window again does not refill its boxes.
    about = openFromMenu<AboutWindow>(*form, "About");
    for (const char* name : editable)
        QCOMPARE(box(*about, name)->text(), QStringLiteral("typed into ") + name);
    copyright = openCopyright(*about);
    QCOMPARE(box(*copyright, "Text3")->text(), QStringLiteral("my own note"));

    // The title bar's close box hides too, and keeps the text.
    copyright->close();
    QVERIFY(!copyright->isVisible());
    about->close();
    QVERIFY(activeAgain(*form));
    about = openFromMenu<AboutWindow>(*form, "About");
    QCOMPARE(box(*about, "Text5")->text(), QStringLiteral("typed into Text5"));
    // The same pointer after close() shows that the window was hidden and not deleted. A window
    // that deletes itself on closing would lose the note and leave the pointer dangling.
    QCOMPARE(openCopyright(*about), copyright);
    QCOMPARE(box(*copyright, "Text3")->text(), QStringLiteral("my own note"));
}

void HelpWindowsTest::escAndEnterDoNothing_data() {
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("focus");
    // Each pair is a window and the control that has the focus when the keys arrive. Buttons and
    // text boxes are both included, since they treat Enter differently.
    const std::pair<const char*, const char*> cases[] = {
        {"Form2", "Command1"}, {"Form2", "Command2"}, {"Form2", "Text5"},    {"Form5", "Command1"},
        {"Form5", "Text3"},    {"Form4", "Command1"}, {"Form4", "Command6"},
    };
    for (const auto& [window, focus] : cases)
        QTest::addRow("%s.%s", window, focus) << window << focus;
}

void HelpWindowsTest::escAndEnterDoNothing() {
    QFETCH(QString, window);
    QFETCH(QString, focus);
    auto form = openMain();
    QWidget* shown = nullptr;
    if (window == QLatin1String("Form4")) {
        shown = openFromMenu<QuestionsWindow>(*form, "Welcome");
    } else {
        auto* about = openFromMenu<AboutWindow>(*form, "About");
        QVERIFY(about);
        // The cast gives the two branches a common type: pointers to two sibling window classes
        // cannot be mixed in one conditional expression.
        shown =
            window == QLatin1String("Form5") ? static_cast<QWidget*>(openCopyright(*about)) : about;
    }
    QVERIFY(shown);
    QWidget* target = shown->findChild<QWidget*>(focus);
    target->setFocus();
    // Despite its name, this counts all top-level widgets, hidden ones included. A window that a
    // key merely creates would therefore change the number too.
    const qsizetype modalsBefore = QApplication::topLevelWidgets().size();
    // Return is the key of the main block and Enter that of the number pad. Qt reports them as
    // different keys, so a handler may catch one and miss the other.
    for (const Qt::Key key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter}) {
        QTest::keyClick(target, key);
        QVERIFY2(shown->isVisible(), qPrintable(QTest::toString(key)));
        QCOMPARE(QApplication::activeModalWidget(), shown);
        QCOMPARE(QApplication::topLevelWidgets().size(), modalsBefore);
    }
    // No question was answered and no window was opened or closed.
    QCOMPARE(MessageBox::takeAnsweredForTests().size(), 0);
    // Space still presses the focused button: the keyboard works as usual.
    if (focus == QLatin1String("Command1") && window == QLatin1String("Form4")) {
        // Limited to the first question, where the effect of a press can be counted: exactly one
        // answered message box. The same press on the other buttons could close the window or open
        // another one.
        QTest::keyClick(target, Qt::Key_Space);
        QCOMPARE(MessageBox::takeAnsweredForTests().size(), 1);
    }
}

void HelpWindowsTest::commonQuestionsWindow() {
    auto form = openMain();
    auto* questions = openFromMenu<QuestionsWindow>(*form, "Welcome");
    QVERIFY(questions);
    QCOMPARE(questions->windowTitle(), QStringLiteral("Common Questions"));
    QCOMPARE(questions->windowModality(), Qt::ApplicationModal);
    const double dpi = questions->logicalDpiY();
    QCOMPARE(questions->geometry(), twipsRect(60, 3540, 2895, 4515, dpi));
    QVERIFY(questions->minimumSize() != questions->maximumSize());
    QVERIFY(questions->windowFlags() & Qt::WindowMinMaxButtonsHint);
    QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("Command1"));

    // From the top down, as a user reads them.
    const QList<std::pair<const char*, const char*>> buttons = {
        {"Command1", "Whats the Reristration For?"},
        {"Command2", "The first 3 lines of the print out aren't even with the rest."},
        {"Command4", "I Don't See Any Cheat Codes."},
        {"Command5", "How Can I Get Upgrades?"},
        {"Command3", "This Program Sucks!!!"},
        {"Command6", "Thats Enough."},
    };
    // Collects the buttons' rectangles in the order of the list above. If a button is missing it
    // stops and returns a shorter list, so the comparison of sizes fails before anything is
    // indexed.
    auto places = [&] {
        QList<QRect> found;
        for (const auto& [name, caption] : buttons) {
            auto* button = questions->findChild<QPushButton*>(QLatin1String(name));
            if (!button)
                return found;
            found << button->geometry();
        }
        return found;
    };
    const QList<QRect> placed = places();
    QCOMPARE(placed.size(), buttons.size());
    for (qsizetype i = 0; i < buttons.size(); ++i) {
        const auto& [name, caption] = buttons[i];
        auto* button = questions->findChild<QPushButton*>(QLatin1String(name));
        QCOMPARE(button->text(), QString::fromUtf8(caption));
        QVERIFY(!button->autoDefault());
        // The caption, wrapped, fits inside the button.
        const QRect inside = button->rect().adjusted(2, 2, -2, -2);
        // boundingRect() wraps the text at the given width but returns a larger rectangle when the
        // text does not fit, so contains() turns false for a caption that is too long or too tall.
        // The two pixels taken off each side leave room for the button's edge.
        const QRect needed = button->fontMetrics().boundingRect(
            inside, Qt::AlignCenter | Qt::TextWordWrap, button->text());
        QVERIFY2(inside.contains(needed), name);
        // QRect's bottom() is the last row inside it, so buttons may touch but not overlap: one
        // with top 0 and height 30 has bottom 29, and the next may start at 30.
        if (i > 0)
            QVERIFY2(placed[i].top() > placed[i - 1].bottom(), name);
    }
    // Resizing leaves the buttons at their places.
    questions->resize(questions->width() + 100, questions->height() + 80);
    QCOMPARE(places(), placed);

    // The window as it looks, for people to see: it stays in the build tree.
    QVERIFY(questions->grab().save(QStringLiteral("common_questions.png")));

    // Tab order follows the control numbers, not the screen.
    QStringList visited;
    // Seven steps for six buttons: the last one shows that Tab goes from Command6 round to
    // Command1.
    for (int i = 0; i < 7; ++i) {
        visited << QApplication::focusWidget()->objectName();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    QCOMPARE(visited, QStringList({"Command1", "Command2", "Command3", "Command4", "Command5",
                                   "Command6", "Command1"}));

    // "Thats Enough." hides it; the next opening starts at the first question.
    questions->findChild<QPushButton*>(QStringLiteral("Command5"))->setFocus();
    click(*questions, "Command6");
    QVERIFY(!questions->isVisible());
    QVERIFY(activeAgain(*form));
    QCOMPARE(openFromMenu<QuestionsWindow>(*form, "Welcome"), questions);
    QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("Command1"));
}

// The strings are compared exactly with what the window shows, odd spelling and spacing included,
// so correcting them here alone makes the test fail. The icon is passed as an int, and the test
// converts the shown icon in the same way.
void HelpWindowsTest::questionsAreAnswered_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<int>("icon");
    QTest::addColumn<QString>("title");
    const int information = QMessageBox::Information;
    QTest::newRow("Whats the Reristration For?")
        << "Command1"
        << QStringList{"When you fill out the form and E-mail me the",
                       "Created file ,Regester.rg, to me you will get Upgrades.",
                       "There will probily be intergrated E-mail in later Versions."}
        << information << "Please Regester!";
    QTest::newRow("The first 3 lines of the print out")
        << "Command2"
        << QStringList{"That one has stumped me to,", "It Will Be Fixed in Later Versions."}
        << information << "Got Me.";
    QTest::newRow("I Don't See Any Cheat Codes.")
        << "Command4" << QStringList{"Is the database , Cheats.mdb, in the program Directory?"}
        << information << "Try This.";
    QTest::newRow("How Can I Get Upgrades?")
        << "Command5"
        << QStringList{"You can get upgrades by filling out the regesteration",
                       "and E-mail me the created file Regester.rg."}
        << information << "Do This.";
    QTest::newRow("This Program Sucks!!!")
        << "Command3" << QStringList{"So Sue Me!!!"} << int(QMessageBox::Critical) << "PHHHHTTTTT";
}

void HelpWindowsTest::questionsAreAnswered() {
    QFETCH(QString, button);
    QFETCH(QStringList, lines);
    QFETCH(int, icon);
    QFETCH(QString, title);
    auto form = openMain();
    auto* questions = openFromMenu<QuestionsWindow>(*form, "Welcome");
    QVERIFY(questions);
    // Asked any number of times; the window stays.
    for (int asked = 0; asked < 2; ++asked) {
        click(*questions, qPrintable(button));
        const QList<MessageBox::Shown> shown = MessageBox::takeAnsweredForTests();
        // Taking the record also empties it, so each round counts only its own click. A second box
        // in either round, or none, fails here.
        QCOMPARE(shown.size(), 1);
        QCOMPARE(int(shown[0].icon), icon);
        QCOMPARE(shown[0].title, title);
        QCOMPARE(shown[0].lines, lines);
        // The lines are joined by a carriage return, not a line feed: the answer of Command2 is
        // "That one has stumped me to,", then \r, then its second line.
        QCOMPARE(shown[0].text, lines.join(QLatin1Char('\r')));
        QVERIFY(questions->isVisible());
    }
    // Answering leaves the record alone: the box is not a window of its own.
    QCOMPARE(form->dataSource().currentRow(), 0);
}

void HelpWindowsTest::returnToMainWindowResetsTheRecord_data() {
    QTest::addColumn<QString>("route");
    QTest::newRow("About, OK") << "about";
    QTest::newRow("About, Copyright Info, Yea, OK") << "copyright";
    QTest::newRow("Common Questions, a question, Thats Enough.") << "questions";
}

void HelpWindowsTest::returnToMainWindowResetsTheRecord() {
    // Guards against a Help window that leaves the main window on a stale
    // record, or loses a comment typed before it was opened.
    QFETCH(QString, route);
    auto form = openMain();
    // Row 0 is where a refresh ends up, so the test first moves away from it; otherwise the reset
    // could not be told from no change.
    form->findChild<DataControl*>()->lastButton()->click();
    QCOMPARE(form->dataSource().currentRow(), 2);
    QLineEdit* text5 = box(*form, "Text5");
    text5->setFocus();
    text5->selectAll();
    QTest::keyClicks(text5, QStringLiteral("Typed before ") + route);
    // The spy is made after the move to the last record and the typing, so signals from those
    // steps are not counted.
    QSignalSpy refreshes(&form->dataSource(), &DataSource::recordSetChanged);

    if (route == QLatin1String("questions")) {
        auto* questions = openFromMenu<QuestionsWindow>(*form, "Welcome");
        QVERIFY(questions);
        click(*questions, "Command3");
        QCOMPARE(MessageBox::takeAnsweredForTests().size(), 1);
        // Answering a question gives the activation back to the Common Questions window, not to
        // the main window, so no refresh may have happened yet.
        QCOMPARE(refreshes.size(), 0);
        click(*questions, "Command6");
    } else {
        auto* about = openFromMenu<AboutWindow>(*form, "About");
        QVERIFY(about);
        if (route == QLatin1String("copyright")) {
            CopyrightWindow* copyright = openCopyright(*about);
            QVERIFY(copyright);
            click(*copyright, "Command1");
            QVERIFY(activeAgain(*about));
            // Back on About: the main window is not active yet.
            QCOMPARE(refreshes.size(), 0);
        }
        click(*about, "Command1");
    }
    QVERIFY(activeAgain(*form));
    // The refresh follows the activation and may come in a later turn of the event loop, hence the
    // wait.
    QTRY_COMPARE(refreshes.size(), 1);
    QCOMPARE(form->dataSource().currentRow(), 0);
    QCOMPARE(box(*form, "Text2_0")->text(), QStringLiteral("Doom"));
    // The data source, the text boxes and the grid are checked separately, because one of them
    // could stay on the old record while the others move.
    QCOMPARE(form->findChild<DataGrid*>()->view()->currentIndex().row(), 0);
    // The database is read again from disk, so the comment is seen as saved and not as the form
    // still holds it. Row 2 is the record that was current during the typing, although the form is
    // back on row 0 by now.
    const RecordSet saved = loadRecordSet(toFilesystemPath(mdbPath()), QStringLiteral("Games"));
    QCOMPARE(saved.text(2, GameField::Comments), QStringLiteral("Typed before ") + route);
    QCOMPARE(MessageBox::takeAnsweredForTests().size(), 0);
}

void HelpWindowsTest::everyControlHasAnAccessibleName() {
    auto form = openMain();
    auto* about = openFromMenu<AboutWindow>(*form, "About");
    QVERIFY(about);
    openCopyright(*about);
    // These two windows are only constructed, not shown; they belong to the form, so the search
    // below finds them and they are deleted with it.
    auto* questions = new QuestionsWindow(form.get());
    new RegistrationWindow(directory(), form.get());
    // Every window of the program.
    QList<QWidget*> windows = {form.get()};
    for (QWidget* top : form->findChildren<QWidget*>())
        if (top->isWindow() && !qobject_cast<QMenu*>(top))
            windows << top;
    QVERIFY(windows.contains(questions));
    QCOMPARE(windows.size(), 5);

    int checked = 0;
    for (QWidget* window : std::as_const(windows)) {
        for (QWidget* control : window->findChildren<QWidget*>()) {
            // Children of a window include the controls of windows that belong to it: those of
            // About also turn up under the main window. Skipping them here has each control
            // checked once, under its own window.
            if (control->window() != window)
                continue;
            const bool isControl =
                qobject_cast<QLineEdit*>(control) || qobject_cast<QAbstractButton*>(control) ||
                qobject_cast<QLabel*>(control) || qobject_cast<QGroupBox*>(control) ||
                qobject_cast<GridView*>(control) || qobject_cast<DataGrid*>(control) ||
                qobject_cast<DataControl*>(control);
            // Parts that Qt's own controls make for themselves (the grid's
            // corner button, a header's labels) are not the program's.
            if (!isControl || control->objectName().isEmpty() ||
                control->objectName().startsWith(QLatin1String("qt_")))
                continue;
            const QString name = accessibleName(control);
            // The message names the window and the control, for example Form2.Text7, since the
            // loop itself does not show where it stopped.
            QVERIFY2(!name.isEmpty(),
                     qPrintable(window->objectName() + QLatin1Char('.') + control->objectName()));
            // A caption is its own name.
            if (auto* button = qobject_cast<QPushButton*>(control))
                QCOMPARE(name, button->text());
            if (auto* frame = qobject_cast<QGroupBox*>(control))
                QCOMPARE(name, frame->title());
            if (auto* label = qobject_cast<QLabel*>(control); label && !label->text().isEmpty())
                QCOMPARE(name, label->text());
            ++checked;
        }
    }
    // Keeps the test from passing when the filters above let hardly any control through, as would
    // happen if the object names were lost.
    QVERIFY(checked > 40);
    // Menu items speak their captions.
    for (QAction* menu : form->menuBar()->actions()) {
        // An item counts as spoken when one of the menu's accessible children has its text as
        // name. Children are searched by name and not by position, so the two orders need not
        // agree.
        for (QAction* item : menu->menu()->actions()) {
            QAccessibleInterface* face = QAccessible::queryAccessibleInterface(menu->menu());
            QVERIFY(face);
            bool found = false;
            for (int i = 0; i < face->childCount(); ++i)
                found = found || face->child(i)->text(QAccessible::Name) == item->text();
            QVERIFY2(found, qPrintable(item->text()));
        }
    }
}

void HelpWindowsTest::accessibleNamesOfBoxes_data() {
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("name");
    // The row's name is built from window and control, as in Form1.Text2_3, which keeps it unique
    // although several windows have a Text5 or Command1.
    auto row = [](const char* window, const char* control, const char* name) {
        QTest::addRow("%s.%s", window, control) << window << control << name;
    };
    row("Form1", "Text1", "Search for a game");
    row("Form1", "Text4", "Search hint");
    row("Form1", "Text2_0", "Game");
    row("Form1", "Text2_3", "Cheat code 3");
    // The number in the object name is not always the spoken one: Text2_3 is cheat code 3, but
    // Text2_6 is 8 and Text2_8 is 6. Likewise Text3_2 speaks as 3, Text3_5 as 8 and Text3_7 as 6.
    // These rows hold on to the exceptions.
    row("Form1", "Text2_6", "Cheat code 8");
    row("Form1", "Text2_8", "Cheat code 6");
    row("Form1", "Text3_2", "Description 3");
    row("Form1", "Text3_5", "Description 8");
    row("Form1", "Text3_7", "Description 6");
    row("Form1", "Text5", "Comments");
    row("Form1", "view", "Game List");
    row("Form1", "next", "Next record");
    row("Form2", "Image1", "Smiley face");
    row("Form2", "Text7", "Address for suggestions");
    row("Form4", "Command3", "This Program Sucks!!!");
    row("Form5", "Text3", "Notes");
}

void HelpWindowsTest::accessibleNamesOfBoxes() {
    QFETCH(QString, window);
    QFETCH(QString, control);
    QFETCH(QString, name);
    auto form = openMain();
    // A Help window is made without an owner here, so the unique_ptr has to delete it. For Form1
    // it stays empty and the main window itself is searched.
    std::unique_ptr<QWidget> other;
    if (window == QLatin1String("Form2"))
        other = std::make_unique<AboutWindow>();
    else if (window == QLatin1String("Form4"))
        other = std::make_unique<QuestionsWindow>();
    else if (window == QLatin1String("Form5"))
        other = std::make_unique<CopyrightWindow>();
    QWidget* owner = other ? other.get() : form.get();
    QCOMPARE(accessibleName(owner->findChild<QWidget*>(control)), name);
}

void HelpWindowsTest::keyboardReachesEveryWindow() {
    auto form = openMain();
    // F10 opens the menu bar; the arrows and Enter reach Welcome, which has
    // no shortcut.
    QTest::keyClick(box(*form, "Text1"), Qt::Key_F10);
    QMenuBar* bar = form->menuBar();
    // The menu bar and each menu are waited for before the next key is sent, because a key sent to
    // a menu that is not open yet would not move on to the next one.
    QTRY_VERIFY(bar->activeAction());
    QCOMPARE(bar->activeAction()->text(), QStringLiteral("File"));
    QMenu* file = bar->activeAction()->menu();
    QTRY_VERIFY(file->isVisible());
    QTest::keyClick(file, Qt::Key_Right);
    QMenu* edit = form->findChild<QMenu*>(QStringLiteral("Edit"));
    QTRY_VERIFY(edit->isVisible());
    QTest::keyClick(edit, Qt::Key_Right);
    QMenu* help = form->findChild<QMenu*>(QStringLiteral("Help"));
    QTRY_VERIFY(help->isVisible());
    QAction* welcome = form->findChild<QAction*>(QStringLiteral("Welcome"));
    // Goes down until Welcome is highlighted, so items may be added or moved. The limit of one
    // step per item ends the loop if it is never reached, and the check after it then fails.
    for (int i = 0; i < help->actions().size() && help->activeAction() != welcome; ++i)
        QTest::keyClick(help, Qt::Key_Down);
    QCOMPARE(help->activeAction()->objectName(), QStringLiteral("Welcome"));
    QTest::keyClick(help, Qt::Key_Return);
    auto* questions = form->findChild<QuestionsWindow*>();
    QVERIFY(questions);
    QVERIFY(activeAgain(*questions));
    // Space on the focused question answers it; Tab and Space leave.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    QCOMPARE(MessageBox::takeAnsweredForTests().size(), 1);
    // Five steps lead from Command1 to Command6 in tab order, and Command6 closes the window.
    for (int i = 0; i < 5; ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    QVERIFY(!questions->isVisible());
    QVERIFY(activeAgain(*form));

    // Ctrl+A, then Tab to Copyright Info and Space, and back the same way.
    QTest::keyClick(box(*form, "Text1"), Qt::Key_A, Qt::ControlModifier);
    auto* about = form->findChild<AboutWindow*>();
    QVERIFY(about && activeAgain(*about));
    // The counts of Tab presses below start from here: five from Text7 to Command2. A new control
    // or a changed tab order in About means adjusting them.
    QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("Text7"));
    for (int i = 0; i < 5; ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("Command2"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    auto* copyright = about->findChild<CopyrightWindow*>();
    QVERIFY(copyright && activeAgain(*copyright));
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("Command1"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    QVERIFY(activeAgain(*about));
    // About kept its focus on Command2 while it was covered, so one step back is enough to reach
    // OK.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("Command1"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    QVERIFY(activeAgain(*form));
}

void HelpWindowsTest::readOnlyProgramDirectory() {
    // Guards against a save into a program directory the user cannot write
    // (a system-wide install) that fails quietly or drops the typed comment.
    auto form = openMain();
    // The window is opened while the directory can still be written; only the saves that follow
    // meet the read-only state.
    QVERIFY(form);
    const QByteArray path = QFile::encodeName(directory());
    bool mounted = false;
    if (geteuid() == 0) {
        // Permissions do not stop root; a read-only mount does. It is made in
        // a mount namespace of this test's own, so nothing outside sees it.
        if (unshare(CLONE_NEWNS) != 0)
            QSKIP(qPrintable(QStringLiteral("no mount namespace for a read-only directory: ") +
                             QString::fromLocal8Bit(std::strerror(errno))));
        // The order is required. Making the whole tree private first keeps the later mounts from
        // spreading to other namespaces. The directory is then bound onto itself to become a mount
        // of its own, because only a mount can be remounted, and a read-only flag given with the
        // first bind would be ignored. The || stops at the first call that fails, so errno belongs
        // to that call.
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount(path.constData(), path.constData(), nullptr, MS_BIND, nullptr) != 0 ||
            mount(nullptr, path.constData(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) !=
                0)
            QSKIP(qPrintable(QStringLiteral("cannot mount the directory read-only: ") +
                             QString::fromLocal8Bit(std::strerror(errno))));
        mounted = true;
    } else {
        QVERIFY(QFile::setPermissions(mdbPath(), QFile::ReadOwner | QFile::ReadUser));
        // The execute permission stays because without it nothing inside the directory could be
        // opened by path, not even for reading. Taking away write keeps new files from being
        // created beside the database.
        QVERIFY(QFile::setPermissions(directory(), QFile::ReadOwner | QFile::ExeOwner));
    }
    // Runs on every way out from here, including a failed check, so the directory can be written
    // to and removed again. MNT_DETACH takes the mount away even while a file on it is still open.
    auto restore = qScopeGuard([&] {
        if (mounted)
            umount2(path.constData(), MNT_DETACH);
        else
            QFile::setPermissions(directory(),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    });
    {
        // Makes sure that the directory really refuses a new file; otherwise the checks below
        // would be testing an ordinary save.
        QFile probe(filePath(QStringLiteral("probe")));
        QVERIFY(!probe.open(QIODevice::WriteOnly));
    }

    QLineEdit* text5 = box(*form, "Text5");
    text5->setFocus();
    text5->selectAll();
    QTest::keyClicks(text5, QStringLiteral("Kept in a read-only place"));
    // Three different ways to leave a changed record, each of which tries to save it. The typing
    // is done once: the text has to survive every failed attempt to be there for the next.
    for (const char* attempt : {"next record", "About and back", "Exit"}) {
        // Wrapped in a QByteArray because == on two const char pointers would compare addresses
        // and not the text.
        if (QByteArray(attempt) == "next record") {
            form->findChild<DataControl*>()->nextButton()->click();
        } else if (QByteArray(attempt) == "About and back") {
            auto* about = openFromMenu<AboutWindow>(*form, "About");
            QVERIFY(about);
            click(*about, "Command1");
            QVERIFY(activeAgain(*form));
        } else {
            form->findChild<QAction*>(QStringLiteral("Exit"))->trigger();
        }
        const QList<MessageBox::Shown> shown = MessageBox::takeAnsweredForTests();
        // Exactly one box for each attempt: none would be a silent failure, and a second one would
        // mean that the save was tried or reported twice.
        QVERIFY2(shown.size() == 1, attempt);
        QCOMPARE(shown[0].icon, QMessageBox::Critical);
        QVERIFY2(shown[0].text.contains(QDir::toNativeSeparators(mdbPath())),
                 qPrintable(shown[0].text));
        // The reason depends on the branch taken above: a read-only mount gives the first text,
        // and missing permissions give the second.
        QVERIFY2(shown[0].text.contains(QStringLiteral("Read-only file system")) ||
                     shown[0].text.contains(QStringLiteral("Permission denied")),
                 qPrintable(shown[0].text));
        QCOMPARE(text5->text(), QStringLiteral("Kept in a read-only place"));
        // After a failed save the record must not change, not even for the next-record button,
        // which would otherwise have moved to row 1 and replaced the typed text.
        QCOMPARE(form->dataSource().currentRow(), 0);
    }
    const RecordSet saved = loadRecordSet(toFilesystemPath(mdbPath()), QStringLiteral("Games"));
    // The file still holds the comment that the database was built with, so none of the failed
    // attempts changed it.
    QCOMPARE(saved.text(0, GameField::Comments), QStringLiteral("Doom: Comments"));
}

void HelpWindowsTest::underARealXServer() {
    // Run by ctest under Xvfb on the xcb platform; elsewhere there is no
    // window manager hint to read.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("needs an X server (run under xvfb-run with -platform xcb)");
    // The pictures go to the directory named by the variable, or to the current one if it is not
    // set. The directory is created first because saving an image does not do so.
    const QString shots = qEnvironmentVariable("ZENTORRA_SCREENSHOTS", QStringLiteral("."));
    QDir().mkpath(shots);
    auto form = openMain();
    auto* about = openFromMenu<AboutWindow>(*form, "About");
    QVERIFY(about);
    // Being active does not mean being drawn: the short wait gives the server time to show the
    // window before the screen is copied.
    QTest::qWait(300);
    QVERIFY(about->screen()->grabWindow(0).save(shots + QStringLiteral("/about.png")));
    CopyrightWindow* copyright = openCopyright(*about);
    QVERIFY(copyright);
    QTest::qWait(300);
    QVERIFY(copyright->screen()->grabWindow(0).save(shots + QStringLiteral("/copyright.png")));
    // grab() draws the widget alone, without frame or surroundings, whereas grabWindow(0) above
    // copies the whole screen.
    QVERIFY(copyright->grab().save(shots + QStringLiteral("/copyright_window.png")));

    // Asks the X server through the xprop tool, since Qt's own flags would only show what was
    // requested and not what the window really carries. If the tool does not start or finish, the
    // returned text says so and appears in the failure message.
    auto netWmState = [](QWidget* window) {
        QProcess xprop;
        xprop.start(QStringLiteral("xprop"),
                    {QStringLiteral("-id"), QString::number(window->winId()),
                     QStringLiteral("_NET_WM_STATE")});
        return xprop.waitForFinished() ? QString::fromLocal8Bit(xprop.readAllStandardOutput())
                                       : QStringLiteral("xprop did not run");
    };
    const QString copyrightState = netWmState(copyright);
    // This check comes before the one on About for a reason: it also proves that xprop gave a
    // usable answer, without which the missing hint below would mean nothing.
    QVERIFY2(copyrightState.contains(QStringLiteral("_NET_WM_STATE_SKIP_TASKBAR")),
             qPrintable(copyrightState));
    const QString aboutState = netWmState(about);
    QVERIFY2(!aboutState.contains(QStringLiteral("SKIP_TASKBAR")), qPrintable(aboutState));

    // Shown again after hiding: the window manager dropped the state when the
    // window was withdrawn, and it is set again.
    click(*copyright, "Command1");
    QVERIFY(activeAgain(*about));
    // The same window is shown a second time, so a hint that is set only when the window is
    // created would be gone by now.
    copyright = openCopyright(*about);
    QVERIFY(netWmState(copyright).contains(QStringLiteral("_NET_WM_STATE_SKIP_TASKBAR")));
    click(*copyright, "Command1");
    click(*about, "Command1");
    QVERIFY(activeAgain(*form));
    QCOMPARE(form->dataSource().currentRow(), 0);
}

// Supplies main() with a QApplication, which widgets need. The .moc file is included after it
// because the class with Q_OBJECT is defined in this source file and not in a header, so its
// generated code has to be compiled here.
QTEST_MAIN(HelpWindowsTest)
#include "tst_help_windows.moc"
