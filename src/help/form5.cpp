#include "form5.h"

#include "help/taskbar.h"
#include "ui_form5.h"
#include "widgets/designed_font.h"
#include "widgets/pictures.h"

Form5::Form5(QWidget* parent) : ModalWindow(parent), ui(std::make_unique<Ui::Form5>()) {
    ui->setupUi(this);
    setWindowIcon(CopyrightIcon());
    setFont(designedControlFont());
    greyBorderlessBoxes();
    setUpAsDesigned(QRect(5745, 4875, 5070, 2160), Border::Fixed);

    connect(ui->Command1, &QPushButton::clicked, this, &Form5::Command1_Click);
}

Form5::~Form5() = default;

void Form5::showEvent(QShowEvent* event) {
    // Sent before the window is mapped, which is when the window manager
    // reads the hint; it drops the hint again whenever the window is hidden.
    keepOutOfTaskbar(windowHandle());
    ModalWindow::showEvent(event);
}

void Form5::Command1_Click() {
    hide();
}
