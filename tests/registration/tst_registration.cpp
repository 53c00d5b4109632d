/*
 * Drives the registration window with simulated mouse and key events and compares what it shows,
 * what it reports and what it writes to Regster.rg. A test starts in a new directory with a plain
 * window made by init(), shows the form over that window, enters data, then reads the result back
 * from the file and from the form's own getters. Message boxes are answered without a user and
 * recorded, so a test collects them after the click that raised them. Failing writes are arranged
 * by guards that change the process or the mount table and undo it when they are destroyed. Where
 * a test has a _data() slot, it runs once per row, with the form built afresh.
 */
#include "app/main_window.h"
#include "registration/registration_file.h"
#include "registration/registration_window.h"
#include "support/another_user.h"
#include "support/designed_layout.h"
#include "support/window_test.h"
#include "widgets/contact_address.h"
#include "widgets/message_box.h"
#include "widgets/twips.h"

#include <QAccessible>
#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>
#include <csignal>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The expected body of the thanks. Tests compare it with the box's list of lines and, joined by a
// bare CR, with its text. It is built during static initialisation, so ContactAddress() is
// evaluated before QTEST_MAIN has created the application object.
const QStringList thankYouLines = {
    QStringLiteral("Now that you have filled out this form,"),
    QStringLiteral("E-mail the file Regster.rg to me at "),
    ContactAddress() + QStringLiteral(". When you do this"),
    QStringLiteral("you will get data base and EXE upgrades"),
    QStringLiteral("by E-mail."),
};

// The last line of the file: the date and the time, touching.
QString stamp(const QDateTime& at) {
    // The default locale, so the expected stamp follows the settings of the machine the test runs
    // on. fileText() covers the exact form with a fixed locale instead.
    const QLocale locale;
    return locale.toString(at.date(), QLocale::ShortFormat) +
           locale.toString(at.time(), QLocale::ShortFormat);
}

// While alive, no file of this process may grow beyond `bytes`: writing more
// fails with "File too large", for root as for anyone.
class FileSizeLimit {
  public:
    // The limit belongs to the whole process, so any file the test writes meanwhile is bound by it
    // too. Keep the guard's scope as small as the write under test.
    explicit FileSizeLimit(rlim_t bytes) {
        // By default SIGXFSZ ends the process when a write passes the limit. Ignored, it lets the
        // write fail with EFBIG, which is the error the code under test has to report.
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &previous_);
        // Only the soft limit changes; the hard limit is copied from the old values. An
        // unprivileged process may not raise a hard limit again, so lowering it here could not be
        // undone.
        rlimit limit = previous_;
        limit.rlim_cur = bytes;
        // setrlimit() refuses a soft limit above the hard one. The result is kept because a
        // constructor cannot use QVERIFY usefully; the test checks active() itself.
        active_ = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    // Undoes the constructor in reverse. The limit goes first: were the old handler back while the
    // small limit still held, a write in between could end the process.
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previousHandler_);
    }
    bool active() const { return active_; }

  private:
    // The limits in force before the guard, both soft and hard, as getrlimit() gave them.
    rlimit previous_{};
    void (*previousHandler_)(int) = nullptr;
    bool active_ = false;
};

// While alive, `directory` is mounted over itself read-only: nothing in it
// can be created or changed, by root neither. Only for a process in a mount
// namespace of its own, so that no other process sees the mount.
class ReadOnlyBindMount {
  public:
    // Works in two steps because Linux ignores MS_RDONLY on the call that creates a bind mount.
    // The first call binds the directory onto itself, the second remounts that bind read-only.
    explicit ReadOnlyBindMount(const QString& directory)
        : directory_(QFile::encodeName(directory)) {
        if (mount(directory_.constData(), directory_.constData(), nullptr, MS_BIND, nullptr) != 0) {
            // errno is read directly after the failed call, before another call can overwrite it.
            fault_ = qt_error_string(errno);
            return;
        }
        // Set between the two calls on purpose. If the remount fails, the directory is already
        // bound and the destructor still has to unmount it.
        mounted_ = true;
        if (mount(nullptr, directory_.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY,
                  nullptr) != 0)
            fault_ = qt_error_string(errno);
    }
    // Unmounts only what the constructor bound; otherwise umount2() would be aimed at a directory
    // this object did not mount.
    ~ReadOnlyBindMount() {
        if (mounted_)
            umount2(directory_.constData(), 0);
    }
    // True only when both steps worked. A bind whose remount failed is mounted but still writable,
    // and a test relying on it would see the write succeed.
    bool made() const { return mounted_ && fault_.isEmpty(); }
    // Worth reading only when made() is false; after success it is just the prefix with no reason
    // behind it.
    QString fault() const { return QStringLiteral("read-only bind mount: ") + fault_; }

  private:
    // The name in the file system's encoding. It is a member because the destructor needs the same
    // bytes again to unmount.
    QByteArray directory_;
    bool mounted_ = false;
    QString fault_;
};

} // namespace

// Qt Test finds the private slots through the meta-object and runs them in the order declared. It
// calls init() and cleanup() around each test row and takes a slot ending in _data as the table of
// the test it is named after.
class RegistrationTest : public WindowTest {
    Q_OBJECT

  private slots:
    void init();
    void cleanup();

    void windowIsPlaced();
    void layoutHoldsAtEveryDpi();
    void controlsShowTheirCaptions_data();
    void controlsShowTheirCaptions();
    void tabOrderAndFirstFocus();

    void choices_data();
    void choices();
    void keyboardSelects();

    void fileText_data();
    void fileText();
    void okWritesTheFileAndThanks();
    void thanksNameTheFolderWhereItIsNotTheProgramsOwn();
    void secondOkReplacesTheFile();
    void stateIsKeptAcrossShowings_data();
    void stateIsKeptAcrossShowings();
    void escAndEnterDoNothing_data();
    void escAndEnterDoNothing();
    void failedWriteKeepsTheWindow_data();
    void failedWriteKeepsTheWindow();
    void aStrangersLinkIsNotWrittenThrough();
    void theUsersOwnLinkIsWrittenThrough();

    void registerAsAUserWould();

