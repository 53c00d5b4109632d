#pragma once

#include <QDialog>
#include <QRect>

// What the Help menu's windows share. Each is shown modal: while it is up,
// the windows beneath it take no input. Its own buttons only hide it, so its
// boxes keep what was typed until the program ends; the title bar's close
// box hides it the same way. Enter and Esc mean nothing special: no button
// is a default or cancel button.
class HelpWindow : public QDialog {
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

  protected:
    explicit HelpWindow(QWidget* parent);

    enum class Border { Fixed, Resizable };

    // Sets the window up as designed: its client area at `twips` on the
    // screen, its controls (placed by position) scaled to the screen, its
    // captions and the texts already in its boxes fitted to their controls,
    // the border, and no default button among its buttons, so that Enter
    // presses none.
    void setUpAsDesigned(const QRect& twips, Border border);
    // Text boxes without a border on light grey, showing their start.
    void greyBorderlessBoxes();

    void keyPressEvent(QKeyEvent* event) override;
};
