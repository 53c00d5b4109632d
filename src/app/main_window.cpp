#include "main_window.h"

#include "data/data_source.h"
#include "data/database_location.h"
#include "data/game_list_model.h"
#include "data/games_model.h"
#include "data/search_query.h"
#include "help/about_window.h"
#include "help/questions_window.h"
#include "print/sheet_printer.h"
#include "registration/registration_window.h"
#include "ui_main_window.h"
#include "widgets/caption_fit.h"
#include "widgets/designed_font.h"
#include "widgets/message_box.h"
#include "widgets/pictures.h"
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
#include <QTableView>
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
      programDirectory_(std::move(programDirectory)), data1_(new DataSource(this)),
      gamesModel_(new GamesModel(*data1_, this)), gameListModel_(new GameListModel(*data1_, this)),
      mapper_(new QDataWidgetMapper(this)) {
    ui->setupUi(this);
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setWindowIcon(ApplicationIcon());

    applyFontsAndColours();
    placeOnScreen();
    fitCaptions(this, {ui->Text4});
    ui->Data1->setDataSource(data1_);
    setUpGameList();
    bindBoxes();

    connect(ui->Print, &QAction::triggered, this, &MainWindow::Print_Click);
    connect(ui->Exit, &QAction::triggered, this, &MainWindow::Exit_Click);
    connect(ui->About, &QAction::triggered, this, &MainWindow::About_Click);
    connect(ui->Register, &QAction::triggered, this, &MainWindow::Register_Click);
    connect(ui->Welcome, &QAction::triggered, this, &MainWindow::Welcome_Click);
    connect(ui->Text1, &QLineEdit::textChanged, this, &MainWindow::Text1_Change);
    connect(data1_, &DataSource::refreshFailed, this, &MainWindow::Data1_RefreshFailed);
    connect(data1_, &DataSource::currentRowChanged, this, &MainWindow::Data1_CurrentRowChanged);
    connect(data1_, &DataSource::aboutToLeaveRecord, this, &MainWindow::Data1_AboutToLeaveRecord);
    connect(data1_, &DataSource::saveFailed, this, &MainWindow::Data1_SaveFailed);
    connect(data1_, &DataSource::recordSetChanged, this, &MainWindow::Data1_RecordSetChanged);
    connect(qApp, &QGuiApplication::focusWindowChanged, this, &MainWindow::focusWindowChanged);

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
    ui->Text1->setFocus();
}

MainWindow::~MainWindow() = default;

QString MainWindow::databasePath(const QString& programDirectory) {
    return programDirectory + QDir::separator() + QStringLiteral("cheats.mdb");
}

void MainWindow::setProgramEndForTests(std::function<void()> end) {
    programEnd() = end ? std::move(end) : [] { QCoreApplication::exit(0); };
}

void MainWindow::applyFontsAndColours() {
    const QFont windowFont = designedFont(QStringLiteral("Arial"), 8.25);
    const QFont controlFont = designedFont(QStringLiteral("MS Sans Serif"), 8.25);
    setFont(windowFont);
    menuBar()->setFont(QApplication::font(menuBar()));
    const QList<QWidget*> controls = {ui->Text1, ui->Data1, ui->Frame1};
    for (QWidget* w : controls)
        w->setFont(controlFont);
    for (QLineEdit* box : ui->centralwidget->findChildren<QLineEdit*>())
        box->setFont(controlFont);
    for (QWidget* w : std::initializer_list<QWidget*>{ui->Text4, ui->Label1, ui->Label2, ui->Text5})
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
    const QRect client(twipsToPixels(1800, dpi), twipsToPixels(2685, dpi),
                       twipsToPixels(11985, dpi), twipsToPixels(4500, dpi));
    const int menuHeight = menuBar()->sizeHint().height();
    setFixedSize(client.width(), client.height() + menuHeight);
    setGeometry(client.x(), client.y() - menuHeight, client.width(), client.height() + menuHeight);
}

void MainWindow::setUpGameList() {
    QTableView* view = ui->DBGrid1->view();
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
    // change for all rows at once by dragging one.
    QHeaderView* rows = view->verticalHeader();
    rows->setHighlightSections(false);
    rows->setDefaultAlignment(Qt::AlignCenter);
    rows->setFixedWidth(twipsToPixels(225, dpi));
    rows->setMinimumSectionSize(4);
    rows->setDefaultSectionSize(QFontMetrics(ui->DBGrid1->font()).height() + 3);
    rows->setSectionResizeMode(QHeaderView::Interactive);
    connect(rows, &QHeaderView::sectionResized, this,
            [rows](int, int, int newSize) { rows->setDefaultSectionSize(newSize); });

    connect(view->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                if (!syncingList_ && current.isValid())
                    DBGrid1_RowChosen(current.row());
            });
}