  private:
    // Holds for forms opened on the test's own directory. Tests that give the form another folder
    // build the path from that folder.
    QString registrationPath() const { return filePath(QStringLiteral("Regster.rg")); }
    // An empty argument stands for the test's own directory. The caller owns the form and keeps it
    // in a local, so it is destroyed before cleanup() resets the window beneath it.
    std::unique_ptr<RegistrationWindow> open(const QString& programDirectory = {}) {
        auto form = std::make_unique<RegistrationWindow>(
            programDirectory.isEmpty() ? directory() : programDirectory, beneath_.get());
        showAgain(*form);
        return form;
    }
    // Shows a form for the first time or once more after it was hidden, with the same steps, so
    // both cases start from the same activation.
    void showAgain(RegistrationWindow& form) {
        // The window beneath has the activation, as when the user opens the
        // window from the menu.
        beneath_->activateWindow();
        waitUntilActive(*beneath_);
        // The call has to return while the form is still open, since the wait and the whole rest
        // of the test follow it.
        form.showModal();
        waitUntilActive(form);
    }
    // A window shown over another counts as active with it; wait until it
    // has taken the activation itself.
    static void waitUntilActive(QWidget& window) {
        // Polls while events are processed, and fails the test after the time-out. The macro then
        // returns from this helper only, so the calling test goes on until it checks something
        // itself.
        QTRY_COMPARE(QApplication::activeWindow(), &window);
    }
    // Looks a control up by object name and type at any depth, so one inside a frame is found from
    // the form. The result may be null; the warning then names the control in the log.
    template <typename T = QWidget> T* child(QWidget& form, const char* name) {
        T* found = form.findChild<T*>(QLatin1String(name));
        if (!found)
            qWarning("no control %s", name);
        return found;
    }
    // With no position given, the press and release land in the middle of the control.
    void click(QWidget& form, const char* name) {
        QTest::mouseClick(child(form, name), Qt::LeftButton);
    }
    // The file's lines, each checked to end in CR LF and to hold no other.
    QStringList fileLines() {
        // Trouble is returned as a one-entry list holding a message instead of failing here. The
        // caller's comparison with the expected lines then fails and prints that message.
        QFile file(registrationPath());
        if (!file.open(QIODevice::ReadOnly))
            return {QStringLiteral("cannot read ") + registrationPath()};
        const QString text = QString::fromUtf8(file.readAll());
        // A text ending in CR LF splits into its lines and one empty piece: "a\r\nb\r\n" gives
        // "a", "b" and "". Taking the last piece off both checks the ending and leaves just the
        // lines. An empty file gives an empty list.
        QStringList lines = text.split(QStringLiteral("\r\n"));
        if (lines.takeLast() != QString())
            return {QStringLiteral("the last line has no CR LF")};
        for (const QString& line : std::as_const(lines))
            if (line.contains(u'\r') || line.contains(u'\n'))
                return {QStringLiteral("a lone CR or LF in: ") + line};
        return lines;
    }
    // The selected option buttons and checked boxes, by name.
    static QStringList checkedControls(QWidget& form) {
        // Reads the buttons themselves, not the form's getters, so a test can hold the two against
        // each other. Push buttons are visited too, but are not checked.
        QStringList checked;
        for (QAbstractButton* button : form.findChildren<QAbstractButton*>())
            if (button->isChecked())
                checked << button->objectName();
        // Sorted so that the expected lists do not depend on the order in which the form creates
        // its controls; "Check..." comes before "Option...".
        checked.sort();
        return checked;
    }
    // A file that cannot be opened gives the same empty array as an empty file. A caller that must
    // tell them apart has to check for content first.
    QByteArray fileBytes(const QString& path = {}) {
        QFile file(path.isEmpty() ? registrationPath() : path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Opening with WriteOnly creates the file or empties an existing one, so the bytes given
    // become its whole content.
    static bool writeFile(const QString& path, const QByteArray& bytes) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    }
    // Everything in `folder`, links and hidden files too.
    static QStringList everythingIn(const QString& folder) {
        // QDir::System is what lists a symbolic link whose target is missing. The entries come
        // sorted by name, so lists taken before and after an action can be compared directly.
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                      QDir::NoDotAndDotDot);
    }
    // The program's folder made one that every user may write, as /tmp is.
    void shareProgramFolder() {
        // Mode 01777 lets all users create entries, while the sticky bit keeps them from removing
        // or renaming those of others.
        QVERIFY(::chmod(QFile::encodeName(directory()).constData(), 01777) == 0);
    }

    // The window the form is shown over, made anew for each test row. It has to outlive the form
    // it is handed to.
    std::unique_ptr<QWidget> beneath_;
};

// The answer is set before a form exists, so a message box raised by a click is answered at once
// and recorded instead of waiting for a user.
void RegistrationTest::init() {
    startInNewDirectory();
    MessageBox::setAnswerForTests(QMessageBox::Ok);
    beneath_ = std::make_unique<QWidget>();
    beneath_->setWindowTitle(QStringLiteral("Game Cheats"));
    beneath_->show();
}

// Takes the prepared answer back, so it does not reach beyond the test that needed it.
void RegistrationTest::cleanup() {
    MessageBox::setAnswerForTests(std::nullopt);
    beneath_.reset();
}

// Sizes and positions are given in twips, 1440 to the inch, and converted at the form's own
// resolution. At 96 dpi, 10125 by 2910 twips is 675 by 194 pixels, and the corner at 3060, 4620 is
// pixel 204, 308.
void RegistrationTest::windowIsPlaced() {
    auto form = open();
    const double dpi = form->logicalDpiX();
    QCOMPARE(form->windowTitle(), QStringLiteral("Regester"));
    QCOMPARE(form->size(), QSize(twipsToPixels(10125, dpi), twipsToPixels(2910, dpi)));
    // Mapping the form's own origin measures the client area's corner, without the title bar and
    // border that a window manager may add.
    QCOMPARE(form->mapToGlobal(QPoint(0, 0)),
             QPoint(twipsToPixels(3060, dpi), twipsToPixels(4620, dpi)));
    // An ordinary resizable window with the usual title-bar buttons.
    QVERIFY(form->minimumSize() != form->maximumSize());
    const Qt::WindowFlags flags = form->windowFlags();
    QVERIFY(flags & Qt::WindowMinimizeButtonHint);
    QVERIFY(flags & Qt::WindowMaximizeButtonHint);
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    // The system's dialog font of the design, or Arial's metrics in its place.
    QVERIFY(QStringList({"MS Sans Serif", "Arial"}).contains(form->font().family()));
    QCOMPARE(form->font().pointSizeF(), 8.25);
    QCOMPARE(form->windowModality(), Qt::ApplicationModal);
    QCOMPARE(QApplication::activeModalWidget(), form.get());
}

