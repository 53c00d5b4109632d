#pragma once

#include <QDialog>
#include <QRect>

// A window shown over the main window, as designed: placed and sized in
// twips, its controls scaled to the screen and its captions fitted. It is
// shown modal: while it is up, the windows beneath it take no input. Its own
// buttons only hide it, so its boxes keep what was typed until the program
// ends; the title bar's close box hides it the same way. Enter and Esc mean
// nothing special: no button is a default or cancel button.
class ModalWindow : public QDialog {
    Q_OBJECT

  public:
    // Shows the window over the others and gives it the activation. Returns
    // at once; the window stays up until one of its buttons hides it.
    void showModal();

    // Hiding gives the activation back to the window beneath; for the main
    // window that re-opens the database. Not every window system hands it
    // back by itself, and it can go only once this window stopped being
    // modal.
    void setVisible(bool visible) override;

    // Whether the window is part of the command that showed it (a game to
    // write, a game to find), which deals with the database itself: the
    // window beneath, taking the activation back from it, reads nothing
    // again. The designed windows are not.
    bool isPartOfCommand() const { return partOfCommand_; }

  protected:
    explicit ModalWindow(QWidget* parent);

    enum class Border { Fixed, Resizable };

    // Sets the window up as designed: its client area at `twips` on the
    // screen, its controls (placed by position, on its surface and in its
    // frames) scaled to the screen, its captions and the texts already in
    // its boxes fitted to their controls, the border, and no default button
    // among its buttons, so that Enter presses none. `type` is the kind of
    // window the window manager is told it is.
    void setUpAsDesigned(const QRect& twips, Border border, Qt::WindowType type = Qt::Window);
    // Text boxes without a border on light grey, showing their start.
    void greyBorderlessBoxes();

    void keyPressEvent(QKeyEvent* event) override;

    void setPartOfCommand(bool part) { partOfCommand_ = part; }

  private:
    bool partOfCommand_ = false;
};
