#include "about_window.h"

#include "help/copyright_window.h"
#include "ui_about_window.h"
#include "widgets/contact_address.h"
#include "widgets/designed_font.h"
#include "widgets/pictures.h"

AboutWindow::AboutWindow(QWidget* parent)
    : ModalWindow(parent), ui(std::make_unique<Ui::AboutWindow>()) {
    ui->setupUi(this);
    setWindowIcon(ApplicationIcon());
    setFont(designedControlFont());
    ui->Text4->setFont(designedFont(QStringLiteral("Times New Roman"), 36));
    ui->Image1->setPixmap(SmileyPicture());
    ui->Text7->setText(QStringLiteral("E-Mail Me With Suggestions At: ") + ContactAddress());
    greyBorderlessBoxes();

    // The window's own pointer over its surface, the ordinary arrow over its
    // buttons.
    setCursor(AboutPointer());
    // A child widget without a cursor of its own shows its parent's.
    ui->Command1->setCursor(Qt::ArrowCursor);
    ui->Command2->setCursor(Qt::ArrowCursor);

    setUpAsDesigned(QRect(4230, 4560, 7920, 2745), Border::Fixed);

    connect(ui->Command1, &QPushButton::clicked, this, &QWidget::hide);
    connect(ui->Command2, &QPushButton::clicked, this, &AboutWindow::showCopyright);
}

// Defined here because unique_ptr needs the complete Ui type to delete it.
AboutWindow::~AboutWindow() = default;

void AboutWindow::showCopyright() {
    if (!copyrightWindow_)
        copyrightWindow_ = new CopyrightWindow(this);
    copyrightWindow_->showModal();
}
