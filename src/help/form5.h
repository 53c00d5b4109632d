#pragma once

#include "widgets/modal_window.h"

#include <memory>

namespace Ui {
class Form5;
}

// "Copyright Info": the program's copyright notice, over the About window.
// The only window of the program kept out of the task bar.
class Form5 : public ModalWindow {
    Q_OBJECT

  public:
    explicit Form5(QWidget* parent = nullptr);
    ~Form5() override;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void Command1_Click();

    std::unique_ptr<Ui::Form5> ui;
};
