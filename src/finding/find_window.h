#pragma once

#include "data/data_source.h"
#include "widgets/modal_window.h"

#include <QSize>
#include <QTimer>
#include <memory>

namespace Ui {
class FindWindow;
}

class FoundGamesModel;

// Edit > Find in Cheats: one box for words and the games that hold them all,
// in any field, narrowed at every keystroke (WordQuery's rules). Choosing a
// game (a click, Enter, or Show Game) hands it to whoever showed the window
// (chosen()) and hides the window. It can be made larger, the list growing
// with it; nothing of it is kept between runs.
class FindWindow : public ModalWindow {
    Q_OBJECT

  public:
    FindWindow(DataSource& source, QWidget* parent = nullptr);
    ~FindWindow() override;

    // Shows the window with its box selected, ready for new words.
    void showForSearch();
    const FoundGamesModel& foundGames() const { return *found_; }

    // A search of a table this large shows its first games found among the
    // first this many at once, and the rest on the next turn of the event
    // loop, so that a key is answered within a frame whatever the table.
    static void setGamesShownFirst(std::size_t games);

  signals:
    void chosen(const jet::RowRef& where);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void search();
    // The rest of a search whose first games are shown, once the window has
    // painted them; nothing when the words changed since.
    void completeSearch(const QString& words);
    void showResults(std::optional<WordFinder::Results> results, WordFinder::State state,
                     const words::WordQuery& query, bool complete);
    void choose(int row);
    void chooseCurrent();

    std::unique_ptr<Ui::FindWindow> ui;
    DataSource& data_;
    FoundGamesModel* found_;
    // While the words are still being read, the search is asked again.
    QTimer waiting_;
    QSize designed_; // the window's size as placed, which the controls fill
};
