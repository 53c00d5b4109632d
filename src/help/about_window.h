#pragma once

#include "widgets/modal_window.h"

#include <memory>

namespace Ui {
class AboutWindow;
}

class CopyrightWindow;

// "About ZENTORRA": the program's name, version and the maker's address,
// with a button to the copyright notice.
class AboutWindow : public ModalWindow {
    Q_OBJECT

  public:
    explicit AboutWindow(QWidget* parent = nullptr);
    ~AboutWindow() override;

  private:
    void showCopyright();

    std::unique_ptr<Ui::AboutWindow> ui;
    // Created at its first showing and kept.
    CopyrightWindow* copyrightWindow_ = nullptr;
};
