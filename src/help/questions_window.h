#pragma once

#include "widgets/modal_window.h"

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
    void Command1_Click();
    void Command2_Click();
    void Command3_Click();
    void Command4_Click();
    void Command5_Click();
    void Command6_Click();

    std::unique_ptr<Ui::QuestionsWindow> ui;
};
