#pragma once

#include "widgets/modal_window.h"

#include <QMessageBox>
#include <memory>

namespace Ui {
class QuestionsWindow;
}

// "Common Questions": a column of question buttons, each answered in a
// message box, and "Thats Enough." to leave.
class QuestionsWindow : public ModalWindow {
    Q_OBJECT

  public:
    explicit QuestionsWindow(QWidget* parent = nullptr);
    ~QuestionsWindow() override;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    using AnswerBox = QMessageBox::StandardButton (*)(QWidget*, const QString&, const QString&);
    // Answers `question`, when pressed, in a message box of the kind `box`.
    void answer(QAbstractButton* question, AnswerBox box, const QString& title,
                const QString& text);

    std::unique_ptr<Ui::QuestionsWindow> ui;
};