// Passes a function that makes a window, not a finished one, so the checker can build the form
// under the owner it supplies. The faults found are joined one to a line in the failure message.
void RegistrationTest::layoutHoldsAtEveryDpi() {
    // Guards against a window that cuts off or covers a caption, or loses
    // its proportions, on a screen denser than the design's.
    const layout::Checked checked = layout::checkAtEveryDpi(
        [&](QWidget* owner) { return new RegistrationWindow(directory(), owner); });
    QVERIFY2(checked.faults.isEmpty(), qPrintable(checked.faults.join(u'\n')));
}

// The row's name doubles as the control's object name: the test looks the control up by its data
// tag, so renaming a row changes what is tested.
void RegistrationTest::controlsShowTheirCaptions_data() {
    QTest::addColumn<QString>("container");
    QTest::addColumn<QString>("caption");
    auto row = [](const char* name, const char* container, const char* caption) {
        QTest::newRow(name) << QString::fromLatin1(container) << QString::fromLatin1(caption);
    };
    row("Label1", "Form3", "Name");
    row("Text1", "Form3", "");
    row("Label2", "Form3", "E-mail Address");
    row("Text2", "Form3", "");
    row("Command1", "Form3", "OK");
    row("Command2", "Form3", "Cancel");
    row("Frame1", "Form3", "Operating System (Pick one)");
    // The blank at the end belongs to the caption as shown. The value reported for this choice
    // comes without it, as choices_data() expects.
    row("Option1", "Frame1", "Windows 95 ");
    row("Option2", "Frame1", "Windows NT");
    row("Option3", "Frame1", "Win 3.1 or 3.11 With MSDOS");
    row("Frame2", "Form3", "Online Service(s)");
    row("Check1", "Frame2", "Compuserve");
    row("Check2", "Frame2", "America On Line");
    row("Check3", "Frame2", "Internet");
    row("Check4", "Frame2", "Prodogy");
    row("Frame3", "Form3", "Modem Speed");
    row("Option4", "Frame3", "14.4 BPS");
    row("Option5", "Frame3", "19.2 BPS");
    row("Option6", "Frame3", "28.8 BPS");
    row("Option7", "Frame3", "ISDN");
}

void RegistrationTest::controlsShowTheirCaptions() {
    QFETCH(QString, container);
    QFETCH(QString, caption);
    auto form = open();
    // Looked up as a plain QWidget because the rows mix labels, buttons, frames and text boxes;
    // the casts below then sort out the kind.
    QWidget* control = child(*form, QTest::currentDataTag());
    QVERIFY(control);
    // The frame an option button stands in makes the group it is chosen in.
    QCOMPARE(control->parentWidget()->objectName(), container);

    // Filled by the branch for the control's kind. A control of no listed kind leaves it empty,
    // and the final comparison fails for any row with a caption.
    QString shown;
    if (auto* label = qobject_cast<QLabel*>(control)) {
        shown = label->text();
        QCOMPARE(label->frameShape(), QFrame::Box);
    } else if (auto* button = qobject_cast<QAbstractButton*>(control)) {
        shown = button->text();
        // Also pins the starting state: no option or box is chosen when the form first opens.
        QVERIFY(!button->isChecked());
    } else if (auto* frame = qobject_cast<QGroupBox*>(control)) {
        shown = frame->title();
    } else if (auto* box = qobject_cast<QLineEdit*>(control)) {
        shown = box->text();
        QVERIFY(!box->isReadOnly());
    }
    QCOMPARE(shown, caption);

    // Read out by a screen reader: a caption, or for a text box its label's.
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(control);
    QVERIFY(accessible);
    // A text box has no caption, so its accessible name must come from the label beside it. The
    // other names are compared without outer blanks, since the expected caption may carry one, as
    // Option1's does.
    const QString name = accessible->text(QAccessible::Name);
    if (QByteArray(QTest::currentDataTag()) == "Text1")
        QCOMPARE(name, QStringLiteral("Name"));
    else if (QByteArray(QTest::currentDataTag()) == "Text2")
        QCOMPARE(name, QStringLiteral("E-mail Address"));
    else
        QCOMPARE(name.trimmed(), caption.trimmed());
}

void RegistrationTest::tabOrderAndFirstFocus() {
    auto form = open();
    QCOMPARE(QApplication::focusWidget(), child(*form, "Text1"));
    // The options for modem speed stand after the two push buttons, although they are choices like
    // the others. Changing the order in which the form sets up its tab chain breaks this list.
    const QStringList order = {"Text1",    "Text2",   "Option1", "Option2", "Option3",
                               "Check1",   "Check2",  "Check3",  "Check4",  "Command1",
                               "Command2", "Option4", "Option5", "Option6", "Option7"};
    QStringList chain;
    // The focus chain is circular, so the loop stops by count and not at an end. Labels and frames
    // take no Tab focus and are passed over. With fewer stops than expected, the walk comes round
    // to Text1 again and the comparison fails instead of looping for good.
    for (QWidget* w = child(*form, "Text1"); chain.size() < order.size(); w = w->nextInFocusChain())
        if (w->focusPolicy() & Qt::TabFocus)
            chain << w->objectName();
    QCOMPARE(chain, order);

    // The Tab key stops once in each group of option buttons: at the first
    // while none is chosen, else at the chosen one.
    auto tabStops = [&] {
        QStringList visited;
        // Ten presses make one full round: two text boxes, one stop for the first option group,
        // four check boxes, two buttons and one stop for the second group.
        for (int i = 0; i < 10; ++i) {
            QWidget* focus = QApplication::focusWidget();
            visited << (focus ? focus->objectName() : QString());
            QTest::keyClick(focus, Qt::Key_Tab);
        }
        return visited;
    };
    QCOMPARE(tabStops(), (QStringList{"Text1", "Text2", "Option1", "Check1", "Check2", "Check3",
                                      "Check4", "Command1", "Command2", "Option4"}));
    // The tenth Tab must have led from the last group back to the first box.
    QCOMPARE(QApplication::focusWidget(), child(*form, "Text1"));
    click(*form, "Option3");
    click(*form, "Option6");
    // The clicks may have moved the focus, and the round has to begin at Text1 again for the lists
    // to be comparable.
    child(*form, "Text1")->setFocus();
    QCOMPARE(tabStops(), (QStringList{"Text1", "Text2", "Option3", "Check1", "Check2", "Check3",
                                      "Check4", "Command1", "Command2", "Option6"}));
}

