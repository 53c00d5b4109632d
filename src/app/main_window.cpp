#include "main_window.h"

#include "app/grid_view.h"
#include "data/data_source.h"
#include "data/database_location.h"
#include "data/file_writing.h"
#include "data/game_list_model.h"
#include "data/games_loader.h"
#include "data/games_model.h"
#include "data/search_query.h"
#include "editing/game_window.h"
#include "finding/find_window.h"
#include "games/merge_into_copy.h"
#include "help/about_window.h"
#include "help/questions_window.h"
#include "jet/file/journal.h"
#include "merging/merge_summary_window.h"
#include "print/sheet_printer.h"
#include "registration/registration_window.h"
#include "ui_main_window.h"
#include "widgets/caption_fit.h"
#include "widgets/designed_font.h"
#include "widgets/file_dialog.h"
#include "widgets/message_box.h"
#include "widgets/modal_window.h"
#include "widgets/pictures.h"
#include "widgets/progress_wait.h"
#include "widgets/screen_fit.h"
#include "widgets/twips.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDataWidgetMapper>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMessageBox>
#include <QScreen>
#include <QShortcut>
#include <QWindow>
#include <limits>

namespace {

std::function<void()>& programEnd() {
    static std::function<void()> end = [] { QCoreApplication::exit(0); };
    return end;
}

// Each column of the game list is this wide.
constexpr double listColumnTwips = 1544.88;

} // namespace

MainWindow::MainWindow(QString programDirectory, QWidget* parent)
    : QMainWindow(parent), ui(std::make_unique<Ui::MainWindow>()),
      programDirectory_(std::move(programDirectory)), dataSource_(new DataSource(this)),
      gamesModel_(new GamesModel(*dataSource_, this)),
      gameListModel_(new GameListModel(*dataSource_, this)), mapper_(new QDataWidgetMapper(this)) {
    ui->setupUi(this);
    searchBox_ = ui->Text1;
    nameBox_ = ui->Text2_0;
    codeBoxes_ = {ui->Text2_1, ui->Text2_2, ui->Text2_3, ui->Text2_4,
                  ui->Text2_5, ui->Text2_6, ui->Text2_7, ui->Text2_8};
    descriptionBoxes_ = {ui->Text3_0, ui->Text3_1, ui->Text3_2, ui->Text3_3,
                         ui->Text3_4, ui->Text3_5, ui->Text3_6, ui->Text3_7};
    commentBox_ = ui->Text5;
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setWindowIcon(ApplicationIcon());

    applyFontsAndColours();
    placeOnScreen();
    fitCaptions(this, {ui->Text4});
    ui->Data1->setDataSource(dataSource_);
    setUpGameList();
    bindBoxes();

    connect(ui->BringIn, &QAction::triggered, this, &MainWindow::bringInDatabase);
    connect(ui->Print, &QAction::triggered, this, &MainWindow::printCheatSheet);
    connect(ui->Exit, &QAction::triggered, this, &MainWindow::endProgram);
    connect(ui->About, &QAction::triggered, this, &MainWindow::showAbout);
    connect(ui->Register, &QAction::triggered, this, &MainWindow::showRegistration);
    connect(ui->Welcome, &QAction::triggered, this, &MainWindow::showQuestions);
    connect(ui->NewGame, &QAction::triggered, this, &MainWindow::newGame);
    connect(ui->ChangeGame, &QAction::triggered, this, &MainWindow::changeGame);
    connect(ui->DeleteGame, &QAction::triggered, this, &MainWindow::deleteGame);
    connect(ui->FindInCheats, &QAction::triggered, this, &MainWindow::findInCheats);
    connect(dataSource_, &DataSource::currentRowChanged, this, &MainWindow::enableGameCommands);
    enableGameCommands();
    connect(searchBox_, &QLineEdit::textChanged, this, &MainWindow::searchAsTyped);
    connect(dataSource_, &DataSource::refreshFailed, this, &MainWindow::reportOpenFailure);
    connect(dataSource_, &DataSource::currentRowChanged, this, &MainWindow::showRecord);
    connect(dataSource_, &DataSource::aboutToLeaveRecord, this, &MainWindow::submitTypedComment);
    connect(dataSource_, &DataSource::saveFailed, this, &MainWindow::reportSaveFailure);
    connect(dataSource_, &DataSource::recordSetChanged, this, &MainWindow::fitCommentLimit);
    connect(qApp, &QGuiApplication::focusWindowChanged, this, &MainWindow::noteWindowTakingFocus);

    // The menu bar from the keyboard: F10 opens the first menu, as on most
    // desktops; the arrow keys and Enter do the rest (Welcome has no
    // shortcut of its own).
    auto* menuKey = new QShortcut(QKeySequence(Qt::Key_F10), this);
    connect(menuKey, &QShortcut::activated, this,
            [this] { menuBar()->setActiveAction(ui->File->menuAction()); });

    // The menu's shortcuts work from every control of the window, the text
    // boxes included, whose own bindings (cut, select all) would take them.
    for (QWidget* child : findChildren<QWidget*>())
        child->installEventFilter(this);
    searchBox_->setFocus();
}

