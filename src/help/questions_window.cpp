#include "questions_window.h"

#include "ui_questions_window.h"
#include "widgets/designed_font.h"
#include "widgets/message_box.h"

QuestionsWindow::QuestionsWindow(QWidget* parent)
    : ModalWindow(parent), ui(std::make_unique<Ui::QuestionsWindow>()) {
    ui->setupUi(this);
    setFont(designedControlFont());
    setUpAsDesigned(QRect(60, 3540, 2895, 4515), Border::Resizable);

    connect(ui->Command1, &QPushButton::clicked, this, &QuestionsWindow::Command1_Click);
    connect(ui->Command2, &QPushButton::clicked, this, &QuestionsWindow::Command2_Click);
    connect(ui->Command3, &QPushButton::clicked, this, &QuestionsWindow::Command3_Click);
    connect(ui->Command4, &QPushButton::clicked, this, &QuestionsWindow::Command4_Click);
    connect(ui->Command5, &QPushButton::clicked, this, &QuestionsWindow::Command5_Click);
    connect(ui->Command6, &QPushButton::clicked, this, &QuestionsWindow::Command6_Click);
}

QuestionsWindow::~QuestionsWindow() = default;

void QuestionsWindow::showEvent(QShowEvent* event) {
    ModalWindow::showEvent(event);
    // Every opening starts at the first question.
    ui->Command1->setFocus();
}

// The answers' lines are separated by a lone carriage return.

void QuestionsWindow::Command1_Click() {
    MessageBox::information(
        this, QStringLiteral("Please Regester!"),
        QStringLiteral("When you fill out the form and E-mail me the\r"
                       "Created file ,Regester.rg, to me you will get Upgrades.\r"
                       "There will probily be intergrated E-mail in later Versions."));
}

void QuestionsWindow::Command2_Click() {
    MessageBox::information(this, QStringLiteral("Got Me."),
                            QStringLiteral("That one has stumped me to,\r"
                                           "It Will Be Fixed in Later Versions."));
}

void QuestionsWindow::Command3_Click() {
    MessageBox::critical(this, QStringLiteral("PHHHHTTTTT"), QStringLiteral("So Sue Me!!!"));
}

void QuestionsWindow::Command4_Click() {
    MessageBox::information(
        this, QStringLiteral("Try This."),
        QStringLiteral("Is the database , Cheats.mdb, in the program Directory?"));
}

void QuestionsWindow::Command5_Click() {
    MessageBox::information(this, QStringLiteral("Do This."),
                            QStringLiteral("You can get upgrades by filling out the regesteration\r"
                                           "and E-mail me the created file Regester.rg."));
}

void QuestionsWindow::Command6_Click() {
    hide();
}
