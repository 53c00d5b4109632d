#pragma once

#include "widgets/modal_window.h"

#include <memory>

namespace Ui {
class Form2;
}

class Form5;

// "About ZENTORRA": the program's name, version and the maker's address,
// with a button to the copyright notice.
class Form2 : public ModalWindow {
    Q_OBJECT

  public:
    explicit Form2(QWidget* parent = nullptr);
    ~Form2() override;

  private:
    void Command1_Click();
    void Command2_Click();

    std::unique_ptr<Ui::Form2> ui;
    // Created at its first showing and kept.
    Form5* form5_ = nullptr;
};
