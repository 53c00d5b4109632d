#pragma once

#include "data/data_source.h"
#include "widgets/modal_window.h"

#include <QString>
#include <array>
#include <memory>

namespace Ui {
class GameWindow;
}

class QLineEdit;

// The window for a game of the user's own: its name, its eight cheat codes
// with their descriptions, and a comment, for a new game or filled with one
// to change. OK checks the name and the lengths the table allows, then hands
// the game to whoever showed the window (submitted()), which writes it and
// hides the window, or leaves it up with everything typed when the write
// fails. Cancel hides it and writes nothing.
class GameWindow : public ModalWindow {
    Q_OBJECT

  public:
    using Game = DataSource::Game;
    // How many characters each field holds (0: no limit known).
    using Limits = std::array<int, gameFieldCount>;

    explicit GameWindow(QWidget* parent = nullptr);
    ~GameWindow() override;

    // Empty boxes, for a game to add.
    void showForNewGame(const Limits& limits);
    // The boxes filled with `game`, to change it.
    void showForChange(const Game& game, const Limits& limits);

    bool isChange() const { return changing_; }
    // The game as it was when the window was shown (empty for a new one).
    const Game& original() const { return original_; }
    // The game as the boxes hold it. An empty box is NULL, unless the field
    // held an empty text before, which it keeps.
    Game game() const;

    QLineEdit* box(GameField field) const;

  signals:
    // OK, with a game whose name and lengths the table takes.
    void submitted();

  private:
    void showFor(const Game& game, const Limits& limits, bool changing);
    void submit();
    // What is wrong with the game for the table, or an empty string.
    QString fault(const Game& game) const;

    std::unique_ptr<Ui::GameWindow> ui;
    std::array<QLineEdit*, gameFieldCount> boxes_{};
    Game original_;
    Limits limits_{};
    bool changing_ = false;
};