MainWindow::~MainWindow() = default;

QString MainWindow::databasePath(const QString& programDirectory) {
    return programDirectory + QDir::separator() + QStringLiteral("cheats.mdb");
}

QString MainWindow::installedDatabasePath(const QString& programDirectory) {
    const QString beside = databasePath(programDirectory);
    if (QFileInfo::exists(beside))
        return beside;
    const QString shared = QDir::cleanPath(
        programDirectory + QStringLiteral("/" ZENTORRA_DATABASE_FROM_PROGRAM "/cheats.mdb"));
    return QFileInfo::exists(shared) ? QDir::toNativeSeparators(shared) : beside;
}

void MainWindow::setProgramEndForTests(std::function<void()> end) {
    programEnd() = end ? std::move(end) : [] { QCoreApplication::exit(0); };
}

void MainWindow::applyFontsAndColours() {
    const QFont windowFont = designedFont(QStringLiteral("Arial"), 8.25);
    const QFont controlFont = designedFont(QStringLiteral("MS Sans Serif"), 8.25);
    setFont(windowFont);
    menuBar()->setFont(QApplication::font(menuBar()));
    const QList<QWidget*> controls = {searchBox_, ui->Data1, ui->Frame1};
    for (QWidget* w : controls)
        w->setFont(controlFont);
    for (QLineEdit* box : ui->centralwidget->findChildren<QLineEdit*>())
        box->setFont(controlFont);
    for (QWidget* w :
         std::initializer_list<QWidget*>{ui->Text4, ui->Label1, ui->Label2, commentBox_})
        w->setFont(windowFont);

    // A box shows the start of its text, as a hint must.
    ui->Text4->setCursorPosition(0);
    QPalette hint = ui->Text4->palette();
    hint.setColor(QPalette::Base, QColor(192, 192, 192));
    ui->Text4->setPalette(hint);

    ui->DBGrid1->setFont(designedFont(QStringLiteral("Times New Roman"), 9));
    ui->DBGrid1->setHeadFont(designedFont(QStringLiteral("Times New Roman"), 9.75));
    QPalette grid = ui->DBGrid1->view()->palette();
    grid.setColor(QPalette::Base, Qt::white);
    grid.setColor(QPalette::Text, Qt::black);
    ui->DBGrid1->view()->setPalette(grid);
}