// A row gives the controls to click in order, then the three strings the form must report and the
// buttons that must be left checked. The reported strings are not simply the captions, which is
// why they are spelled out.
void RegistrationTest::choices_data() {
    QTest::addColumn<QStringList>("clicks");
    QTest::addColumn<QString>("os");
    QTest::addColumn<QString>("ols");
    QTest::addColumn<QString>("modem");
    QTest::addColumn<QStringList>("checked");
    auto row = [](const char* name, const QStringList& clicks, const char* os, const char* ols,
                  const char* modem, const QStringList& checked) {
        QTest::newRow(name) << clicks << QString::fromLatin1(os) << QString::fromLatin1(ols)
                            << QString::fromLatin1(modem) << checked;
    };
    row("nothing", {}, "", "", "", {});
    row("Windows 95, without the caption's blank", {"Option1"}, "Windows 95", "", "", {"Option1"});
    row("Windows NT", {"Option2"}, "Windows NT", "", "", {"Option2"});
    row("Win 3.1 with a lower-case with", {"Option3"}, "Win 3.1 or 3.11 with MSDOS", "", "",
        {"Option3"});
    // Three clicks in one frame leave only the last choice, both in the reported value and in the
    // buttons.
    row("a later choice replaces", {"Option1", "Option3", "Option2"}, "Windows NT", "", "",
        {"Option2"});
    row("14.4", {"Option4"}, "", "", "14.4", {"Option4"});
    row("19.2", {"Option5"}, "", "", "19.2", {"Option5"});
    row("28.8", {"Option6"}, "", "", "28.8", {"Option6"});
    row("ISDN", {"Option7"}, "", "", "ISDN", {"Option7"});
    // Option7 and Option4 compete within one frame, so Option4 wins, while Option2 in another
    // frame is left alone.
    row("each frame its own group", {"Option2", "Option7", "Option4"}, "Windows NT", "", "14.4",
        {"Option2", "Option4"});
    // A blank follows a service's name even when it is the only one or the last, and the file
    // keeps that blank.
    row("America On Line is AOL", {"Check2"}, "", "AOL ", "", {"Check2"});
    // Guards against reporting a service whose box the user cleared again.
    row("checked and cleared", {"Check1", "Check1"}, "", "", "", {});
    row("in the order checked", {"Check4", "Check1", "Check3"}, "", "Prodogy Compuserve Internet ",
        "", {"Check1", "Check3", "Check4"});
    // Traced click by click: Check1 is listed, Check2 is added after it, Check1 is cleared and
    // leaves Check2 alone, then Check1 is checked again and goes to the end. A list built from the
    // boxes' positions would put Check1 first.
    row("checked again goes last", {"Check1", "Check2", "Check1", "Check1"}, "", "AOL Compuserve ",
        "", {"Check1", "Check2"});
    row("all four", {"Check1", "Check2", "Check3", "Check4"}, "",
        "Compuserve AOL Internet Prodogy ", "", {"Check1", "Check2", "Check3", "Check4"});
}

void RegistrationTest::choices() {
    QFETCH(QStringList, clicks);
    QFETCH(QString, os);
    QFETCH(QString, ols);
    QFETCH(QString, modem);
    QFETCH(QStringList, checked);
    auto form = open();
    for (const QString& name : std::as_const(clicks))
        click(*form, qPrintable(name));
    QCOMPARE(form->operatingSystem(), os);
    QCOMPARE(form->onlineServices(), ols);
    QCOMPARE(form->modemSpeed(), modem);
    // The strings above come from what the form reports; this makes sure that the buttons on the
    // screen say the same.
    QCOMPARE(checkedControls(*form), checked);
}

// The mouse is not used here, so this covers the path in which a choice changes through Space and
// the arrow keys alone.
void RegistrationTest::keyboardSelects() {
    auto form = open();
    auto* option1 = child<QRadioButton>(*form, "Option1");
    option1->setFocus();
    QTest::keyClick(option1, Qt::Key_Space);
    QCOMPARE(form->operatingSystem(), QStringLiteral("Windows 95"));
    // The arrow keys move the choice within the frame.
    QTest::keyClick(option1, Qt::Key_Down);
    QCOMPARE(QApplication::focusWidget(), child(*form, "Option2"));
    QCOMPARE(form->operatingSystem(), QStringLiteral("Windows NT"));

    auto* check3 = child<QCheckBox>(*form, "Check3");
    check3->setFocus();
    QTest::keyClick(check3, Qt::Key_Space);
    QCOMPARE(form->onlineServices(), QStringLiteral("Internet "));
    // A second Space clears the box, and the service must leave the reported text together with
    // its trailing blank.
    QTest::keyClick(check3, Qt::Key_Space);
    QCOMPARE(form->onlineServices(), QString());
}