void MainWindow::bindBoxes() {
    // Array index and field number differ for the sixth and eighth rows: the
    // boxes stand on screen in field order, the arrays do not.
    const std::pair<QLineEdit*, GameField> bindings[] = {
        {ui->Text2_0, GameField::NameOfGame}, {ui->Text2_1, GameField::Cheat1},
        {ui->Text2_2, GameField::Cheat2},     {ui->Text2_3, GameField::Cheat3},
        {ui->Text2_4, GameField::Cheat4},     {ui->Text2_5, GameField::Cheat5},
        {ui->Text2_6, GameField::Cheat8},     {ui->Text2_7, GameField::Cheat7},
        {ui->Text2_8, GameField::Cheat6},     {ui->Text3_0, GameField::Disc1},
        {ui->Text3_1, GameField::Disc2},      {ui->Text3_2, GameField::Disc3},
        {ui->Text3_3, GameField::Disc4},      {ui->Text3_4, GameField::Disc5},
        {ui->Text3_5, GameField::Disc8},      {ui->Text3_6, GameField::Disc7},
        {ui->Text3_7, GameField::Disc6},      {ui->Text5, GameField::Comments},
    };
    mapper_->setModel(gamesModel_);
    mapper_->setSubmitPolicy(QDataWidgetMapper::AutoSubmit);
    for (const auto& [box, field] : bindings) {
        mapper_->addMapping(box, static_cast<int>(field));
        boundBoxes_.append(box);
    }
}

bool MainWindow::event(QEvent* event) {
    const bool handled = QMainWindow::event(event);
    if (event->type() == QEvent::WindowActivate && (!activatedOnce_ || returningFromOwnWindow_)) {
        activatedOnce_ = true;
        returningFromOwnWindow_ = false;
        Form_Activate();
    }
    return handled;
}

void MainWindow::focusWindowChanged(QWindow* window) {
    if (!window || window == windowHandle())
        return;
    // A message box (ours, or one shown over another window) is part of the
    // handler that showed it, not a window the user went to; leaving it must
    // not re-open the database, or a box about a failed open would return at
    // once. Popups (menus, tool tips) never take the activation.
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->windowHandle() != window)
            continue;
        if (qobject_cast<QMessageBox*>(top) || top->windowType() == Qt::Popup ||
            top->windowType() == Qt::ToolTip)
            return;
        returningFromOwnWindow_ = true;
        return;
    }
}

void MainWindow::Text1_Change() {
    // Every change searches at once: typing, deleting, a paste or a cut.
    data1_->setRecordSource(SearchQuery(trimSpaces(ui->Text1->text())));
    data1_->Refresh();
    ui->Text1->setFocus();
}

void MainWindow::Form_Activate() {
    // Which file is decided once a run: the one beside the program, or the
    // user's own copy where that one cannot be written.
    DatabaseLocation location;
    if (databaseFile_.isEmpty()) {
        location = locateDatabase(databasePath(programDirectory_));
        databaseFile_ = location.path;
    }
    data1_->setDatabaseName(databaseFile_);
    data1_->Refresh();
    if (data1_->lastError().isEmpty())
        reportedFault_.clear();
    if (!location.fault.isEmpty())
        MessageBox::critical(this, windowTitle(), location.fault);
    if (location.installedChanged)
        MessageBox::information(
            this, windowTitle(),
            tr("A new database of games came with the program: %1\n\n"
               "Your own copy, %2, holds your comments and is kept as it is. To start "
               "from the new one instead, move your copy away: the program then makes a "
               "new copy when it next starts.")
                .arg(QDir::toNativeSeparators(location.installed),
                     QDir::toNativeSeparators(location.path)));
}

void MainWindow::Data1_RefreshFailed(const QString& fault) {
    // The same fault is told once; it is told again only after an open that
    // worked or a different fault. A fault of the moment (another program
    // was saving, and stayed at it while we waited) is told every time: the
    // empty list it leaves would otherwise look like a search that found
    // nothing.
    if (data1_->lastErrorIsPassing()) {
        reportedFault_.clear();
    } else {
        if (fault == reportedFault_)
            return;
        reportedFault_ = fault;
    }
    MessageBox::critical(
        this, windowTitle(),
        tr("The database %1 could not be opened:\n%2\n\n")
                .arg(QDir::toNativeSeparators(data1_->DatabaseName()), fault) +
            QStringLiteral("Is the database , Cheats.mdb, in the program Directory?"));
}

