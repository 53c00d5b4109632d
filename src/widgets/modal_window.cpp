#include "modal_window.h"

#include "widgets/caption_fit.h"
#include "widgets/screen_fit.h"
#include "widgets/twips.h"

#include <QGroupBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QWindow>

ModalWindow::ModalWindow(QWidget* parent) : QDialog(parent) {}

void ModalWindow::showModal() {
    setWindowModality(Qt::ApplicationModal);
    show();
    raise();
    activateWindow();
}

void ModalWindow::setUpAsDesigned(const QRect& twips, Border border, Qt::WindowType type) {
    const Qt::WindowFlags titleBar = type | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                     Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    setWindowFlags(border == Border::Fixed ? titleBar | Qt::MSWindowsFixedSizeDialogHint
                                           : titleBar | Qt::WindowMinMaxButtonsHint);
    for (QPushButton* button : findChildren<QPushButton*>()) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }

    const double dpi = logicalDpiY();
    scaleDesignedLayout(this, dpi);
    for (QGroupBox* frame : findChildren<QGroupBox*>(Qt::FindDirectChildrenOnly))
        scaleDesignedLayout(frame, dpi);
    const QRect client = twipsToPixels(twips, dpi);
    if (border == Border::Fixed)
        setFixedSize(client.size());
    placeOnScreen(this, client);

    // The boxes that hold a text already hold one of the program's own.
    QList<QLineEdit*> fixedTexts;
    for (QLineEdit* box : findChildren<QLineEdit*>())
        if (!box->text().isEmpty())
            fixedTexts.append(box);
    fitCaptions(this, fixedTexts);
}

void ModalWindow::greyBorderlessBoxes() {
    for (QLineEdit* box : findChildren<QLineEdit*>()) {
        QPalette grey = box->palette();
        grey.setColor(QPalette::Base, QColor(192, 192, 192));
        box->setPalette(grey);
        box->setFrame(false);
        box->setCursorPosition(0);
    }
}

void ModalWindow::keyPressEvent(QKeyEvent* event) {
    // A dialog closes on Esc; these windows leave only by their buttons.
    if (event->matches(QKeySequence::Cancel)) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void ModalWindow::setVisible(bool visible) {
    const bool hiding = !visible && isVisible();
    QDialog::setVisible(visible);
    if (!hiding)
        return;
    // Asked of the window itself: while this one still has the focus, the
    // window beneath counts as active already (it owns this one), and
    // activateWindow() would do nothing.
    if (QWidget* beneath = parentWidget(); beneath && beneath->isVisible())
        if (QWindow* handle = beneath->window()->windowHandle())
            handle->requestActivate();
}
