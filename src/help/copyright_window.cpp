#include "copyright_window.h"

#include "help/taskbar.h"
#include "ui_copyright_window.h"
#include "widgets/designed_font.h"
#include "widgets/pictures.h"

CopyrightWindow::CopyrightWindow(QWidget* parent)
    : ModalWindow(parent), ui(std::make_unique<Ui::CopyrightWindow>()) {
    ui->setupUi(this);
    setWindowIcon(CopyrightIcon());
    setFont(designedControlFont());
    greyBorderlessBoxes();
    setUpAsDesigned(QRect(5745, 4875, 5070, 2160), Border::Fixed);

    connect(ui->Command1, &QPushButton::clicked, this, &QWidget::hide);
}

CopyrightWindow::~CopyrightWindow() = default;

void CopyrightWindow::showEvent(QShowEvent* event) {
    // Sent before the window is mapped, which is when the window manager
    // reads the hint; it drops the hint again whenever the window is hidden.
    keepOutOfTaskbar(windowHandle());
    ModalWindow::showEvent(event);
}
