#pragma once

#include <QPushButton>

// A button whose caption wraps onto as many lines as the button's width
// needs, centred; a plain button shows one line and cuts the rest off.
class WrappingButton : public QPushButton {
    Q_OBJECT

  public:
    explicit WrappingButton(QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent* event) override;
};
