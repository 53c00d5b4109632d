/*
 * Shows a column of question buttons and answers each in a message box. The constructor pairs
 * every question with its box kind, title and text through one helper, so a new question needs a
 * button in the form and one more call. The last button has no answer and just hides the window.
 */
#include "questions_window.h"

#include "ui_questions_window.h"
#include "widgets/designed_font.h"
#include "widgets/message_box.h"

QuestionsWindow::QuestionsWindow(QWidget* parent)
    : ModalWindow(parent), ui(std::make_unique<Ui::QuestionsWindow>()) {
    ui->setupUi(this);
    setFont(designedControlFont());
    setUpAsDesigned(QRect(60, 3540, 2895, 4515), Border::Resizable);

    // The answers' lines are separated by a lone carriage return.
    answer(ui->Command1, &MessageBox::information, QStringLiteral("Please Regester!"),
           QStringLiteral("When you fill out the form and E-mail me the\r"
                          "Created file ,Regester.rg, to me you will get Upgrades.\r"
                          "There will probily be intergrated E-mail in later Versions."));
    answer(ui->Command2, &MessageBox::information, QStringLiteral("Got Me."),
           QStringLiteral("That one has stumped me to,\r"
                          "It Will Be Fixed in Later Versions."));
    answer(ui->Command3, &MessageBox::critical, QStringLiteral("PHHHHTTTTT"),
           QStringLiteral("So Sue Me!!!"));
    answer(ui->Command4, &MessageBox::information, QStringLiteral("Try This."),
           QStringLiteral("Is the database , Cheats.mdb, in the program Directory?"));
    answer(ui->Command5, &MessageBox::information, QStringLiteral("Do This."),
           QStringLiteral("You can get upgrades by filling out the regesteration\r"
                          "and E-mail me the created file Regester.rg."));
    // Connected straight to the widget's own slot, as leaving needs no code of its own.
    connect(ui->Command6, &QPushButton::clicked, this, &QWidget::hide);
}

void QuestionsWindow::answer(QAbstractButton* question, AnswerBox box, const QString& title,
                             const QString& text) {
    // The lambda copies box, title and text: the references point at temporaries of the
    // constructor, gone long before a click. Passing this as context ends the connection when the
    // window is destroyed.
    connect(question, &QAbstractButton::clicked, this,
            [this, box, title, text] { box(this, title, text); });
}

QuestionsWindow::~QuestionsWindow() = default;

void QuestionsWindow::showEvent(QShowEvent* event) {
    ModalWindow::showEvent(event);
    // Every opening starts at the first question.
    ui->Command1->setFocus();
}
