#pragma once

#include <QCoreApplication>
#include <QMainWindow>
#include <functional>
#include <memory>

namespace Ui {
class MainWindow;
}

class DataSource;
class AboutWindow;
class RegistrationWindow;
class QuestionsWindow;
class GameListModel;
class GamesModel;
class QDataWidgetMapper;
class QLineEdit;
class QWindow;

// The main window: the search box, the game list, the current game's record
// in bound boxes, and the menu that reaches every other window. It owns the
// data source `Data1` and re-opens the database each time it takes the
// activation back from another window of the program.
class MainWindow : public QMainWindow {
    Q_OBJECT

  public:
    explicit MainWindow(QString programDirectory = QCoreApplication::applicationDirPath(),
                        QWidget* parent = nullptr);
    ~MainWindow() override;

    DataSource& Data1() const { return *data1_; }
    GamesModel& gamesModel() const { return *gamesModel_; }
    GameListModel& gameListModel() const { return *gameListModel_; }

    // The database beside the program: the directory, the platform's
    // separator (always added) and "cheats.mdb".
    static QString databasePath(const QString& programDirectory);

    // Prints the current game as shown, as a cheat sheet, on the default
    // printer.
    void PrintCodes();

    // What ending the program does; tests replace the default, which leaves
    // the event loop at once.
    static void setProgramEndForTests(std::function<void()> end);

  protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void Form_Activate();
    void Text1_Change();
    void Print_Click();
    void Exit_Click();
    void About_Click();
    void Register_Click();
    void Welcome_Click();
    void Data1_RefreshFailed(const QString& fault);
    void Data1_CurrentRowChanged(int row);
    void Data1_AboutToLeaveRecord();
    void Data1_SaveFailed(const QString& fault);
    void Data1_RecordSetChanged();
    void DBGrid1_RowChosen(int row);
    void focusWindowChanged(QWindow* window);

    void applyFontsAndColours();
    void placeOnScreen();
    void setUpGameList();
    void bindBoxes();

    std::unique_ptr<Ui::MainWindow> ui;
    QString programDirectory_;
    // The database this run opens, decided at the first activation.
    QString databaseFile_;
    DataSource* data1_;
    GamesModel* gamesModel_;
    GameListModel* gameListModel_;
    QDataWidgetMapper* mapper_;
    QList<QLineEdit*> boundBoxes_;
    // The Help menu's windows, created at their first showing and kept.
    AboutWindow* aboutWindow_ = nullptr;
    RegistrationWindow* registrationWindow_ = nullptr;
    QuestionsWindow* questionsWindow_ = nullptr;

    bool activatedOnce_ = false;
    // Set when another window of the program (not a message box) took the
    // activation; the next activation of this window re-opens the database.
    bool returningFromOwnWindow_ = false;
    bool syncingList_ = false;
    QString reportedFault_;
};
