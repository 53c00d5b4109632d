#pragma once

#include "widgets/modal_window.h"

#include <memory>

namespace Ui {
class CopyrightWindow;
}

// "Copyright Info": the program's copyright notice, over the About window.
// The only window of the program kept out of the task bar.
class CopyrightWindow : public ModalWindow {
    Q_OBJECT

  public:
    explicit CopyrightWindow(QWidget* parent = nullptr);
    ~CopyrightWindow() override;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    std::unique_ptr<Ui::CopyrightWindow> ui;
};