void MainWindow::Data1_CurrentRowChanged(int row) {
    // An edit of the comment belongs to the record it was typed on, also when
    // the record changes while the box keeps the focus (the navigation bar
    // takes none). After a refresh the mapper's record is gone and nothing is
    // written.
    if (mapper_->currentIndex() >= 0 && ui->Text5->isModified())
        mapper_->submit();
    ui->Text5->setModified(false);

    if (row < 0) {
        for (QLineEdit* box : std::as_const(boundBoxes_))
            box->clear();
    } else {
        mapper_->setCurrentIndex(row);
    }

    QTableView* view = ui->DBGrid1->view();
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

void MainWindow::Data1_AboutToLeaveRecord() {
    // What is typed in the comment box goes to the data source before the
    // record is left, so that it is written then.
    if (mapper_->currentIndex() >= 0 && ui->Text5->isModified()) {
        mapper_->submit();
        ui->Text5->setModified(false);
    }
}

void MainWindow::Data1_SaveFailed(const QString& fault) {
    // The record stays current and the box keeps what was typed.
    MessageBox::critical(this, windowTitle(),
                         tr("The comment could not be saved to the database %1:\n%2")
                             .arg(QDir::toNativeSeparators(data1_->DatabaseName()), fault));
}

void MainWindow::Data1_RecordSetChanged() {
    // A comment longer than its field cannot be typed; a memo takes more
    // than a line edit's default limit, which would cut a long one short.
    const int limit = data1_->recordSet().commentsLimit();
    ui->Text5->setMaxLength(limit > 0 ? limit : std::numeric_limits<int>::max());
}

void MainWindow::DBGrid1_RowChosen(int row) {
    data1_->setCurrentRow(row);
}

void MainWindow::Print_Click() {
    PrintCodes();
}

void MainWindow::PrintCodes() {
    // The sheet shows what the boxes show, a comment not yet saved included.
    // The code arrays run 1 to 8 down the sheet, each with the description
    // one index below it.
    const QLineEdit* const codes[] = {ui->Text2_1, ui->Text2_2, ui->Text2_3, ui->Text2_4,
                                      ui->Text2_5, ui->Text2_6, ui->Text2_7, ui->Text2_8};
    const QLineEdit* const descriptions[] = {ui->Text3_0, ui->Text3_1, ui->Text3_2, ui->Text3_3,
                                             ui->Text3_4, ui->Text3_5, ui->Text3_6, ui->Text3_7};
    CheatSheet sheet;
    sheet.gameName = ui->Text2_0->text();
    sheet.comment = ui->Text5->text();
    for (std::size_t k = 0; k < sheet.rows.size(); ++k)
        sheet.rows[k] = {codes[k]->text(), descriptions[k]->text()};
    SheetPrinter::print(this, sheet);
}

void MainWindow::Exit_Click() {
    // A comment typed and not yet written is written first; if that fails the
    // program stays, so that nothing typed is lost.
    if (!data1_->commitEdit())
        return;
    programEnd()();
}

void MainWindow::About_Click() {
    if (!aboutWindow_)
        aboutWindow_ = new AboutWindow(this);
    aboutWindow_->showModal();
}

void MainWindow::Register_Click() {
    // Created at its first showing and kept: it holds what the user entered.
    // The registration file goes beside the database in use: the program
    // directory, or the user's own where that cannot be written.
    if (!registrationWindow_)
        registrationWindow_ = new RegistrationWindow(
            databaseFile_.isEmpty() ? programDirectory_ : QFileInfo(databaseFile_).absolutePath(),
            this);
    registrationWindow_->showModal();
}

void MainWindow::Welcome_Click() {
    if (!questionsWindow_)
        questionsWindow_ = new QuestionsWindow(this);
    questionsWindow_->showModal();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (!data1_->commitEdit()) {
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
        for (const QAction* action : {ui->Print, ui->Exit, ui->About, ui->Register}) {
            if (action->isEnabled() && action->shortcut() == pressed) {
                // Not accepting the override lets the menu's shortcut fire.
                event->ignore();
                return true;
            }
        }
    }
    return QMainWindow::eventFilter(watched, event);
}