void MainWindow::placeOnScreen() {
    // The designed geometry is the client area, below the menu bar; the
    // window's own geometry includes the menu bar.
    const double dpi = logicalDpiY();
    scaleDesignedLayout(ui->centralwidget, dpi);
    scaleDesignedLayout(ui->Frame1, dpi);
    const QRect client = twipsToPixels(designedPlacement, dpi);
    const int menuHeight = menuBar()->sizeHint().height();
    setFixedSize(client.width(), client.height() + menuHeight);
    ::placeOnScreen(this, QRect(client.x(), client.y() - menuHeight, client.width(),
                                client.height() + menuHeight));
}

void MainWindow::setUpGameList() {
    GridView* view = ui->DBGrid1->view();
    view->setModel(gameListModel_);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    view->setTabKeyNavigation(false);
    view->setTextElideMode(Qt::ElideNone);

    const double dpi = logicalDpiX();
    QHeaderView* columns = view->horizontalHeader();
    columns->setSectionResizeMode(QHeaderView::Interactive);
    columns->setStretchLastSection(false);
    columns->setHighlightSections(false);
    for (int c = 0; c < GameListModel::ColumnCount; ++c)
        view->setColumnWidth(c, twipsToPixels(listColumnTwips, dpi));

    // Record selectors; every row has the same height, which the user may
    // change for all rows at once by dragging a selector's edge.
    view->setSelectorWidth(twipsToPixels(225, dpi));
    view->setRowHeight(QFontMetrics(ui->DBGrid1->font()).height() + 3);

    connect(view->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                if (!syncingList_ && current.isValid())
                    dataSource_->setCurrentRow(current.row());
            });
}

void MainWindow::bindBoxes() {
    // Each box shows the cheat row it stands level with on screen, where the
    // last three of each array stand bottom-up: the sixth box shows row 8,
    // the eighth box row 6.
    constexpr std::array<int, 8> shownRow = {1, 2, 3, 4, 5, 8, 7, 6};
    mapper_->setModel(gamesModel_);
    mapper_->setSubmitPolicy(QDataWidgetMapper::AutoSubmit);
    const auto bind = [this](QLineEdit* box, GameField field) {
        mapper_->addMapping(box, static_cast<int>(field));
        boundBoxes_.append(box);
    };
    bind(nameBox_, GameField::NameOfGame);
    for (std::size_t k = 0; k < shownRow.size(); ++k) {
        bind(codeBoxes_[k], cheatField(shownRow[k]));
        bind(descriptionBoxes_[k], discField(shownRow[k]));
    }
    bind(commentBox_, GameField::Comments);
}

bool MainWindow::event(QEvent* event) {
    const bool handled = QMainWindow::event(event);
    if (event->type() == QEvent::WindowActivate && (!activatedOnce_ || returningFromOwnWindow_)) {
        activatedOnce_ = true;
        returningFromOwnWindow_ = false;
        openDatabase();
    }
    return handled;
}

void MainWindow::noteWindowTakingFocus(QWindow* window) {
    if (!window || window == windowHandle())
        return;
    // A message box (ours, or one shown over another window) is part of the
    // handler that showed it, not a window the user went to; leaving it must
    // not re-open the database, or a box about a failed open would return at
    // once. Popups (menus, tool tips) never take the activation.
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->windowHandle() != window)
            continue;
        // So is a window that is part of its command, and the one that tells
        // how far a merge is, of the opening that waits for it.
        const auto* modal = qobject_cast<ModalWindow*>(top);
        if (qobject_cast<QMessageBox*>(top) || qobject_cast<QProgressDialog*>(top) ||
            (modal && modal->isPartOfCommand()) || top->windowType() == Qt::Popup ||
            top->windowType() == Qt::ToolTip)
            return;
        returningFromOwnWindow_ = true;
        return;
    }
}

void MainWindow::searchAsTyped() {
    // Every change searches at once: typing, deleting, a paste or a cut.
    dataSource_->setRecordSource(SearchQuery(trimSpaces(searchBox_->text())));
    dataSource_->refresh();
    searchBox_->setFocus();
}

