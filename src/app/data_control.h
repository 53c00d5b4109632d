#pragma once

#include <QFrame>

class DataSource;
class QLabel;
class QToolButton;

// The navigation bar of a data source: first, previous, next and last record
// buttons around the data source's caption. It takes no keyboard focus.
class DataControl : public QFrame {
    Q_OBJECT

  public:
    explicit DataControl(QWidget* parent = nullptr);

    void setDataSource(DataSource* source);

    QToolButton* firstButton() const { return first_; }
    QToolButton* previousButton() const { return previous_; }
    QToolButton* nextButton() const { return next_; }
    QToolButton* lastButton() const { return last_; }
    QString caption() const;

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    QToolButton* first_;
    QToolButton* previous_;
    QToolButton* next_;
    QToolButton* last_;
    QLabel* caption_;
};
