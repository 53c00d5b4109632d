#include "form2.h"

#include "help/form5.h"
#include "ui_form2.h"
#include "widgets/contact_address.h"
#include "widgets/designed_font.h"
#include "widgets/pictures.h"

Form2::Form2(QWidget* parent) : ModalWindow(parent), ui(std::make_unique<Ui::Form2>()) {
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
    ui->Command1->setCursor(Qt::ArrowCursor);
    ui->Command2->setCursor(Qt::ArrowCursor);

    setUpAsDesigned(QRect(4230, 4560, 7920, 2745), Border::Fixed);

    connect(ui->Command1, &QPushButton::clicked, this, &Form2::Command1_Click);
    connect(ui->Command2, &QPushButton::clicked, this, &Form2::Command2_Click);
}

Form2::~Form2() = default;

void Form2::Command1_Click() {
    hide();
}

void Form2::Command2_Click() {
    // Built at the first press only; later presses show the same window again. Having this window
    // as parent, it is deleted by Qt along with it.
    if (!form5_)
        form5_ = new Form5(this);
    form5_->showModal();
}
