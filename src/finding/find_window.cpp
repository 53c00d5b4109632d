#include "find_window.h"

#include "found_games_model.h"
#include "ui_find_window.h"
#include "widgets/designed_font.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QResizeEvent>

namespace {

std::size_t gamesShownFirst = 200'000;

} // namespace

void FindWindow::setGamesShownFirst(std::size_t games) {
    gamesShownFirst = std::max<std::size_t>(games, 1);
}

FindWindow::FindWindow(DataSource& source, QWidget* parent)
    : ModalWindow(parent), ui(std::make_unique<Ui::FindWindow>()), data_(source),
      found_(new FoundGamesModel(this)) {
    ui->setupUi(this);
    setFont(designedControlFont());
    ui->List1->setModel(found_);
    ui->List1->setSelectionBehavior(QAbstractItemView::SelectRows);
    ui->List1->setSelectionMode(QAbstractItemView::SingleSelection);
    ui->List1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // A million games found lay out as fast as ten: every row one line high,
    // and no header of rows to measure.
    ui->List1->verticalHeader()->hide();
    ui->List1->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    ui->List1->verticalHeader()->setDefaultSectionSize(ui->List1->fontMetrics().height() + 4);
    ui->List1->horizontalHeader()->setStretchLastSection(true);
    ui->List1->horizontalHeader()->setHighlightSections(false);
    setUpAsDesigned(QRect(1800, 1800, 9000, 5400), Border::Resizable, Qt::Dialog);
    // The game it finds is made current; a re-opening would undo that.
    setPartOfCommand(true);
    designed_ = size();
    setMinimumSize(designed_ / 2);
    const int listWidth = ui->List1->width();
    ui->List1->setColumnWidth(FoundGamesModel::NameColumn, listWidth * 3 / 10);
    ui->List1->setColumnWidth(FoundGamesModel::FieldColumn, listWidth * 3 / 20);

    ui->Text1->installEventFilter(this);
    ui->List1->installEventFilter(this);
    waiting_.setInterval(100);
    connect(&waiting_, &QTimer::timeout, this, &FindWindow::search);
    connect(ui->Text1, &QLineEdit::textChanged, this, &FindWindow::search);
    connect(ui->List1, &QAbstractItemView::clicked, this,
            [this](const QModelIndex& index) { choose(index.row()); });
    connect(ui->Command1, &QPushButton::clicked, this, &FindWindow::chooseCurrent);
    connect(ui->Command2, &QPushButton::clicked, this, &QWidget::hide);
}

FindWindow::~FindWindow() = default;

void FindWindow::showForSearch() {
    ui->Text1->selectAll();
    ui->Text1->setFocus();
    search(); // the file may have changed since the window was last up
    showModal();
}

void FindWindow::search() {
    WordFinder& finder = data_.wordFinder();
    const QString words = ui->Text1->text();
    const words::WordQuery query(words);
    // A large table's answer comes in two steps: the games found among its
    // first ones at once, the whole answer and its count once they show.
    const bool inSteps = !query.isEmpty() && finder.indexedGames() > gamesShownFirst;
    std::optional<WordFinder::Results> results =
        finder.find(query, inSteps ? std::optional<std::size_t>(gamesShownFirst) : std::nullopt);
    const WordFinder::State state = finder.state();
    if (state == WordFinder::State::Building) {
        if (!waiting_.isActive())
            waiting_.start();
    } else {
        waiting_.stop();
    }
    showResults(std::move(results), state, query, !inSteps);
    if (inSteps)
        QTimer::singleShot(0, this, [this, words] { completeSearch(words); });
}

void FindWindow::completeSearch(const QString& words) {
    if (ui->Text1->text() != words || !isVisible())
        return;
    WordFinder& finder = data_.wordFinder();
    const words::WordQuery query(words);
    const int current = ui->List1->currentIndex().row();
    showResults(finder.find(query), finder.state(), query, true);
    // The first games are the first of the whole answer: the row the user
    // is on stays.
    if (current > 0 && current < found_->rowCount())
        ui->List1->setCurrentIndex(found_->index(current, 0));
}

void FindWindow::showResults(std::optional<WordFinder::Results> results, WordFinder::State state,
                             const words::WordQuery& query, bool complete) {
    WordFinder& finder = data_.wordFinder();
    const std::size_t count = results ? results->size() : 0;
    found_->setResults(&finder, std::move(results));
    if (found_->rowCount() > 0)
        ui->List1->setCurrentIndex(found_->index(0, 0));
    if (!complete && state == WordFinder::State::Ready) {
        ui->Label2->setText(count == 1 ? tr("1 game found so far...")
                                       : tr("%1 games found so far...").arg(count));
        return;
    }
    switch (state) {
    case WordFinder::State::Building:
        ui->Label2->setText(tr("Reading the words of every game..."));
        break;
    case WordFinder::State::Failed:
        ui->Label2->setText(finder.fault());
        break;
    default:
        ui->Label2->setText(query.isEmpty() ? QString()
                            : count == 1    ? tr("1 game found")
                                            : tr("%1 games found").arg(count));
        break;
    }
}

void FindWindow::choose(int row) {
    const std::optional<WordFinder::Result> found = found_->result(row);
    if (!found)
        return;
    hide();
    emit chosen(found->where);
}

void FindWindow::chooseCurrent() {
    choose(ui->List1->currentIndex().row());
}

bool FindWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        if (watched == ui->Text1 && key->key() == Qt::Key_Down && found_->rowCount() > 0) {
            // Down leaves the words for the games found, at the first.
            ui->List1->setFocus();
            ui->List1->setCurrentIndex(found_->index(0, 0));
            return true;
        }
        if (enter && (watched == ui->Text1 || watched == ui->List1)) {
            chooseCurrent();
            return true;
        }
    }
    return ModalWindow::eventFilter(watched, event);
}

void FindWindow::resizeEvent(QResizeEvent* event) {
    ModalWindow::resizeEvent(event);
    if (!designed_.isValid())
        return;
    // The list takes what the window grows by; the box widens with it, and
    // the count and the buttons keep to the bottom, the buttons to the right.
    const QSize grown = event->size() - event->oldSize();
    if (!event->oldSize().isValid() || grown.isNull())
        return;
    ui->Text1->resize(ui->Text1->width() + grown.width(), ui->Text1->height());
    ui->List1->resize(ui->List1->size() + grown);
    ui->Label2->move(ui->Label2->x(), ui->Label2->y() + grown.height());
    for (QWidget* button :
         {static_cast<QWidget*>(ui->Command1), static_cast<QWidget*>(ui->Command2)})
        button->move(button->pos() + QPoint(grown.width(), grown.height()));
}