void RegistrationTest::fileText_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("eMail");
    QTest::addColumn<QString>("os");
    QTest::addColumn<QString>("ols");
    QTest::addColumn<QString>("modem");
    QTest::addColumn<QStringList>("firstFive");
    // With no speed chosen, the text around it stays: the blank after the colon and the blank
    // before BPS meet, which gives the two blanks expected here.
    QTest::newRow("nothing entered or chosen")
        << ""
        << ""
        << ""
        << ""
        << "" << QStringList{"Name: ", "E-Mail: ", "OS: ", "On Line Service: ", "Modem type:  BPS"};
    QTest::newRow("ISDN has no BPS")
        << "Ann"
        << "ann@example.net"
        << "Windows NT"
        << "AOL "
        << "ISDN"
        << QStringList{"Name: Ann", "E-Mail: ann@example.net", "OS: Windows NT",
                       "On Line Service: AOL ", "Modem type: ISDN"};
    QTest::newRow("28.8 BPS") << "Bo"
                              << "bo@example.net"
                              << "Windows 95"
                              << "Compuserve Internet "
                              << "28.8"
                              << QStringList{"Name: Bo", "E-Mail: bo@example.net", "OS: Windows 95",
                                             "On Line Service: Compuserve Internet ",
                                             "Modem type: 28.8 BPS"};
    // Outer blanks, quotes, a comma and a semicolon must reach the file unchanged: nothing is
    // trimmed, quoted or escaped.
    QTest::newRow("texts as typed")
        << "  O'Brien, \"Ace\"  "
        << " ace@example.net;x "
        << ""
        << ""
        << "14.4"
        << QStringList{"Name:   O'Brien, \"Ace\"  ", "E-Mail:  ace@example.net;x ",
                       "OS: ", "On Line Service: ", "Modem type: 14.4 BPS"};
}

// Calls registrationText() directly, without a window, so the time and the locale can be fixed and
// the whole text compared exactly.
void RegistrationTest::fileText() {
    QFETCH(QString, name);
    QFETCH(QString, eMail);
    QFETCH(QString, os);
    QFETCH(QString, ols);
    QFETCH(QString, modem);
    QFETCH(QStringList, firstFive);
    // 5 March 1997, 14:07:09 becomes "05.03.97" and "14:07" in the German short forms, joined as
    // "05.03.9714:07". The seconds are dropped, and the single-digit day, month and minute show
    // the padding.
    const QDateTime at(QDate(1997, 3, 5), QTime(14, 7, 9));
    const QString text =
        registrationText({name, eMail, os, ols, modem}, at, QLocale(QLocale::German));
    // The date and the time in the short forms, with nothing between them.
    QCOMPARE(text,
             firstFive.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n05.03.9714:07\r\n"));
}

void RegistrationTest::okWritesTheFileAndThanks() {
    auto form = open();
    // Typed by the user, in the locale's encoding (UTF-8 on Unix).
    for (const QChar c : QStringLiteral("Zoë Ångström"))
        QTest::sendKeyEvent(QTest::Click, child(*form, "Text1"), Qt::Key_unknown, QString(c),
                            Qt::NoModifier);
    // Plain ASCII, for which keyClicks() is enough. The name above has letters beyond ASCII, so
    // its characters are sent as key events that carry their own text.
    QTest::keyClicks(child(*form, "Text2"), QStringLiteral("zoe@example.net"));
    click(*form, "Option3");
    click(*form, "Check3");
    click(*form, "Option6");
    // The form takes the time itself during the click, so the test brackets the click with two
    // readings.
    const QDateTime before = QDateTime::currentDateTime();
    click(*form, "Command1");
    const QDateTime after = QDateTime::currentDateTime();

    const QStringList lines = fileLines();
    QCOMPARE(lines.mid(0, 5), (QStringList{"Name: Zoë Ångström", "E-Mail: zoe@example.net",
                                           "OS: Win 3.1 or 3.11 with MSDOS",
                                           "On Line Service: Internet ", "Modem type: 28.8 BPS"}));
    QCOMPARE(lines.size(), 6);
    // Usually both stamps are equal. Should the minute or the day turn during the click, the file
    // may rightly hold either one, so both are accepted.
    QVERIFY2(lines[5] == stamp(before) || lines[5] == stamp(after), qPrintable(lines[5]));
    // Checks the raw bytes, as fileLines() has already decoded them: the three accented letters
    // take two bytes each in UTF-8. Starting with "Name" also rules out a byte order mark.
    QVERIFY(fileBytes().startsWith("Name: Zo\xc3\xab \xc3\x85ngstr\xc3\xb6m\r\n"));

    const QList<MessageBox::Shown> shown = MessageBox::takeAnsweredForTests();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0].icon, QMessageBox::Information);
    QCOMPARE(shown[0].title, QStringLiteral("Thank You For Regersting"));
    QCOMPARE(shown[0].lines, thankYouLines);
    // The box's text separates its lines with a bare CR, unlike the file, which uses CR LF.
    QCOMPARE(shown[0].text, thankYouLines.join(u'\r'));
    QVERIFY(!form->isVisible());
}

void RegistrationTest::thanksNameTheFolderWhereItIsNotTheProgramsOwn() {
    // The user's own copy of the database is in use, and the file goes
    // beside it, not in the program's folder the designed words speak of.
    const QString own = directory() + QStringLiteral("/own data");
    QVERIFY(QDir().mkpath(own));
    // Uses the constructor's third argument, which tells the form the program's own folder apart
    // from the one it writes to. open() does not pass it, so the form is built here.
    auto form = std::make_unique<RegistrationWindow>(own, beneath_.get(), directory());
    showAgain(*form);
    QTest::keyClicks(child(*form, "Text1"), QStringLiteral("Zoe"));
    click(*form, "Command1");
    QVERIFY(QFileInfo::exists(own + QStringLiteral("/Regster.rg")));
    QVERIFY(!QFileInfo::exists(directory() + QStringLiteral("/Regster.rg")));
    const QList<MessageBox::Shown> shown = MessageBox::takeAnsweredForTests();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0].title, QStringLiteral("Thank You For Regersting"));
    // The usual words stay as they are; an empty line and one naming the folder follow them.
    const QStringList withFolder =
        thankYouLines + QStringList{QString(), QStringLiteral("Regster.rg is in the folder ") +
                                                   QDir::toNativeSeparators(own)};
    QCOMPARE(shown[0].lines, withFolder);

    // The same folder given as the program's, by another spelling of its
    // path: the designed words alone.
    auto beside =
        std::make_unique<RegistrationWindow>(own, beneath_.get(), own + QStringLiteral("/."));
    // The path ending in "/." names the same folder by a different string, so the form must
    // compare folders and not spellings to leave out the extra line.
    showAgain(*beside);
    click(*beside, "Command1");
    const QList<MessageBox::Shown> again = MessageBox::takeAnsweredForTests();
    QCOMPARE(again.size(), 1);
    QCOMPARE(again[0].lines, thankYouLines);
}

