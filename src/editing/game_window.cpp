/*
 * Shows a game's fields in line edits and checks what was typed before announcing it. The
 * constructor ties each GameField to its box in boxes_, and the other methods reach the boxes by
 * field index. Both ways of showing the window go through showFor, which stores the original game
 * and the limits that game() and fault() consult later. OK runs submit, which reads the boxes,
 * checks them and emits submitted() when nothing is wrong.
 */
#include "game_window.h"

#include "ui_game_window.h"
#include "widgets/designed_font.h"
#include "widgets/message_box.h"

#include <QLineEdit>
#include <QPushButton>

GameWindow::GameWindow(QWidget* parent)
    : ModalWindow(parent), ui(std::make_unique<Ui::GameWindow>()) {
    ui->setupUi(this);
    setFont(designedControlFont());
    // Over the main window's list and boxes, which it edits.
    setUpAsDesigned(QRect(2400, 2400, 9000, 4950), Border::Fixed, Qt::Dialog);
    // The Edit command reads the database again itself once it has written.
    setPartOfCommand(true);

    // boxes_ does not own the line edits. A slot has to be filled for every field, since the loops
    // over gameFieldCount use the pointers without a null check.
    boxes_[std::size_t(GameField::NameOfGame)] = ui->Text1;
    const std::array<QLineEdit*, 8> codes = {ui->Text2_0, ui->Text2_1, ui->Text2_2, ui->Text2_3,
                                             ui->Text2_4, ui->Text2_5, ui->Text2_6, ui->Text2_7};
    const std::array<QLineEdit*, 8> descriptions = {ui->Text3_0, ui->Text3_1, ui->Text3_2,
                                                    ui->Text3_3, ui->Text3_4, ui->Text3_5,
                                                    ui->Text3_6, ui->Text3_7};
    // Fields are numbered from 1 and the arrays from 0: cheat 1 is codes[0], the box Text2_0.
    for (int n = 1; n <= 8; ++n) {
        boxes_[std::size_t(cheatField(n))] = codes[std::size_t(n - 1)];
        boxes_[std::size_t(discField(n))] = descriptions[std::size_t(n - 1)];
    }
    boxes_[std::size_t(GameField::Comments)] = ui->Text4;
    // A box takes as much as its field may hold; the window says so at OK,
    // rather than cutting a pasted text short without a word.
    for (QLineEdit* box : boxes_)
        box->setMaxLength(32767);

    connect(ui->Command1, &QPushButton::clicked, this, &GameWindow::submit);
    connect(ui->Command2, &QPushButton::clicked, this, &QWidget::hide);
}

// Defined here because unique_ptr needs the complete Ui::GameWindow to delete it, and the header
// only declares that class.
GameWindow::~GameWindow() = default;

QLineEdit* GameWindow::box(GameField field) const {
    return boxes_[std::size_t(field)];
}

void GameWindow::showForNewGame(const Limits& limits) {
    // The fields of an empty Game are null strings, so a box left empty comes back from game() as
    // null.
    showFor(Game{}, limits, false);
}

void GameWindow::showForChange(const Game& game, const Limits& limits) {
    showFor(game, limits, true);
}

void GameWindow::showFor(const Game& game, const Limits& limits, bool changing) {
    original_ = game;
    limits_ = limits;
    changing_ = changing;
    setWindowTitle(changing ? tr("Change Game") : tr("New Game"));
    for (int f = 0; f < gameFieldCount; ++f) {
        QLineEdit* field = boxes_[std::size_t(f)];
        field->setText(game[std::size_t(f)]);
        // setText leaves the cursor at the end; moving it back shows the start of a text wider
        // than its box.
        field->setCursorPosition(0);
        field->setModified(false);
    }
    ui->Text1->setFocus();
    showModal();
}

GameWindow::Game GameWindow::game() const {
    Game game;
    for (int f = 0; f < gameFieldCount; ++f) {
        const QString typed = boxes_[std::size_t(f)]->text();
        // An empty box cannot tell null from an empty text, so the original decides: a field that
        // was null and is still empty stays null.
        const QString& was = original_[std::size_t(f)];
        if (typed.isEmpty())
            game[std::size_t(f)] = was.isNull() ? QString() : QStringLiteral("");
        else
            game[std::size_t(f)] = typed;
    }
    return game;
}

QString GameWindow::fault(const Game& game) const {
    // A name of blanks alone is refused, but trimming is for this test only; the game keeps the
    // text as typed.
    if (game[0].trimmed().isEmpty())
        return tr("A game needs a name: type it in the box Name Of Game. Nothing was written.");
    for (int f = 0; f < gameFieldCount; ++f) {
        // A limit of 0 skips the check. With a limit of 255, 255 passes and 256 is refused; size()
        // counts UTF-16 units. The first field that is too long ends the search.
        const int limit = limits_[std::size_t(f)];
        const qsizetype length = game[std::size_t(f)].size();
        if (limit > 0 && length > limit) {
            const std::string_view name = fieldName(GameField(f));
            return tr("%1 holds at most %2 characters, and the text typed there has %3. "
                      "Make it shorter; nothing was written.")
                .arg(QString::fromLatin1(name.data(), qsizetype(name.size())))
                .arg(limit)
                .arg(length);
        }
    }
    return {};
}

void GameWindow::submit() {
    const QString wrong = fault(game());
    if (!wrong.isEmpty()) {
        MessageBox::critical(this, windowTitle(), wrong);
        return;
    }
    // The signal carries no game, so a receiver reads it through game(). The window is not hidden
    // here, which keeps the boxes as they are if writing fails.
    emit submitted();
}