void MainWindow::openDatabase() {
    // Which file is decided once a run: the one beside the program, or the
    // user's own copy where that one cannot be written.
    DatabaseLocation location;
    if (databaseFile_.isEmpty()) {
        location = waitShowingProgress(this, tr("Bringing the new games into your database..."),
                                       [this](const ProgressReport& progress) {
                                           return locateDatabase(
                                               installedDatabasePath(programDirectory_), progress);
                                       });
        databaseFile_ = location.path;
    }
    dataSource_->setDatabaseName(databaseFile_);
    dataSource_->refresh();
    if (dataSource_->lastError().isEmpty())
        reportedFault_.clear();
    if (!location.fault.isEmpty())
        MessageBox::critical(this, windowTitle(), location.fault);
    // What a stranger left at the journal's name is read past, not played:
    // the user hears why their file was read as it is.
    if (const std::optional<std::string> why = jet::ignoredJournal(toFilesystemPath(databaseFile_)))
        MessageBox::information(this, windowTitle(), QString::fromStdString(*why));
    if (location.installedChanged)
        reportMerge(location);
}

void MainWindow::reportMerge(const DatabaseLocation& location) {
    if (!location.mergeFault.isEmpty()) {
        MessageBox::critical(
            this, windowTitle(),
            tr("A new database of games came with the program, %1, but it could not be merged "
               "into your own copy, %2: %3\n\nYour copy is as it was. The merge is tried again "
               "when the program next starts.")
                .arg(QDir::toNativeSeparators(location.installed),
                     QDir::toNativeSeparators(location.path), location.mergeFault));
        return;
    }
    if (!location.merge)
        return;
    if (!mergeSummaryWindow_)
        mergeSummaryWindow_ = new MergeSummaryWindow(this);
    mergeSummaryWindow_->showSummary(
        summarizeMerge(*location.merge, location.installed, location.backup));
}

void MainWindow::bringInDatabase() {
    // What is typed is written before the file is merged and replaced.
    if (!dataSource_->commitEdit())
        return;
    const QString chosen = FileDialog::chooseDatabase(this, tr("Bring In Another Database"));
    if (chosen.isEmpty())
        return;
    QString fault;
    const QString copy = resolveTrustedPath(databaseFile_, &fault);
    std::optional<games::MergeReport> report;
    if (fault.isEmpty()) {
        try {
            report = waitShowingProgress(this,
                                         tr("Bringing the games of %1 into your database...")
                                             .arg(QDir::toNativeSeparators(chosen)),
                                         [&](const ProgressReport& progress) {
                                             return games::mergeIntoCopy(
                                                 QFile::encodeName(copy).toStdString(),
                                                 QFile::encodeName(chosen).toStdString(), {},
                                                 jet::FileCalls::system(), progress);
                                         });
        } catch (const std::exception& e) {
            fault = QString::fromLocal8Bit(e.what());
        }
    }
    if (!report) {
        MessageBox::critical(this, windowTitle(),
                             tr("%1 could not be merged into %2: %3\n\nYour database is as it "
                                "was.")
                                 .arg(QDir::toNativeSeparators(chosen),
                                      QDir::toNativeSeparators(databaseFile_), fault));
        return;
    }
    dataSource_->refresh();
    if (!mergeSummaryWindow_)
        mergeSummaryWindow_ = new MergeSummaryWindow(this);
    mergeSummaryWindow_->showSummary(summarizeMerge(
        *report, chosen,
        QFile::decodeName(games::backupOf(QFile::encodeName(copy).toStdString()).c_str())));
}

void MainWindow::reportOpenFailure(const QString& fault) {
    // The same fault is told once; it is told again only after an open that
    // worked or a different fault. A fault of the moment (another program
    // was saving, and stayed at it while we waited) is told every time: the
    // empty list it leaves would otherwise look like a search that found
    // nothing.
    if (dataSource_->lastErrorIsPassing()) {
        reportedFault_.clear();
    } else {
        if (fault == reportedFault_)
            return;
        reportedFault_ = fault;
    }
    MessageBox::critical(
        this, windowTitle(),
        tr("The database %1 could not be opened:\n%2\n\n")
                .arg(QDir::toNativeSeparators(dataSource_->databaseName()), fault) +
            QStringLiteral("Is the database , Cheats.mdb, in the program Directory?"));
}

