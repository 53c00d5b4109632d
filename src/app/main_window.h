#pragma once

#include "jet/read/database.h"

#include <QCoreApplication>
#include <QMainWindow>
#include <QRect>
#include <array>
#include <functional>
#include <memory>

namespace Ui {
class MainWindow;
}

class AboutWindow;
struct DatabaseLocation;
class DataSource;
class GameListModel;
class FindWindow;
class GameWindow;
class GamesModel;
class MergeSummaryWindow;
class QDataWidgetMapper;
class QLineEdit;
class QWindow;
class QuestionsWindow;
class RegistrationWindow;

// The main window: the search box, the game list, the current game's record
// in bound boxes, and the menu that reaches every other window. It owns the
// data source (the designed control `Data1`) and re-opens the database each
// time it takes the activation back from another window of the program.
class MainWindow : public QMainWindow {
    Q_OBJECT

  public:
    explicit MainWindow(QString programDirectory = QCoreApplication::applicationDirPath(),
                        QWidget* parent = nullptr);
    ~MainWindow() override;

    DataSource& dataSource() const { return *dataSource_; }
    GamesModel& gamesModel() const { return *gamesModel_; }
    GameListModel& gameListModel() const { return *gameListModel_; }

    // Where the design puts the client area, below the menu bar, in twips.
    static constexpr QRect designedPlacement{1800, 2685, 11985, 4500};

    // The database beside the program: the directory, the platform's
    // separator (always added) and "cheats.mdb".
    static QString databasePath(const QString& programDirectory);

    // The database the program starts from: the one beside the program (the
    // build tree, a test's program directory) where there is one, else the
    // one an install put with the shared data (/usr/share/zentorra for the
    // package), else the one beside the program, whose absence the open
    // reports.
    static QString installedDatabasePath(const QString& programDirectory);

    // Prints the current game as shown, as a cheat sheet, on the default
    // printer (File > Print).
    void printCheatSheet();

    // What ending the program does; tests replace the default, which leaves
    // the event loop at once.
    static void setProgramEndForTests(std::function<void()> end);

  protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void openDatabase();
    void searchAsTyped();
    void endProgram();
    void showAbout();
    void showRegistration();
    void showQuestions();
    void newGame();
    void changeGame();
    void deleteGame();
    // Edit > Find in Cheats: the games that hold the words typed, any of
    // them made current here.
    void findInCheats();
    void writeGame();
    // Makes the game of the file's row `where` current; when the list does
    // not hold it, the search box is cleared first, so that it holds every
    // game.
    void showGame(const jet::RowRef& where);
    void enableGameCommands();
    void bringInDatabase();
    void reportMerge(const DatabaseLocation& location);
    void reportOpenFailure(const QString& fault);
    void showRecord(int row);
    void submitTypedComment();
    void reportSaveFailure(const QString& fault);
    void fitCommentLimit();
    void noteWindowTakingFocus(QWindow* window);

    void applyFontsAndColours();
    void placeOnScreen();
    void setUpGameList();
    void bindBoxes();

    std::unique_ptr<Ui::MainWindow> ui;
    QString programDirectory_;
    // The database this run opens, decided at the first activation.
    QString databaseFile_;
    DataSource* dataSource_;
    GamesModel* gamesModel_;
    GameListModel* gameListModel_;
    QDataWidgetMapper* mapper_;
    QLineEdit* searchBox_ = nullptr;
    // The current record's boxes. The code and description arrays run in the
    // designed order, which is the printed sheet's: the n-th description
    // goes with the n-th code.
    QLineEdit* nameBox_ = nullptr;
    std::array<QLineEdit*, 8> codeBoxes_{};
    std::array<QLineEdit*, 8> descriptionBoxes_{};
    QLineEdit* commentBox_ = nullptr;
    QList<QLineEdit*> boundBoxes_;
    // The Help menu's windows, created at their first showing and kept.
    AboutWindow* aboutWindow_ = nullptr;
    RegistrationWindow* registrationWindow_ = nullptr;
    QuestionsWindow* questionsWindow_ = nullptr;
    // The Edit menu's window, for a new game or a changed one.
    GameWindow* gameWindow_ = nullptr;
    MergeSummaryWindow* mergeSummaryWindow_ = nullptr;
    FindWindow* findWindow_ = nullptr;

    bool activatedOnce_ = false;
    // Set when another window of the program (not a message box) took the
    // activation; the next activation of this window re-opens the database.
    bool returningFromOwnWindow_ = false;
    bool syncingList_ = false;
    QString reportedFault_;
};