void RegistrationTest::secondOkReplacesTheFile() {
    auto form = open();
    // Deliberately longer than the second name. If the second write did not drop the old content,
    // the remains would show up as extra or damaged lines.
    QTest::keyClicks(child(*form, "Text1"), QStringLiteral("A much longer first name"));
    click(*form, "Check1");
    click(*form, "Option7");
    click(*form, "Command1");
    QCOMPARE(fileLines().value(0), QStringLiteral("Name: A much longer first name"));

    showAgain(*form);
    auto* text1 = child<QLineEdit>(*form, "Text1");
    // The form still holds the first name, so it is selected for the typing to replace it instead
    // of adding to it.
    text1->selectAll();
    QTest::keyClicks(text1, QStringLiteral("Bo"));
    // Check1 is still checked from the first showing, so the second file lists both services;
    // Option5 takes the place of Option7 in its frame.
    click(*form, "Check4");
    click(*form, "Option5");
    click(*form, "Command1");
    const QStringList lines = fileLines();
    QCOMPARE(lines.size(), 6);
    QCOMPARE(lines.mid(0, 5),
             (QStringList{"Name: Bo", "E-Mail: ", "OS: ", "On Line Service: Compuserve Prodogy ",
                          "Modem type: 19.2 BPS"}));
    // One thanks for each OK. Neither was collected earlier, so both are still in the record.
    QCOMPARE(MessageBox::takeAnsweredForTests().size(), 2);
}

// The value is the name of the button to click, or "close" for closing the window itself.
void RegistrationTest::stateIsKeptAcrossShowings_data() {
    QTest::addColumn<QString>("leftBy");
    QTest::newRow("OK") << "Command1";
    QTest::newRow("Cancel") << "Command2";
    QTest::newRow("close box") << "close";
}

void RegistrationTest::stateIsKeptAcrossShowings() {
    QFETCH(QString, leftBy);
    auto form = open();
    QTest::keyClicks(child(*form, "Text1"), QStringLiteral("Cy"));
    QTest::keyClicks(child(*form, "Text2"), QStringLiteral("cy@example.net"));
    for (const char* name : {"Option1", "Check2", "Check3", "Option4"})
        click(*form, name);

    if (leftBy == QLatin1String("close"))
        QVERIFY(form->close());
    else
        click(*form, qPrintable(leftBy));
    QVERIFY(!form->isVisible());
    // Only leaving by OK may write the file; the other two ways must leave none behind.
    QCOMPARE(QFile::exists(registrationPath()), leftBy == QLatin1String("Command1"));

    showAgain(*form);
    QCOMPARE(child<QLineEdit>(*form, "Text1")->text(), QStringLiteral("Cy"));
    QCOMPARE(child<QLineEdit>(*form, "Text2")->text(), QStringLiteral("cy@example.net"));
    QCOMPARE(checkedControls(*form), (QStringList{"Check2", "Check3", "Option1", "Option4"}));
    QCOMPARE(form->operatingSystem(), QStringLiteral("Windows 95"));
    QCOMPARE(form->onlineServices(), QStringLiteral("AOL Internet "));
    QCOMPARE(form->modemSpeed(), QStringLiteral("14.4"));

    // Clicks after the return go on from there.
    click(*form, "Check1");
    // The order in which boxes were checked outlives the hiding too: Check1 comes first in the
    // frame but is listed last.
    QCOMPARE(form->onlineServices(), QStringLiteral("AOL Internet Compuserve "));
}