void MainWindow::showRecord(int row) {
    // An edit of the comment belongs to the record it was typed on, also when
    // the record changes while the box keeps the focus (the navigation bar
    // takes none). After a refresh the mapper's record is gone and nothing is
    // written.
    if (mapper_->currentIndex() >= 0 && commentBox_->isModified())
        mapper_->submit();
    commentBox_->setModified(false);

    if (row < 0) {
        for (QLineEdit* box : std::as_const(boundBoxes_))
            box->clear();
    } else {
        mapper_->setCurrentIndex(row);
    }

    GridView* view = ui->DBGrid1->view();
    syncingList_ = true;
    if (row < 0) {
        view->selectionModel()->clear();
    } else {
        const QModelIndex index = gameListModel_->index(row, GameListModel::NameOfGame);
        view->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect |
                                                           QItemSelectionModel::Rows);
        view->scrollTo(index);
    }
    syncingList_ = false;
}

void MainWindow::submitTypedComment() {
    // What is typed in the comment box goes to the data source before the
    // record is left, so that it is written then.
    if (mapper_->currentIndex() >= 0 && commentBox_->isModified()) {
        mapper_->submit();
        commentBox_->setModified(false);
    }
}

void MainWindow::reportSaveFailure(const QString& fault) {
    // The record stays current and the box keeps what was typed.
    MessageBox::critical(this, windowTitle(),
                         tr("The comment could not be saved to the database %1:\n%2")
                             .arg(QDir::toNativeSeparators(dataSource_->databaseName()), fault));
}

void MainWindow::fitCommentLimit() {
    // A comment longer than its field cannot be typed; a memo takes more
    // than a line edit's default limit, which would cut a long one short.
    const int limit = dataSource_->recordSet().commentsLimit();
    commentBox_->setMaxLength(limit > 0 ? limit : std::numeric_limits<int>::max());
}

void MainWindow::printCheatSheet() {
    // The sheet shows what the boxes show, a comment not yet saved included,
    // the rows in the arrays' order.
    CheatSheet sheet;
    sheet.gameName = nameBox_->text();
    sheet.comment = commentBox_->text();
    for (std::size_t k = 0; k < sheet.rows.size(); ++k)
        sheet.rows[k] = {codeBoxes_[k]->text(), descriptionBoxes_[k]->text()};
    SheetPrinter::print(this, sheet);
}

void MainWindow::endProgram() {
    // A comment typed and not yet written is written first; if that fails the
    // program stays, so that nothing typed is lost.
    if (!dataSource_->commitEdit())
        return;
    programEnd()();
}

void MainWindow::showAbout() {
    if (!aboutWindow_)
        aboutWindow_ = new AboutWindow(this);
    aboutWindow_->showModal();
}

void MainWindow::showRegistration() {
    // Created at its first showing and kept: it holds what the user entered.
    // The registration file goes beside the database in use: the program
    // directory, or the user's own where that cannot be written.
    if (!registrationWindow_)
        registrationWindow_ = new RegistrationWindow(
            databaseFile_.isEmpty() ? programDirectory_ : QFileInfo(databaseFile_).absolutePath(),
            this, programDirectory_);
    registrationWindow_->showModal();
}

void MainWindow::showQuestions() {
    if (!questionsWindow_)
        questionsWindow_ = new QuestionsWindow(this);
    questionsWindow_->showModal();
}

void MainWindow::enableGameCommands() {
    const bool current = dataSource_->currentRow() >= 0;
    ui->ChangeGame->setEnabled(current);
    ui->DeleteGame->setEnabled(current);
}

