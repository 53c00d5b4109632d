#pragma once

#include <QFrame>

class QLabel;
class GridView;

// A data-bound grid: a caption bar above a table of records. The table shows
// a record selector column and takes the keyboard focus for the grid.
class DataGrid : public QFrame {
    Q_OBJECT
    Q_PROPERTY(QString caption READ caption WRITE setCaption)
    Q_PROPERTY(QFont headFont READ headFont WRITE setHeadFont)

  public:
    explicit DataGrid(QWidget* parent = nullptr);

    QString caption() const;
    void setCaption(const QString& caption);
    // The font of the caption and the column headings; the rows use font().
    QFont headFont() const;
    void setHeadFont(const QFont& font);

    GridView* view() const { return view_; }

  private:
    QLabel* caption_;
    GridView* view_;
};
