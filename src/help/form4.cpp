/*
 * Shows a column of question buttons, each of which opens its fixed answer in a message box over
 * this window; the sixth button hides the window. The constructor connects each button to its own
 * handler, and the handlers share no state, so the questions can be asked in any order and
 * repeatedly.
 */
#include "form4.h"

#include "ui_form4.h"
#include "widgets/designed_font.h"
#include "widgets/message_box.h"

Form4::Form4(QWidget* parent) : ModalWindow(parent), ui(std::make_unique<Ui::Form4>()) {
    ui->setupUi(this);
    setFont(designedControlFont());
    setUpAsDesigned(QRect(60, 3540, 2895, 4515), Border::Resizable);

    connect(ui->Command1, &QPushButton::clicked, this, &Form4::Command1_Click);
    connect(ui->Command2, &QPushButton::clicked, this, &Form4::Command2_Click);
    connect(ui->Command3, &QPushButton::clicked, this, &Form4::Command3_Click);
    connect(ui->Command4, &QPushButton::clicked, this, &Form4::Command4_Click);
    connect(ui->Command5, &QPushButton::clicked, this, &Form4::Command5_Click);
    connect(ui->Command6, &QPushButton::clicked, this, &Form4::Command6_Click);
}

// Defined here because the header only forward-declares Ui::Form4, and unique_ptr needs the
// complete type to delete it.
Form4::~Form4() = default;

// The window is hidden, not destroyed, between showings, so the focus would otherwise stay on the
// button last pressed. The base class handles the event first and the focus is set last.
void Form4::showEvent(QShowEvent* event) {
    ModalWindow::showEvent(event);
    // Every opening starts at the first question.
    ui->Command1->setFocus();
}

// The answers' lines are separated by a lone carriage return.

void Form4::Command1_Click() {
    MessageBox::information(
        this, QStringLiteral("Please Regester!"),
        QStringLiteral("When you fill out the form and E-mail me the\r"
                       "Created file ,Regester.rg, to me you will get Upgrades.\r"
                       "There will probily be intergrated E-mail in later Versions."));
}

void Form4::Command2_Click() {
    MessageBox::information(this, QStringLiteral("Got Me."),
                            QStringLiteral("That one has stumped me to,\r"
                                           "It Will Be Fixed in Later Versions."));
}

void Form4::Command3_Click() {
    MessageBox::critical(this, QStringLiteral("PHHHHTTTTT"), QStringLiteral("So Sue Me!!!"));
}

void Form4::Command4_Click() {
    MessageBox::information(
        this, QStringLiteral("Try This."),
        QStringLiteral("Is the database , Cheats.mdb, in the program Directory?"));
}

void Form4::Command5_Click() {
    MessageBox::information(this, QStringLiteral("Do This."),
                            QStringLiteral("You can get upgrades by filling out the regesteration\r"
                                           "and E-mail me the created file Regester.rg."));
}

void Form4::Command6_Click() {
    // Hiding keeps the object and its connections for the next showing.
    hide();
}