namespace {

GameWindow::Limits fieldLimits(const DataSource& data) {
    GameWindow::Limits limits{};
    for (int f = 0; f < gameFieldCount; ++f)
        limits[std::size_t(f)] = data.fieldLimit(GameField(f));
    return limits;
}

} // namespace

void MainWindow::newGame() {
    // A comment typed on the current game is written before anything else
    // is; if it cannot be, the user hears why and stays with it.
    if (!dataSource_->commitEdit())
        return;
    if (!gameWindow_) {
        gameWindow_ = new GameWindow(this);
        connect(gameWindow_, &GameWindow::submitted, this, &MainWindow::writeGame);
    }
    gameWindow_->showForNewGame(fieldLimits(*dataSource_));
}

void MainWindow::changeGame() {
    const int row = dataSource_->currentRow();
    if (row < 0 || !dataSource_->commitEdit())
        return;
    if (!gameWindow_) {
        gameWindow_ = new GameWindow(this);
        connect(gameWindow_, &GameWindow::submitted, this, &MainWindow::writeGame);
    }
    gameWindow_->showForChange(dataSource_->game(row), fieldLimits(*dataSource_));
}

void MainWindow::writeGame() {
    const DataSource::Change done =
        gameWindow_->isChange()
            ? dataSource_->changeGame(dataSource_->currentRow(), gameWindow_->original(),
                                      gameWindow_->game())
            : dataSource_->addGame(gameWindow_->game());
    if (!done.fault.isEmpty()) {
        // The window stays up with everything typed.
        MessageBox::critical(
            gameWindow_, gameWindow_->windowTitle(),
            tr("The game could not be written to the database %1:\n%2")
                .arg(QDir::toNativeSeparators(dataSource_->databaseName()), done.fault));
        return;
    }
    gameWindow_->hide();
    if (done.where)
        showGame(*done.where);
}

void MainWindow::showGame(const jet::RowRef& where) {
    std::optional<int> row = dataSource_->rowOf(where);
    if (!row && !searchBox_->text().isEmpty()) {
        searchBox_->clear(); // searches at once, for every game
        row = dataSource_->rowOf(where);
    }
    if (row)
        dataSource_->setCurrentRow(*row);
}

void MainWindow::deleteGame() {
    const int row = dataSource_->currentRow();
    if (row < 0 || !dataSource_->commitEdit())
        return;
    const QString name = dataSource_->text(row, GameField::NameOfGame);
    if (MessageBox::question(this, windowTitle(),
                             tr("Delete the game \"%1\", with its cheats and comment, from "
                                "the database?")
                                 .arg(name)) != QMessageBox::Yes)
        return;
    const DataSource::Change done = dataSource_->deleteGame(row);
    if (!done.fault.isEmpty())
        MessageBox::critical(
            this, windowTitle(),
            tr("The game could not be deleted from the database %1:\n%2")
                .arg(QDir::toNativeSeparators(dataSource_->databaseName()), done.fault));
}

void MainWindow::findInCheats() {
    // A comment typed here is saved first, so that its words are found.
    dataSource_->commitEdit();
    if (!findWindow_) {
        findWindow_ = new FindWindow(*dataSource_, this);
        connect(findWindow_, &FindWindow::chosen, this, &MainWindow::showGame);
    }
    findWindow_->showForSearch();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (!dataSource_->commitEdit()) {
        event->ignore();
        return;
    }
    event->accept();
    programEnd()();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ShortcutOverride) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const QKeySequence pressed(key->keyCombination());
        for (const QAction* action :
             {ui->Print, ui->Exit, ui->NewGame, ui->FindInCheats, ui->About, ui->Register}) {
            if (action->isEnabled() && action->shortcut() == pressed) {
                // Not accepting the override lets the menu's shortcut fire.
                event->ignore();
                return true;
            }
        }
    }
    return QMainWindow::eventFilter(watched, event);
}