// The focus matters because a key goes to the focused control first: a text box, an option, a
// check box and a push button may each treat Enter or Esc differently.
void RegistrationTest::escAndEnterDoNothing_data() {
    QTest::addColumn<QString>("focus");
    for (const char* name : {"Text1", "Text2", "Option2", "Check1", "Command1", "Command2"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void RegistrationTest::escAndEnterDoNothing() {
    QFETCH(QString, focus);
    auto form = open();
    QTest::keyClicks(child(*form, "Text1"), QStringLiteral("Di"));
    for (const char* name : {"Command1", "Command2"}) {
        auto* button = child<QPushButton>(*form, name);
        // In a QDialog, Enter presses the default button, and an auto-default button becomes the
        // default when it gets the focus. Both properties must be off for Enter to do nothing.
        QVERIFY(!button->isDefault());
        QVERIFY(!button->autoDefault());
    }
    QWidget* target = child(*form, qPrintable(focus));
    target->setFocus();
    QCOMPARE(QApplication::focusWidget(), target);
    // Return and Enter are separate keys in Qt, the second being the one on the keypad, so both
    // are tried.
    for (Qt::Key key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter}) {
        QTest::keyClick(target, key);
        QVERIFY(form->isVisible());
    }
    // The form staying visible does not show that OK was not pressed, as a failed write leaves it
    // open too. No file and no message box together do.
    QVERIFY(!QFile::exists(registrationPath()));
    QCOMPARE(MessageBox::takeAnsweredForTests().size(), 0);
    QCOMPARE(child<QLineEdit>(*form, "Text1")->text(), QStringLiteral("Di"));
}

// A row names the fault to arrange, a piece of the system's reason that the box must contain, and
// whether a good file exists beforehand.
void RegistrationTest::failedWriteKeepsTheWindow_data() {
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<bool>("earlierFile");
    QTest::newRow("a directory in the file's place") << "directory"
                                                     << "directory" << false;
    QTest::newRow("no program directory") << "missing"
                                          << "No such file or directory" << false;
    QTest::newRow("the file cannot grow") << "limit"
                                          << "File too large" << true;
    QTest::newRow("a read-only directory") << "read-only"
                                           << "Read-only file system" << false;
    QTest::newRow("an earlier file in a read-only directory") << "read-only"
                                                              << "Read-only file system" << true;
}

void RegistrationTest::failedWriteKeepsTheWindow() {
    QFETCH(QString, fault);
    QFETCH(QString, reason);
    QFETCH(bool, earlierFile);
    // Mounting would otherwise be seen by the rest of the system, so these rows run only where the
    // environment variable says that the process has its own mount namespace.
    if (fault == QLatin1String("read-only") &&
        !qEnvironmentVariableIsSet("ZENTORRA_OWN_MOUNT_NAMESPACE"))
        QSKIP("needs a mount namespace of its own (ctest: registration_read_only_directory)");
    // The folder is named but not created, so the write meets a path whose parent does not exist.
    const QString programDirectory =
        fault == QLatin1String("missing") ? filePath(QStringLiteral("gone")) : directory();
    auto form = open(programDirectory);
    QByteArray previous;
    if (earlierFile) {
        // An earlier registration, which the failed one must leave whole.
        click(*form, "Command1");
        previous = fileBytes();
        // fileBytes() gives an empty array for an unreadable file as well. Without this check, two
        // failed reads would later pass as an unchanged file.
        QVERIFY(!previous.isEmpty());
        // Drops the thanks for the earlier file, so that the count below sees only the box of the
        // failed write.
        MessageBox::takeAnsweredForTests();
        showAgain(*form);
    }
    // Optional, because only some rows mount anything and because the mount has to be lifted in
    // the middle of the test. If a check fails first, its destructor still unmounts.
    std::optional<ReadOnlyBindMount> readOnly;
    if (fault == QLatin1String("directory")) {
        // A directory now holds the very name the file needs.
        QVERIFY(QDir(directory()).mkdir(QStringLiteral("Regster.rg")));
    } else if (fault == QLatin1String("read-only")) {
        // Comes after the earlier file was written, which the mount would have prevented.
        readOnly.emplace(directory());
        QVERIFY2(readOnly->made(), qPrintable(readOnly->fault()));
    }
    QTest::keyClicks(child(*form, "Text1"), QStringLiteral("Ed"));
    click(*form, "Option2");
    click(*form, "Check2");

    {
        // Sixteen bytes are too few even for two lines: "Name: Ed" and "E-Mail: " with their line
        // ends take ten each. The braces end the limit right after the click, so the later attempt
        // can write. Rows with another fault set no bound.
        FileSizeLimit limit(fault == QLatin1String("limit") ? 16 : RLIM_INFINITY);
        QVERIFY(limit.active());
        click(*form, "Command1");
    }

    const QList<MessageBox::Shown> shown = MessageBox::takeAnsweredForTests();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0].icon, QMessageBox::Critical);
    QCOMPARE(shown[0].title, QStringLiteral("Regester"));
    // Built from the folder given to the form, which in the "missing" row is not the test's own
    // directory.
    const QString path = QDir::toNativeSeparators(registrationFilePath(programDirectory));
    QVERIFY2(shown[0].text.contains(path), qPrintable(shown[0].text));
    QVERIFY2(shown[0].text.contains(reason, Qt::CaseInsensitive), qPrintable(shown[0].text));

    // Nothing lost: the window stays with everything entered, and an earlier
    // file stays whole with no half-written one beside it.
    QVERIFY(form->isVisible());
    QCOMPARE(child<QLineEdit>(*form, "Text1")->text(), QStringLiteral("Ed"));
    QCOMPARE(form->operatingSystem(), QStringLiteral("Windows NT"));
    QCOMPARE(form->onlineServices(), QStringLiteral("AOL "));
    if (earlierFile) {
        QCOMPARE(fileBytes(), previous);
        // Hidden files are listed as well, so a temporary file left over from the failed write
        // would be noticed under any name.
        QCOMPARE(QDir(directory()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{"Regster.rg"});
    }

    // The user mends the fault and presses OK again.
    if (fault == QLatin1String("directory"))
        QVERIFY(QDir(directory()).rmdir(QStringLiteral("Regster.rg")));
    else if (fault == QLatin1String("missing"))
        QVERIFY(QDir(directory()).mkdir(QStringLiteral("gone")));
    // Unmounts in the read-only rows, making the directory writable again, and does nothing in the
    // others.
    readOnly.reset();
    click(*form, "Command1");
    QCOMPARE(MessageBox::takeAnsweredForTests().value(0).icon, QMessageBox::Information);
    QVERIFY(!form->isVisible());
    QFile written(registrationFilePath(programDirectory));
    QVERIFY(written.open(QIODevice::ReadOnly));
    // The name was typed only once, before the failure, so finding it here shows that the second
    // OK wrote the entries the form had kept.
    QVERIFY(written.readAll().startsWith("Name: Ed\r\n"));
}

void RegistrationTest::aStrangersLinkIsNotWrittenThrough() {
    // Guards against another user's link in a program folder every user may
    // write having the registration replace a file of the user's own: the
    // program followed the link itself, where the kernel's protection of
    // sticky folders does not reach.
    if (!testsupport::mayActAsAnotherUser())
        QSKIP(testsupport::kNeedsRoot);
    shareProgramFolder();
    const QString home = filePath(QStringLiteral("home"));
    const QString target = home + QStringLiteral("/regtarget");
    QVERIFY(QDir().mkdir(home));
    QVERIFY(writeFile(target, "the user's own file\n"));
    // Both names are encoded beforehand, so the step run as the other user is a bare symlink()
    // call. The link then belongs to that user while its target belongs to the user running the
    // test.
    const QByteArray link = QFile::encodeName(registrationPath());
    const QByteArray targetName = QFile::encodeName(target);
    QVERIFY(testsupport::asAnotherUser(
        [&] { return ::symlink(targetName.constData(), link.constData()) == 0; }));
    struct stat before {};
    QVERIFY(::stat(targetName.constData(), &before) == 0);
    // Taken once the link is in place and before the form opens, so a later difference can only
    // come from the attempt to register.
    const QStringList folder = everythingIn(directory());

    auto form = open();
    QTest::keyClicks(child(*form, "Text1"), QStringLiteral("Vi"));
    click(*form, "Command1");

    const QList<MessageBox::Shown> shown = MessageBox::takeAnsweredForTests();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0].icon, QMessageBox::Critical);
    const QString path = QDir::toNativeSeparators(registrationPath());
    // The path appears twice in the expected text; a single arg() call replaces both places marked
    // %1.
    QCOMPARE(shown[0].text,
             QStringLiteral("The registration file %1 could not be written:\nthe symbolic link %1 "
                            "belongs to user nobody (65534), who is neither the user running this "
                            "program nor the owner of the folder it is in; it was not followed")
                 .arg(path));
    QVERIFY(form->isVisible());
    // The file is untouched, not merely the same, and nothing was added.
    struct stat after {};
    QVERIFY(::stat(targetName.constData(), &after) == 0);
    QCOMPARE(fileBytes(target), QByteArray("the user's own file\n"));
    // The same inode rules out that the file was replaced by a new one of equal content; the
    // unchanged modification time, down to the nanosecond, rules out that it was rewritten in
    // place.
    QCOMPARE(after.st_ino, before.st_ino);
    QCOMPARE(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    QCOMPARE(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    QCOMPARE(everythingIn(directory()), folder);
    QCOMPARE(everythingIn(home), QStringList{"regtarget"});
    // The link itself must also still be there and lead to the same file, neither removed nor
    // replaced.
    QCOMPARE(QFileInfo(registrationPath()).symLinkTarget(), target);
}

void RegistrationTest::theUsersOwnLinkIsWrittenThrough() {
    // The user's own link, in the same shared folder, still leads to where
    // the user keeps the file, which keeps its permissions.
    shareProgramFolder();
    const QString mine = filePath(QStringLiteral("mine"));
    const QString target = mine + QStringLiteral("/registration.txt");
    QVERIFY(QDir().mkdir(mine));
    QVERIFY(writeFile(target, "an earlier one\n"));
    // Mode 0640 is not what a newly created file gets under the common umask of 022, so a target
    // replaced without carrying its permissions over would be noticed.
    QVERIFY(::chmod(QFile::encodeName(target).constData(), 0640) == 0);
    QVERIFY(QFile::link(target, registrationPath()));

    auto form = open();
    QTest::keyClicks(child(*form, "Text1"), QStringLiteral("Mo"));
    click(*form, "Command1");

    QCOMPARE(MessageBox::takeAnsweredForTests().value(0).icon, QMessageBox::Information);
    // Were the registration written over the link, a plain file would stand here and the target
    // would be empty.
    QCOMPARE(QFileInfo(registrationPath()).symLinkTarget(), target);
    QVERIFY(fileBytes(target).startsWith("Name: Mo\r\n"));
    struct stat st {};
    QVERIFY(::stat(QFile::encodeName(target).constData(), &st) == 0);
    // The mask drops the file type and keeps the permission bits with set-user-ID, set-group-ID
    // and sticky.
    QCOMPARE(st.st_mode & 07777, mode_t(0640));
    // No temporary file may stay beside the target either, as a replacement could be prepared in
    // that folder.
    QCOMPARE(everythingIn(mine), QStringList{"registration.txt"});
}

// Goes through the main window from end to end: opening by shortcut, filling in by keys and mouse,
// OK, and opening again from the menu.
void RegistrationTest::registerAsAUserWould() {
    BUILD({fixture::namedGame(QStringLiteral("Doom"))});
    const auto window = openMainWindow();
    // A failed check inside a helper returns from that helper only, so the test asks here before
    // it uses the window.
    if (QTest::currentTestFailed())
        return;
    MainWindow& main = *window;

    // Ctrl+R from the search box opens the window modal, the name box ready.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_R, Qt::ControlModifier);
    // The main window owns this form, so the test holds a plain pointer and must not delete it.
    auto* form = main.findChild<RegistrationWindow*>();
    QVERIFY(form);
    waitUntilActive(*form);
    QCOMPARE(QApplication::activeModalWidget(), form);
    QCOMPARE(QApplication::focusWidget(), child(*form, "Text1"));

    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Fay Player"));
    // Moves on by Tab as a user would, so the address reaches Text2 only if the tab order is
    // right.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("fay@example.net"));
    // Check1 is clicked twice and ends up cleared, leaving Check2 and Check4 as the services to
    // report.
    for (const char* name : {"Option2", "Check1", "Check1", "Check2", "Check4", "Option7"})
        click(*form, name);
    const QDateTime before = QDateTime::currentDateTime();
    click(*form, "Command1");
    const QDateTime after = QDateTime::currentDateTime();

    const QStringList lines = fileLines();
    QCOMPARE(lines.mid(0, 5),
             (QStringList{"Name: Fay Player", "E-Mail: fay@example.net", "OS: Windows NT",
                          "On Line Service: AOL Prodogy ", "Modem type: ISDN"}));
    QCOMPARE(lines.size(), 6);
    QVERIFY2(lines[5] == stamp(before) || lines[5] == stamp(after), qPrintable(lines[5]));
    const QList<MessageBox::Shown> shown = MessageBox::takeAnsweredForTests();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0].icon, QMessageBox::Information);
    QCOMPARE(shown[0].lines, thankYouLines);
    QVERIFY(!form->isVisible());

    // Help > Register by the mouse finds everything as it was left.
    main.activateWindow();
    // The menu is clicked only once the main window is active again after the modal form has gone.
    QVERIFY(QTest::qWaitForWindowActive(&main));
    QMenuBar* bar = main.menuBar();
    auto* help = child<QMenu>(main, "Help");
    // A menu's title is no widget of its own, so the click goes to the bar at the place where it
    // draws the menu's action.
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(help->menuAction()).center());
    // The menu may take a moment to appear, and its entry can be clicked only once it is shown.
    QTRY_VERIFY(help->isVisible());
    QTest::mouseClick(help, Qt::LeftButton, {},
                      help->actionGeometry(child<QAction>(main, "Register")).center());
    waitUntilActive(*form);
    // Still a single form: the menu showed the first one again, which is how the entries checked
    // below could survive.
    QCOMPARE(main.findChildren<RegistrationWindow*>().size(), 1);
    QCOMPARE(child<QLineEdit>(*form, "Text1")->text(), QStringLiteral("Fay Player"));
    QCOMPARE(child<QLineEdit>(*form, "Text2")->text(), QStringLiteral("fay@example.net"));
    QCOMPARE(checkedControls(*form), (QStringList{"Check2", "Check4", "Option2", "Option7"}));
    QCOMPARE(form->operatingSystem(), QStringLiteral("Windows NT"));
    QCOMPARE(form->onlineServices(), QStringLiteral("AOL Prodogy "));
    QCOMPARE(form->modemSpeed(), QStringLiteral("ISDN"));
}

// Supplies main() with the application object and runs the tests. The .moc file is included after
// it because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(RegistrationTest)
#include "tst_registration.moc"
