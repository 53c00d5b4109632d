#include "data/data_source.h"
#include "data/game_list_model.h"
#include "data/games_loader.h"
#include "data/games_model.h"
#include "data/name_match.h"
#include "data/search_query.h"
#include "jet/file/journal.h"
#include "jet/save/updater.h"
#include "support/failing_calls.h"
#include "support/games_fixture.h"
#include "support/save_before_lock.h"
#include "support/temp_dir_test.h"

#include <QAbstractItemModelTester>
#include <QProcess>
#include <QSignalSpy>
#include <QtTest>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

using fixture::Game;

namespace {

// Many tests count on this order: Doom is row 0, Quake row 1 and Descent row 2. Each field after
// the name reads like "Quake: Disc8", so a value taken from the wrong row or column shows at once.
const QList<Game> threeGames = {fixture::namedGame(QStringLiteral("Doom")),
                                fixture::namedGame(QStringLiteral("Quake")),
                                fixture::namedGame(QStringLiteral("Descent"))};

// A game with every kind of value: NULLs, an empty text, quotes, non-ASCII.
Game unusualGame() {
    // The quotes must survive being doubled in the CSV, and the two umlauts take two bytes each in
    // UTF-8, so this name has 23 characters but 25 bytes.
    Game game = fixture::namedGame(QStringLiteral("Ärger \"im\" Büro, Teil 2"));
    game[std::size_t(GameField::Cheat2)] = std::nullopt;
    game[std::size_t(GameField::Disc7)] = std::nullopt;
    game[std::size_t(GameField::Comments)] = std::nullopt;
    // Empty but not null. The fixture writes it to the CSV as a pair of quotes, while the NULL
    // fields above leave nothing between their commas.
    game[std::size_t(GameField::Cheat8)] = QString(QLatin1String(""));
    // Cyrillic letters, and a character that QString has to hold as two 16-bit units, put the
    // conversion to and from UTF-8 to the test.
    game[std::size_t(GameField::Disc1)] = QStringLiteral("Сталкер 💾");
    return game;
}

// A data source with both models bound to it, each watched by a model
// tester.
struct WatchedModels {
    // The order of the members matters: the models refer to data1 and the testers to the models,
    // so each is built after what it refers to and destroyed before it. Tests also unpack this
    // struct by position, so a new member changes their bindings.
    DataSource data1;
    GamesModel games{data1};
    GameListModel list{data1};
    QAbstractItemModelTester gamesTester{&games};
    QAbstractItemModelTester listTester{&list};
};

// Games whose names differ in letter case, accents, ligatures, the Kelvin
// sign, soft hyphens, punctuation and script, each name often more than
// once (the comment tells ties apart), and some NULL; with their names.
struct TrickyGames {
    QList<Game> games;
    std::vector<std::optional<std::string>> names;
};

TrickyGames trickyGames() {
    const QStringList tricky = {"Ärger",       "Arger",   "apple",      "Äpfel",  "Doom",
                                "DOOM",        "doom II", "Do\u00ADom", "Straße", "strasse",
                                "\u212Aelvin", "kelvin",  "O'Neil",     "50*50",  "#1",
                                "Сталкер",     "",        "a b",        "a-b",    "ab"};
    TrickyGames out;
    for (int i = 0; i < 3000; ++i) {
        QString name = tricky[(i * 7) % tricky.size()];
        if (i % 3 == 1)
            name += QStringLiteral(" ") + tricky[(i * 11) % tricky.size()];
        Game game = fixture::namedGame(name);
        game[std::size_t(GameField::Comments)] = QString::number(i); // tells ties apart
        if (i % 101 == 5)
            game[0] = std::nullopt;
        out.games << game;
        out.names.push_back(game[0] ? std::optional(game[0]->toStdString()) : std::nullopt);
    }
    return out;
}

// The game list, counting the rows it is asked for.
class CountingList : public GameListModel {
  public:
    using GameListModel::GameListModel;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override {
        ++dataCalls;
        return GameListModel::data(index, role);
    }
    mutable int dataCalls = 0;
};

// The fields a record set of names alone does not hold: none.
class NoFields : public RecordReader {
  public:
    Fields read(jet::RowRef) override { return {}; }
};

} // namespace

class DataSourceTest : public TempDirTest {
    Q_OBJECT

  private slots:
    void init();

    void recordSetKeepsNullApartFromEmpty();
    void recordSetSelectsRecordsOfTheSameStore();
    void recordSetReadsBackAcrossChunks();
    void recordSetPartsJoinInOrder();
    void loadsEveryFieldThroughTheEngine();
    void largeTableReadInPartsKeepsTableOrder();
    void refreshMakesTheFirstRecordCurrent();
    void emptyGamesHasNoCurrentRecord();
    void navigationStaysInsideTheSet_data();
    void navigationStaysInsideTheSet();
    void failuresLeaveAnEmptySet_data();
    void failuresLeaveAnEmptySet();
    void damagedFilesNeverCrash();
    void modelsFollowTheDataSource();
    void searchesAgreeWithFilterAndSort();
    void typeToFindAgreesWithTheWalkOverTheRows();
    void typeToFindReadsFewRowsOfMillions();
    void onlyTheCommentTakesEdits();
    void refreshRollsBackAnInterruptedSave();
    void refreshWaitsForAnotherProgramsSave();
    void saveRefusedWhenTheFileWasReplaced_data();
    void saveRefusedWhenTheFileWasReplaced();
    void commentChangedByAnotherIsNotOverwrittenUnseen();
    void sameCommentSavedByAnotherIsNoConflict();
    void saveJustBeforeTheLockIsNotOverwritten_data();
    void saveJustBeforeTheLockIsNotOverwritten();

  private:
    // Stops a save of the row-th record's comment midway, leaving its
    // journal and some of its pages written. False when no stop did.
    bool interruptSave(int row);
    // Builds three games, makes Quake current in `data1` with `mine` typed
    // into its comment, and has another program save `theirs` there meanwhile.
    void editWhileAnotherSaves(DataSource& data1, const QString& mine, const QString& theirs);
    // Loads the file anew, so it tells what has been saved and not what a DataSource still holds
    // as a pending edit. Rows count from 0 in table order.
    QString storedComment(int row) const {
        return loadRecordSet(toFilesystemPath(mdbPath()), QStringLiteral("Games"))
            .text(row, GameField::Comments);
    }
};

namespace {

// A file that cannot be opened gives the same empty array as an empty file, so callers compare the
// result with bytes they expect.
QByteArray contents(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// Tries the save again and again, with the failure set one call later each time, until an attempt
// leaves both a journal and changed bytes. A stop that leaves only one of the two does not count,
// since nothing would then be half written with a way back.
bool DataSourceTest::interruptSave(int row) {
    const std::filesystem::path file = toFilesystemPath(mdbPath());
    // The place of the record is looked up once, before any save is stopped. The result is
    // dereferenced at once, so the row must exist in the table.
    const jet::RowRef where = *loadRecordSet(file, QStringLiteral("Games")).locationAt(row);
    const QByteArray pristine = contents(mdbPath());
    for (int failAt = 1; failAt < 100; ++failAt) {
        jettest::FailingCalls crash(failAt, true);
        try {
            // 5000 letters are more than one 4096-byte page can hold, so the save has several
            // pages to write and there is a middle to stop in.
            jet::updateField(file, where, "Comments", std::string(5000, 'z'), crash);
        } catch (const jet::Error&) {
        }
        if (std::filesystem::exists(jet::Journal::journalPath(file)) &&
            contents(mdbPath()) != pristine)
            return true;
        // Clears up after an attempt that did not qualify, so that the next one does not start
        // with a leftover journal.
        const jet::Journal cleanUp(file);
    }
    return false;
}

// Qt Test calls this before each test and before each row of a data-driven one, so a case starts
// without the files of the case before it.
void DataSourceTest::init() {
    startInNewDirectory();
}

void DataSourceTest::recordSetKeepsNullApartFromEmpty() {
    RecordSet::Builder builder;
    std::size_t textBytes = 0;
    // Cells fill a record in field order, and after eighteen of them the next cell opens a new
    // record. The bytes expected are 2 each for x0 and x3 to x9, 3 each for x10 to x17, and 13 for
    // the second record: 16 + 24 + 13 = 53. Text passed along with the NULL is left out of the
    // sum, so storing it would show.
    for (int f = 0; f < gameFieldCount; ++f) {
        if (f == 1) {
            builder.addCell(true, "ignored for NULL");
        } else if (f == 2) {
            builder.addCell(false, "");
        } else {
            const std::string text = "x" + std::to_string(f);
            builder.addCell(false, text);
            textBytes += text.size();
        }
    }
    builder.addCell(false, "second record"); // completed with NULLs by finish()
    textBytes += 13;
    const RecordSet set = builder.finish();

    QCOMPARE(set.rowCount(), 2);
    QVERIFY(set.isNull(0, GameField::Cheat1));
    QVERIFY(set.text(0, GameField::Cheat1).isNull());
    QVERIFY(!set.isNull(0, GameField::Cheat2));
    // isEmpty() holds for a null QString as well, so only isNull() can tell the empty text from
    // the NULL.
    QVERIFY(!set.text(0, GameField::Cheat2).isNull());
    QVERIFY(set.text(0, GameField::Cheat2).isEmpty());
    QCOMPARE(set.text(0, GameField::Comments), QStringLiteral("x17"));
    QCOMPARE(set.text(1, GameField::NameOfGame), QStringLiteral("second record"));
    QVERIFY(set.isNull(1, GameField::Comments));
    // The text is held once, without a copy per cell.
    QCOMPARE(set.textBytes(), textBytes);
}

void DataSourceTest::recordSetSelectsRecordsOfTheSameStore() {
    RecordSet::Builder builder;
    for (const char* name : {"a", "b", "c", "d"}) {
        builder.addCell(false, name);
        for (int f = 1; f < gameFieldCount; ++f)
            builder.addCell(true, {});
    }
    const RecordSet all = builder.finish();
    // Out-of-range records are dropped rather than read past the store.
    const RecordSet some = all.select({3, 1, 99});
    // Rows follow the order asked for, not the order of the store: d comes before b.
    QCOMPARE(some.rowCount(), 2);
    QCOMPARE(some.text(0, GameField::NameOfGame), QStringLiteral("d"));
    QCOMPARE(some.text(1, GameField::NameOfGame), QStringLiteral("b"));
    // record() leads from a row of the selection back to its place in the store, here from row 0
    // to record 3. The store size and text bytes stay those of the full set, which shows that a
    // selection shares the text and does not carry a reduced copy.
    QCOMPARE(some.record(0), RecordSet::Record(3));
    QCOMPARE(some.storeSize(), RecordSet::Record(4));
    QCOMPARE(some.textBytes(), all.textBytes());
}

void DataSourceTest::recordSetReadsBackAcrossChunks() {
    // Guards against a cell read from the wrong chunk: the text is kept in
    // chunks of about a megabyte, cells end near, at and past their edges,
    // and some cells are larger than a chunk.
    std::vector<std::string> cells;
    std::size_t total = 0;
    // Cell 0 and each 97th after it exceed a mebibyte, other multiples of 5 hold only their
    // number, and the rest stay below 40,000 letters before the number: for i = 6, 47,514 % 40,000
    // gives 7,514. The letters repeat every 26 cells, so the number at the end is what makes each
    // cell unique. The loop ends once 5 MiB are collected.
    for (int i = 0; total < (std::size_t(5) << 20); ++i) {
        const std::size_t size = i % 97 == 0  ? (std::size_t(1) << 20) + std::size_t(i)
                                 : i % 5 == 0 ? 0
                                              : std::size_t(i * 7919 % 40000);
        cells.push_back(std::string(size, char('a' + i % 26)) + std::to_string(i));
        total += cells.back().size();
    }
    // Fills up the last record with empty cells that are not NULL, so the count divides evenly and
    // each cell has a row to be read from. They add nothing to the total.
    while (cells.size() % gameFieldCount != 0)
        cells.emplace_back();
    RecordSet::Builder builder;
    for (const std::string& cell : cells)
        builder.addCell(false, cell);
    const RecordSet set = builder.finish();
    QCOMPARE(set.textBytes(), total);
    QCOMPARE(std::size_t(set.rowCount()), cells.size() / gameFieldCount);
    for (std::size_t i = 0; i < cells.size(); ++i) {
        // The cell's number gives its place back: with eighteen fields, cell 40 is field 4 of
        // record 2.
        const std::string_view read =
            set.utf8(int(i / gameFieldCount), static_cast<GameField>(i % gameFieldCount));
        if (read != cells[i])
            QFAIL(qPrintable(QStringLiteral("cell %1 reads back wrong").arg(i)));
    }
    // The unused ends of chunks stay small next to the text.
    QVERIFY(set.overheadBytes() < total / 2);
}

void DataSourceTest::recordSetPartsJoinInOrder() {
    // Guards against parts joined out of order or with their text shifted:
    // the same names collected by one builder and by three, cells NULL,
    // empty, and larger than a chunk, in each part.
    std::vector<std::optional<std::string>> names;
    // The order of the tests decides: 77 is divisible by both 7 and 11 and becomes NULL. The names
    // above 2 MiB are numbers 5, 3004 and 6003, so the first part gets one of them and the last
    // part two.
    for (int i = 0; i < 9000; ++i) {
        if (i % 7 == 0)
            names.emplace_back(std::nullopt);
        else if (i % 11 == 0)
            names.emplace_back("");
        else if (i % 2999 == 5)
            names.emplace_back(std::string((std::size_t(2) << 20) + std::size_t(i), 'L'));
        else
            names.emplace_back("Game " + std::to_string(i) +
                               std::string(std::size_t(i % 300), 'x'));
    }
    // The places are invented, eight records to a page, so they can be worked out again from the
    // record number: 2001 is row 1 of page 250. A record's place is added before its cell.
    const auto collect = [&](RecordSet::Builder& builder, std::size_t first, std::size_t last,
                             bool placed) {
        for (std::size_t i = first; i < last; ++i) {
            if (placed)
                builder.addLocation(jet::RowRef{std::uint32_t(i / 8), std::uint8_t(i % 8)});
            builder.addCell(!names[i].has_value(), names[i].value_or(""));
        }
    };
    const std::size_t cuts[] = {0, 2000, 2000, names.size()}; // the second part is empty
    for (const bool everyPartPlaced : {true, false}) {
        // Each builder collects the name alone, so one cell is a whole record and the row number
        // in the joined set equals the index in names.
        RecordSet::Builder parts[3] = {{{GameField::NameOfGame}, nullptr},
                                       {{GameField::NameOfGame}, nullptr},
                                       {{GameField::NameOfGame}, nullptr}};
        // In the second round the first two parts have places and the last has none, so the join
        // meets a mixture.
        for (std::size_t p = 0; p < 3; ++p)
            collect(parts[p], cuts[p], cuts[p + 1], everyPartPlaced || p != 2);
        // The order of the append calls is the order of the records. The parts moved from are not
        // used again.
        parts[0].append(std::move(parts[1]));
        parts[0].append(std::move(parts[2]));
        const RecordSet joined = parts[0].finish();

        QCOMPARE(std::size_t(joined.rowCount()), names.size());
        for (std::size_t i = 0; i < names.size(); ++i) {
            const int row = int(i);
            // The NULL flag is compared as well as the text, because a NULL is expected to read as
            // empty text and the text alone could not tell the two apart.
            if (joined.isNull(row, GameField::NameOfGame) != !names[i].has_value() ||
                joined.utf8(row, GameField::NameOfGame) != names[i].value_or(""))
                QFAIL(qPrintable(QStringLiteral("record %1 reads back wrong").arg(i)));
            const std::optional<jet::RowRef> where = joined.locationAt(RecordSet::Record(i));
            // A part without places leaves every record without one.
            if (where.has_value() != everyPartPlaced ||
                (where && (where->page != i / 8 || where->row != i % 8)))
                QFAIL(qPrintable(QStringLiteral("record %1 has the wrong place").arg(i)));
        }
    }
}

void DataSourceTest::largeTableReadInPartsKeepsTableOrder() {
    // A table this large is read in parts at once: the records must come
    // in table order with their own places, as one scan of the file gives,
    // and the heads of their names, worked out as the parts read them, must
    // be those of a pass over the names read.
    QList<Game> games;
    // Records 7, 1007 and 2007 have no name, and those divisible by 3 start with a letter outside
    // ASCII, so the heads have to cope with both kinds.
    for (int i = 0; i < 3000; ++i) {
        Game game = fixture::namedGame(i % 1000 == 7 ? QString()
                                       : i % 3 == 0  ? QStringLiteral("Ärger %1").arg(i)
                                                     : QStringLiteral("Game %1").arg(i));
        if (i % 1000 == 7)
            game[0] = std::nullopt;
        games << game;
    }
    BUILD(games);
    const std::filesystem::path file = toFilesystemPath(mdbPath());
    const LoadedGames loaded = loadGamesFrom(file, QStringLiteral("Games"));
    const RecordSet& set = loaded.records;
    // The yardstick: heads worked out in a single pass over the finished set, to be compared with
    // those put together while the parts were read.
    const NameHeads heads(set);
    // Comes first because the comparisons below dereference both.
    QVERIFY(loaded.heads && loaded.collated);
    QVERIFY(loaded.heads->folded == heads.folded);
    QVERIFY(loaded.heads->named == heads.named);
    QVERIFY(*loaded.collated == collatedHeads(set, Collation()));

    const jet::Table table = jet::Database::open(file).table("Games");
    const std::optional<std::size_t> nameColumn =
        table.findColumn(fieldName(GameField::NameOfGame));
    QVERIFY(nameColumn);
    // Only the name is scanned, so cells[0] in the callback is the name whatever its position in
    // the table.
    const std::size_t name[] = {*nameColumn};
    int row = 0;
    bool same = true;
    table.scan(name, [&](const jet::RowView& r) {
        const auto record = RecordSet::Record(row);
        // The verdict is gathered in a flag because a failing QVERIFY would leave only the
        // callback, not the test. The bound on row is tested before the set is read, so a scan
        // that finds more records than the set holds ends as a mismatch and not as a read past its
        // end.
        same = same && row < set.rowCount() && set.locationAt(record) == r.ref &&
               set.isNull(row, GameField::NameOfGame) == r.cells[0].null &&
               set.utf8(row, GameField::NameOfGame) == r.cells[0].text;
        ++row;
    });
    QVERIFY(same);
    // The scan compares only the records it visits, so a set with extra records at its end would
    // get past it. The counts catch that.
    QCOMPARE(set.rowCount(), row);
    QCOMPARE(row, games.size());
}

void DataSourceTest::loadsEveryFieldThroughTheEngine() {
    const QList<Game> games = {threeGames[0], unusualGame(), threeGames[1]};
    BUILD(games);
    // The odd spelling shows that the table is found whatever the case of its name.
    const RecordSet set = loadRecordSet(toFilesystemPath(mdbPath()), QStringLiteral("gAmEs"));
    QCOMPARE(set.rowCount(), games.size());
    // Only the names are held; the other fields are read from the file.
    std::size_t nameBytes = 0;
    for (const Game& game : games)
        nameBytes += std::size_t(game[0]->toUtf8().size());
    // Counted in UTF-8: Doom has 4 bytes, the unusual name 25 and Quake 5, so 34 bytes are
    // expected. A store that also held other fields would give more.
    QCOMPARE(set.textBytes(), nameBytes);
    for (int row = 0; row < set.rowCount(); ++row) {
        for (int f = 0; f < gameFieldCount; ++f) {
            const auto field = static_cast<GameField>(f);
            const std::optional<QString>& expected = games[row][std::size_t(f)];
            QCOMPARE(set.isNull(row, field), !expected.has_value());
            if (expected)
                QCOMPARE(set.text(row, field), *expected);
        }
    }
}

void DataSourceTest::refreshMakesTheFirstRecordCurrent() {
    BUILD(threeGames);
    DataSource data1;
    // These are the settings of a new object, checked before the test changes any of them.
    QCOMPARE(data1.databaseName(), QStringLiteral("CHEATS.MDB"));
    QCOMPARE(data1.recordSource(), QStringLiteral("Games"));
    QCOMPARE(data1.caption(), QStringLiteral("Cheats"));
    QCOMPARE(data1.connection(), QStringLiteral("Access"));
    QVERIFY(!data1.exclusive());
    QVERIFY(!data1.readOnly());

    data1.setDatabaseName(mdbPath());
    QSignalSpy current(&data1, &DataSource::currentRowChanged);
    QVERIFY2(data1.refresh(), qPrintable(data1.lastError()));
    QCOMPARE(data1.rowCount(), 3);
    QCOMPARE(data1.currentRow(), 0);
    QCOMPARE(data1.text(0, GameField::NameOfGame), QStringLiteral("Doom"));

    data1.moveLast();
    QCOMPARE(data1.currentRow(), 2);
    current.clear();
    QVERIFY(data1.refresh());
    QCOMPARE(data1.currentRow(), 0);
    // Going from row 2 back to row 0 must be announced once, not once for dropping the old set and
    // again for the new one.
    QCOMPARE(current.size(), 1);

    // A refresh announces the new record even when the row number stays 0.
    current.clear();
    QVERIFY(data1.refresh());
    QCOMPARE(current.size(), 1);
    QCOMPARE(current.at(0).at(0).toInt(), 0);
}

void DataSourceTest::emptyGamesHasNoCurrentRecord() {
    BUILD({});
    DataSource data1;
    data1.setDatabaseName(mdbPath());
    QVERIFY2(data1.refresh(), qPrintable(data1.lastError()));
    QCOMPARE(data1.rowCount(), 0);
    // With no record the current row is -1, and the moves below must leave it there and not step
    // to a row 0 that does not exist. Reading a row outside the set gives empty text.
    QCOMPARE(data1.currentRow(), -1);
    data1.moveNext();
    data1.moveLast();
    QCOMPARE(data1.currentRow(), -1);
    QVERIFY(data1.text(0, GameField::NameOfGame).isEmpty());
}

void DataSourceTest::navigationStaysInsideTheSet_data() {
    QTest::addColumn<QString>("moves");
    QTest::addColumn<int>("expected");
    // Each letter is one move, starting from row 0 of three. So "lp" goes to 2 and then 1, and
    // "nnnnn" reaches 2 and stays there.
    QTest::newRow("next") << "n" << 1;
    QTest::newRow("next past the end") << "nnnnn" << 2;
    QTest::newRow("previous before the first") << "p" << 0;
    QTest::newRow("last, previous") << "lp" << 1;
    QTest::newRow("last, first") << "lf" << 0;
}

void DataSourceTest::navigationStaysInsideTheSet() {
    QFETCH(QString, moves);
    QFETCH(int, expected);
    BUILD(threeGames);
    DataSource data1;
    data1.setDatabaseName(mdbPath());
    QVERIFY(data1.refresh());
    // A letter missing from this table would yield an empty function, which throws when called, so
    // the rows of moves may use only these four.
    const QHash<QChar, std::function<void()>> act = {
        {u'f', [&] { data1.moveFirst(); }},
        {u'p', [&] { data1.movePrevious(); }},
        {u'n', [&] { data1.moveNext(); }},
        {u'l', [&] { data1.moveLast(); }},
    };
    for (const QChar move : moves)
        act[move]();
    QCOMPARE(data1.currentRow(), expected);
}

void DataSourceTest::failuresLeaveAnEmptySet_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("recordSource");
    QTest::addColumn<QString>("fault"); // a part of the message
    QTest::newRow("missing file") << "missing"
                                  << "Games"
                                  << "cheats.mdb";
    QTest::newRow("a directory") << "directory"
                                 << "Games"
                                 << "cheats.mdb";
    QTest::newRow("empty file") << "empty"
                                << "Games"
                                << "cheats.mdb";
    QTest::newRow("not a database") << "text"
                                    << "Games"
                                    << "cheats.mdb";
    QTest::newRow("truncated") << "truncated"
                               << "Games"
                               << "cheats.mdb";
    QTest::newRow("no such record source") << "games"
                                           << "Highscores"
                                           << "Highscores";
    // The corpus file serves two cases: asked for Games it has no such table, and asked for Table1
    // it has a table without the fields needed.
    QTest::newRow("no Games table") << "corpus"
                                    << "Games"
                                    << "Games";
    QTest::newRow("fields missing") << "corpus"
                                    << "Table1"
                                    << "has no field";
}

void DataSourceTest::failuresLeaveAnEmptySet() {
    QFETCH(QString, kind);
    QFETCH(QString, recordSource);
    QFETCH(QString, fault);
    const QString path = mdbPath();
    // Puts the kind of obstacle the row names at the path. The kind "missing" matches no branch,
    // so nothing is there when the refresh runs.
    if (kind == QLatin1String("directory")) {
        QVERIFY(QDir().mkpath(path));
    } else if (kind == QLatin1String("empty") || kind == QLatin1String("text")) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        if (kind == QLatin1String("text"))
            file.write(QByteArray("\"Name Of Game\",\"Cheat 1\"\n").repeated(400));
    } else if (kind == QLatin1String("truncated")) {
        BUILD(threeGames);
        QFile file(path);
        // Leaves 4,196 bytes: the first 4096-byte page whole and 100 bytes of the second, so the
        // file starts like a real database and then breaks off.
        QVERIFY(file.resize(4096 + 100));
    } else if (kind == QLatin1String("games")) {
        BUILD(threeGames);
    } else if (kind == QLatin1String("corpus")) {
        const QString source = fixture::corpusFile(QStringLiteral("jet4/V2000_testV2000.mdb"));
        if (source.isEmpty())
            QSKIP("the reference corpus is absent");
        QVERIFY(QFile::copy(source, path));
    }

    DataSource data1;
    data1.setDatabaseName(path);
    data1.setRecordSource(recordSource);
    QSignalSpy failed(&data1, &DataSource::refreshFailed);
    QVERIFY(!data1.refresh());
    // A failure is told once, and the signal carries the same text that lastError() returns.
    QCOMPARE(failed.size(), 1);
    QCOMPARE(data1.rowCount(), 0);
    QCOMPARE(data1.currentRow(), -1);
    QVERIFY2(data1.lastError().contains(fault), qPrintable(data1.lastError()));
    QCOMPARE(failed.at(0).at(0).toString(), data1.lastError());

    // A later refresh of a sound file recovers.
    if (QFileInfo(path).isDir())
        QVERIFY(QDir(path).removeRecursively());
    else if (QFile::exists(path))
        QVERIFY(QFile::remove(path));
    // The same DataSource is used again, so an error text or an empty set that outlived the
    // failure would show here. Whatever stood at the path had to go first, since a directory there
    // would stop the build.
    BUILD(threeGames);
    data1.setRecordSource(QStringLiteral("Games"));
    QVERIFY2(data1.refresh(), qPrintable(data1.lastError()));
    QVERIFY(data1.lastError().isEmpty());
    QCOMPARE(data1.rowCount(), 3);
}

void DataSourceTest::damagedFilesNeverCrash() {
    // Guards against a damaged page taking the program down instead of
    // failing the refresh: every page of a sound file is spoilt in turn.
    BUILD(threeGames);
    QFile sound(mdbPath());
    QVERIFY(sound.open(QIODevice::ReadOnly));
    const QByteArray original = sound.readAll();
    sound.close();
    const QString damagedPath = filePath(QStringLiteral("damaged.mdb"));
    DataSource data1;
    data1.setDatabaseName(damagedPath);
    // Spoils 64 bytes at a time: 0 to 63, then 173 to 236, and so on. A 4096-byte page is hit more
    // than twenty times, and at different offsets from page to page, because 4096 is not a
    // multiple of 173.
    for (qsizetype at = 0; at < original.size(); at += 173) {
        QByteArray damaged = original;
        // The bytes vary with their position, beginning 0xA5, 0xA4, 0xA7, so the damage is not one
        // repeated value. The upper bound cuts the last run short at the end of the file.
        for (qsizetype i = at; i < std::min(at + 64, damaged.size()); ++i)
            damaged[i] = char(0xA5 ^ int(i));
        QFile file(damagedPath);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(damaged);
        file.close();
        const bool loaded = data1.refresh();
        // Either result is accepted, because the damage may lie where a refresh does not look.
        // What must hold is that the result and the error text agree.
        QCOMPARE(loaded, data1.lastError().isEmpty());
        if (!loaded)
            QCOMPARE(data1.rowCount(), 0);
        // Comments are not held in memory after a load, so these reads go back to the damaged file
        // even though the refresh succeeded. Their values do not matter, only that each call
        // returns.
        for (int row = 0; row < data1.rowCount(); ++row)
            (void)data1.text(row, GameField::Comments);
    }
}

void DataSourceTest::modelsFollowTheDataSource() {
    BUILD(threeGames);
    WatchedModels watched;
    auto& [data1, games, list, gamesTester, listTester] = watched;

    data1.setDatabaseName(mdbPath());
    QVERIFY(data1.refresh());
    QCOMPARE(games.rowCount(), 3);
    QCOMPARE(games.columnCount(), gameFieldCount);
    QCOMPARE(games.headerData(int(GameField::Cheat6), Qt::Horizontal).toString(),
             QStringLiteral("Cheat 6"));
    QCOMPARE(games.headerData(int(GameField::Disc6), Qt::Horizontal).toString(),
             QStringLiteral("Disc6"));
    QCOMPARE(games.index(1, int(GameField::Disc8)).data().toString(),
             QStringLiteral("Quake: Disc8"));

    QCOMPARE(list.rowCount(), 3);
    QCOMPARE(list.columnCount(), 2);
    QCOMPARE(list.headerData(0, Qt::Horizontal).toString(), QStringLiteral("Name Of Game"));
    QCOMPARE(list.headerData(1, Qt::Horizontal).toString(), QString());
    QCOMPARE(list.index(2, 0).data().toString(), QStringLiteral("Descent"));
    // The second column has neither a title nor data.
    QVERIFY(!list.index(2, 1).data().isValid());
    QCOMPARE(list.flags(list.index(0, 0)) & Qt::ItemIsEditable, Qt::NoItemFlags);

    // The record selector follows the current record.
    QCOMPARE(list.headerData(0, Qt::Vertical).toString(), GameListModel::currentMarker);
    QSignalSpy selector(&list, &QAbstractItemModel::headerDataChanged);
    data1.moveLast();
    QCOMPARE(list.headerData(0, Qt::Vertical).toString(), QString());
    QCOMPARE(list.headerData(2, Qt::Vertical).toString(), GameListModel::currentMarker);
    // One signal is for row 0, which loses the marker, and one for row 2, which gains it.
    QCOMPARE(selector.size(), 2);

    // An empty set after a failed refresh empties both models.
    data1.setDatabaseName(filePath(QStringLiteral("absent.mdb")));
    QVERIFY(!data1.refresh());
    QCOMPARE(games.rowCount(), 0);
    QCOMPARE(list.rowCount(), 0);
}

void DataSourceTest::searchesAgreeWithFilterAndSort() {
    // Guards what the list and the boxes show for a search, whether the
    // index of the names is built yet or not, and once it is: the rows of
    // filtering every name and sorting the matches, the first of them
    // current.
    const auto [games, names] = trickyGames();
    BUILD(games);
    WatchedModels watched;
    auto& [data1, boxes, list, boxesTester, listTester] = watched;
    data1.setDatabaseName(mdbPath());
    QVERIFY(data1.refresh());

    const Collation collation;
    const auto search = [&](const QString& prefix) {
        data1.setRecordSource(SearchQuery(prefix));
        QVERIFY(data1.refresh());
        const PrefixMatch match(prefix);
        std::vector<int> expected;
        for (int r = 0; r < int(names.size()); ++r)
            if (names[std::size_t(r)] && match.matches(*names[std::size_t(r)]))
                expected.push_back(r);
        std::stable_sort(expected.begin(), expected.end(), [&](int a, int b) {
            return collation.compare(*names[std::size_t(a)], *names[std::size_t(b)]) < 0;
        });
        QCOMPARE(list.rowCount(), int(expected.size()));
        for (int row = 0; row < int(expected.size()); ++row)
            QCOMPARE(list.index(row, GameListModel::NameOfGame).data().toString(),
                     *games[expected[std::size_t(row)]][0]);
        QCOMPARE(data1.currentRow(), expected.empty() ? -1 : 0);
        if (expected.empty())
            return;
        QCOMPARE(list.headerData(0, Qt::Vertical).toString(), GameListModel::currentMarker);
        QCOMPARE(boxes.index(0, int(GameField::Comments)).data().toString(),
                 QString::number(expected.front()));
    };
    const QStringList prefixes = {"d",      "do",    "DOOM",   "doom i", "",    "a", "ä", "är", "k",
                                  "kelvin", "straß", "strass", "o'",     "50*", "#", "с", "x"};
    for (const QString& prefix : prefixes) {
        search(prefix);
        if (QTest::currentTestFailed())
            return;
    }
    QTRY_VERIFY_WITH_TIMEOUT(data1.searchIsIndexed(), 60000);
    for (const QString& prefix : prefixes) {
        search(prefix);
        if (QTest::currentTestFailed())
            return;
    }
}

void DataSourceTest::typeToFindAgreesWithTheWalkOverTheRows() {
    // Guards against the list's keyboard search, found through the index of
    // the names, landing on another row than Qt's walk over the rows: from
    // any row, for prefixes that fold letter case, ligatures and the Kelvin
    // sign, over the whole list and over a search's rows, for a prefix that
    // goes on from the search's, one it goes on from, and one apart.
    BUILD(trickyGames().games);
    DataSource data1;
    CountingList list(data1);
    QAbstractItemModelTester tester(&list);
    data1.setDatabaseName(mdbPath());
    data1.setRecordSource(SearchQuery());
    QVERIFY(data1.refresh());
    QTRY_VERIFY_WITH_TIMEOUT(data1.searchIsIndexed(), 60000);
    const Qt::MatchFlags flags = Qt::MatchStartsWith | Qt::MatchWrap;
    const QStringList typed = {"d", "do",  "DOOM ", "doom ii", "a", "ä",  "ab", "a-", "k", "\u212A",
                               "s", "str", "straß", "x",       "",  "50", "#1", "с",  "z", "o'"};
    for (const QString shown : {"", "d", "a", "str"}) {
        data1.setRecordSource(SearchQuery(shown));
        QVERIFY(data1.refresh());
        const int rows = list.rowCount();
        QVERIFY(rows > 0);
        for (const QString& prefix : typed) {
            for (const auto& [from, column] : {std::pair{0, 0},
                                               {1, 0},
                                               {rows / 3, 0},
                                               {rows / 2, 0},
                                               {rows - 1, 0},
                                               {rows / 2, 1}}) {
                const QModelIndex start = list.index(from, column);
                list.dataCalls = 0;
                const QModelIndexList found = list.match(start, Qt::DisplayRole, prefix, 1, flags);
                // Through the index: no walk over the rows.
                QVERIFY2(list.dataCalls <= 1,
                         qPrintable(QStringLiteral("shown \"%1\", typed \"%2\": %3 rows read")
                                        .arg(shown, prefix)
                                        .arg(list.dataCalls)));
                const QModelIndexList walked =
                    list.QAbstractTableModel::match(start, Qt::DisplayRole, prefix, 1, flags);
                QVERIFY2(
                    found == walked,
                    qPrintable(QStringLiteral("shown \"%1\", typed \"%2\", from %3: %4, not %5")
                                   .arg(shown, prefix)
                                   .arg(from)
                                   .arg(found.value(0).row())
                                   .arg(walked.value(0).row())));
            }
        }
    }
}

void DataSourceTest::typeToFindReadsFewRowsOfMillions() {
    // Guards against a letter typed in the list reading every row, as Qt's
    // walk over the rows does when nothing matches: over as many games as a
    // Jet4 file holds, the search reads the row it lands on, or none.
    constexpr int games = 2'960'000;
    DataSource data1;
    CountingList list(data1);
    data1.setLoader([](const QString&, const QString&) {
        RecordSet::Builder names({GameField::NameOfGame}, std::make_shared<NoFields>());
        names.reserveRecords(games);
        std::string name;
        for (int i = 0; i < games; ++i) {
            // "Game " and five letters: sorted by name, the rows are in table order.
            name = "Game ";
            for (int digit = 4; digit >= 0; --digit) {
                int place = 1;
                for (int d = 0; d < digit; ++d)
                    place *= 26;
                name += char('a' + (i / place) % 26);
            }
            names.addCell(false, name);
            names.addLocation(jet::RowRef{std::uint32_t(i / 100 + 10), std::uint8_t(i % 100)});
        }
        return names.finish();
    });
    data1.setDatabaseName(QStringLiteral("games.mdb"));
    data1.setRecordSource(SearchQuery());
    QVERIFY(data1.refresh());
    QCOMPARE(list.rowCount(), games);
    QTRY_VERIFY_WITH_TIMEOUT(data1.searchIsIndexed(), 120000);
    const Qt::MatchFlags flags = Qt::MatchStartsWith | Qt::MatchWrap;
    struct Case {
        QString prefix;
        int from;
        int row; // -1: none
    };
    const int last = games - 1;
    const std::vector<Case> cases = {
        {"x", 0, -1},
        {"game aq", 0, 16 * 26 * 26 * 26},
        {"GAME B", last, 26 * 26 * 26 * 26},
        {"game aaaab", 2, 1},
        {"game aaaab", 1, 1},
        {"g", 5, 5},
    };
    for (const Case& c : cases) {
        list.dataCalls = 0;
        const QModelIndexList found = list.match(list.index(c.from, GameListModel::NameOfGame),
                                                 Qt::DisplayRole, c.prefix, 1, flags);
        QCOMPARE(found.value(0).row(), c.row);
        QVERIFY2(list.dataCalls <= 1, qPrintable(QString::number(list.dataCalls)));
    }
}

void DataSourceTest::onlyTheCommentTakesEdits() {
    BUILD({threeGames[0], unusualGame()});
    DataSource data1;
    GamesModel games(data1);
    QAbstractItemModelTester tester(&games);
    data1.setDatabaseName(mdbPath());
    QVERIFY(data1.refresh());

    // The two indexes lie in different records: the name belongs to Doom, the comment to the
    // unusual game, whose comment is NULL.
    const QModelIndex name = games.index(0, int(GameField::NameOfGame));
    const QModelIndex comment = games.index(1, int(GameField::Comments));
    QCOMPARE(games.flags(name) & Qt::ItemIsEditable, Qt::NoItemFlags);
    QVERIFY(games.flags(comment) & Qt::ItemIsEditable);
    // A refused edit must return false and also leave the shown value as it was.
    QVERIFY(!games.setData(name, QStringLiteral("Doom II")));
    QCOMPARE(name.data().toString(), QStringLiteral("Doom"));

    // A NULL comment shows as empty text and takes an edit.
    QCOMPARE(comment.data().toString(), QString(QLatin1String("")));
    QSignalSpy changed(&games, &QAbstractItemModel::dataChanged);
    QVERIFY(games.setData(comment, QStringLiteral("Works on the CD version only")));
    QCOMPARE(changed.size(), 1);
    QCOMPARE(comment.data().toString(), QStringLiteral("Works on the CD version only"));
    data1.moveFirst();
    QCOMPARE(comment.data().toString(), QStringLiteral("Works on the CD version only"));

    // Written when the record was left: a refresh reads it back from the file.
    QVERIFY(data1.refresh());
    // The index is asked for again because a QModelIndex is not meant to be kept across a change
    // of the model such as a refresh.
    QCOMPARE(games.index(1, int(GameField::Comments)).data().toString(),
             QStringLiteral("Works on the CD version only"));
}

void DataSourceTest::refreshRollsBackAnInterruptedSave() {
    // Guards against showing (and later building on) a half-written file: a
    // save that stopped midway left its journal, and reading plays it back.
    BUILD(threeGames);
    const std::filesystem::path file = toFilesystemPath(mdbPath());
    // Without a file that is really half written, the checks below would hold for any plain load,
    // so the test stops here if no save could be interrupted.
    QVERIFY(interruptSave(1));

    DataSource data1;
    data1.setDatabaseName(mdbPath());
    QVERIFY(data1.refresh());
    // The original text is back, with none of the letters of the stopped save, and the journal is
    // gone once it has been played back.
    QCOMPARE(data1.text(1, GameField::Comments), QStringLiteral("Quake: Comments"));
    QVERIFY(!std::filesystem::exists(jet::Journal::journalPath(file)));
}

namespace {

// `cheatsdb set`: another program changing one value.
QString setByAnother(const QString& file, int row, const QString& column, const QString& value) {
    // The program counts rows from 1, unlike DataSource. The result is empty on success, else what
    // the program printed as its error.
    QProcess set;
    set.start(QStringLiteral(ZENTORRA_CHEATSDB),
              {QStringLiteral("set"), file, QStringLiteral("Games"), QString::number(row), column,
               value});
    if (!set.waitForFinished(60000) || set.exitCode() != 0)
        return QString::fromLocal8Bit(set.readAllStandardError());
    return {};
}

} // namespace

void DataSourceTest::refreshWaitsForAnotherProgramsSave() {
    // Guards against a search during another program's save coming up empty:
    // the refresh waits for the save to end instead of failing at once.
    BUILD(threeGames);
    const std::filesystem::path file = toFilesystemPath(mdbPath());
    // A save caught midway: its pages half written, its journal beside them.
    QVERIFY(interruptSave(0));
    // The other program still holds the lock, and lets go a moment later.
    const int writer = ::open(file.c_str(), O_RDWR);
    QVERIFY(writer >= 0);
    // An flock lock belongs to the open file and not to the process, so this descriptor shuts out
    // the opens made by DataSource below although both run in one process. LOCK_NB makes the test
    // fail at once if the lock is taken, where it would otherwise hang.
    QCOMPARE(::flock(writer, LOCK_EX | LOCK_NB), 0);
    // Closing the only descriptor of this open file releases the lock. The pause lets the refresh
    // start while the lock is still held.
    std::thread finishing([writer] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ::close(writer);
    });

    DataSource data1;
    data1.setDatabaseName(mdbPath());
    const bool refreshed = data1.refresh();
    // The join comes before the checks because a failing check returns from the test, and
    // destroying a thread that has not been joined ends the whole program.
    finishing.join();
    QVERIFY2(refreshed, qPrintable(data1.lastError()));
    QCOMPARE(data1.rowCount(), 3);
    QCOMPARE(data1.text(0, GameField::Comments), QStringLiteral("Doom: Comments"));
    // More than one read shows that the refresh ran into the lock and tried again. A single read
    // would mean that the wait was not tested.
    QVERIFY(data1.fileReads() > 1);
}

void DataSourceTest::saveRefusedWhenTheFileWasReplaced_data() {
    QTest::addColumn<bool>("inPlace");
    QTest::newRow("another file renamed over it") << false;
    // Nothing in the file's identity tells this one: the row itself does.
    QTest::newRow("rewritten in place, same size and time") << true;
}

void DataSourceTest::saveRefusedWhenTheFileWasReplaced() {
    // Guards against a pending comment written into whichever game sits at
    // the record's place in a database that replaced the one it was read from.
    QFETCH(bool, inPlace);
    BUILD(threeGames);
    const QString next = filePath(QStringLiteral("upgrade.mdb"));
    const QString error = fixture::buildGames({fixture::namedGame(QStringLiteral("Dune")),
                                               fixture::namedGame(QStringLiteral("Qix")),
                                               fixture::namedGame(QStringLiteral("Elite"))},
                                              next);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(QFileInfo(next).size(), QFileInfo(mdbPath()).size());

    DataSource data1;
    data1.setDatabaseName(mdbPath());
    QVERIFY(data1.refresh());
    QVERIFY(data1.setText(0, GameField::Comments, QStringLiteral("Only for Doom")));
    const QDateTime time = QFileInfo(mdbPath()).lastModified();
    if (inPlace) {
        QFile target(mdbPath());
        QVERIFY(target.open(QIODevice::ReadWrite));
        QVERIFY(target.write(contents(next)) > 0);
        QVERIFY(target.setFileTime(time, QFileDevice::FileModificationTime));
    } else {
        QVERIFY(std::rename(QFile::encodeName(next).constData(),
                            QFile::encodeName(mdbPath()).constData()) == 0);
    }
    const QByteArray upgrade = contents(mdbPath());

    QSignalSpy failed(&data1, &DataSource::saveFailed);
    data1.setRecordSource(SearchQuery(QStringLiteral("d")));
    QVERIFY(!data1.refresh());
    QCOMPARE(failed.size(), 1);
    QVERIFY2(failed.at(0).at(0).toString().contains(
                 QStringLiteral("\"Doom\" is no longer where it was read")),
             qPrintable(failed.at(0).at(0).toString()));
    QCOMPARE(contents(mdbPath()), upgrade);
    QVERIFY(data1.hasPendingEdit());
    QCOMPARE(data1.text(0, GameField::Comments), QStringLiteral("Only for Doom"));
}

// The steps must keep this order: the DataSource reads the file first and the other program writes
// afterwards, so the typed comment rests on a value that has since changed. A failed check in here
// returns only to the caller, which therefore has to ask whether the test has failed.
void DataSourceTest::editWhileAnotherSaves(DataSource& data1, const QString& mine,
                                           const QString& theirs) {
    BUILD(threeGames);
    data1.setDatabaseName(mdbPath());
    QVERIFY(data1.refresh());
    data1.moveNext(); // Quake
    QVERIFY(data1.setText(1, GameField::Comments, mine));
    // Row 2 for the program is row 1 for DataSource, that is Quake, because the program counts
    // from 1.
    const QString error = setByAnother(mdbPath(), 2, QStringLiteral("Comments"), theirs);
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

void DataSourceTest::commentChangedByAnotherIsNotOverwrittenUnseen() {
    // Guards against silently overwriting what another program wrote into the
    // comment being edited: the first save shows it, the next one writes.
    DataSource data1;
    const QString theirs = QStringLiteral("Theirs, written meanwhile");
    editWhileAnotherSaves(data1, QStringLiteral("Mine"), theirs);
    if (QTest::currentTestFailed())
        return;

    QSignalSpy failed(&data1, &DataSource::saveFailed);
    // The first attempt is refused, and the message quotes the other program's text so that the
    // user gets to see it.
    QVERIFY(!data1.commitEdit());
    QCOMPARE(failed.size(), 1);
    QVERIFY2(failed.at(0).at(0).toString().contains(theirs),
             qPrintable(failed.at(0).at(0).toString()));
    QCOMPARE(data1.text(1, GameField::Comments), QStringLiteral("Mine"));
    // The two values differ at this point: the DataSource shows the typed text while the file
    // still holds the other program's.
    QCOMPARE(storedComment(1), theirs);

    // Seen: leaving the record again writes the edit.
    QVERIFY(data1.commitEdit());
    // Still the one signal from the first attempt: the second save raised no new complaint.
    QCOMPARE(failed.size(), 1);
    QVERIFY(data1.refresh());
    QCOMPARE(data1.text(1, GameField::Comments), QStringLiteral("Mine"));
}

void DataSourceTest::sameCommentSavedByAnotherIsNoConflict() {
    // Guards against a conflict told, and a second attempt asked for, when
    // another program saved exactly the text being saved.
    DataSource data1;
    const QString both = QStringLiteral("Both wrote this");
    editWhileAnotherSaves(data1, both, both);
    if (QTest::currentTestFailed())
        return;

    QSignalSpy failed(&data1, &DataSource::saveFailed);
    // The stored value did change since it was read, but it equals the text to be saved, so the
    // first attempt succeeds without a signal and the edit is no longer pending.
    QVERIFY(data1.commitEdit());
    QCOMPARE(failed.size(), 0);
    QVERIFY(!data1.hasPendingEdit());
    QCOMPARE(storedComment(1), both);
    QVERIFY(data1.refresh());
    QCOMPARE(data1.text(1, GameField::Comments), both);
}

void DataSourceTest::saveJustBeforeTheLockIsNotOverwritten_data() {
    QTest::addColumn<bool>("aged");
    // A file read long after it was written is trusted while its identity
    // stays the same; one written just before is looked at again.
    QTest::newRow("written long before it was read") << true;
    QTest::newRow("written just before it was read") << false;
}

void DataSourceTest::saveJustBeforeTheLockIsNotOverwritten() {
    // Guards against writing over another program's comment committed in the
    // moment between the data source's look at the file and its save taking
    // the lock: the other text was lost with no message.
    QFETCH(bool, aged);
    BUILD(threeGames);
    if (aged) {
        QFile file(mdbPath());
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-3600),
                                 QFileDevice::FileModificationTime));
    }
    DataSource data1;
    data1.setDatabaseName(mdbPath());
    QVERIFY(data1.refresh());
    data1.moveNext(); // Quake
    QVERIFY(data1.setText(1, GameField::Comments, QStringLiteral("Mine")));

    const QString theirs = QStringLiteral("Theirs, a moment before");
    QString otherFault = QStringLiteral("never ran");
    jettest::SaveBeforeLock gap(
        [&] { otherFault = setByAnother(mdbPath(), 2, QStringLiteral("Comments"), theirs); });
    data1.setSaver(DataSource::saverThroughJet(gap));
    QSignalSpy failed(&data1, &DataSource::saveFailed);
    QVERIFY(!data1.commitEdit());
    QVERIFY2(otherFault.isEmpty(), qPrintable(otherFault));
    QCOMPARE(failed.size(), 1);
    const QString told = failed.at(0).at(0).toString();
    QVERIFY2(told.contains(QStringLiteral("another program changed the comment of \"Quake\"")) &&
                 told.contains(theirs),
             qPrintable(told));
    QCOMPARE(storedComment(1), theirs);
    QVERIFY(data1.hasPendingEdit());

    // Told once: leaving the record again writes the edit over theirs.
    QVERIFY(data1.commitEdit());
    QCOMPARE(failed.size(), 1);
    QCOMPARE(storedComment(1), QStringLiteral("Mine"));
    QVERIFY(data1.refresh());
    QCOMPARE(data1.text(1, GameField::Comments), QStringLiteral("Mine"));
}

// Starts the tests with a QCoreApplication, so they need no display but still have the event
// handling that QTRY_VERIFY_WITH_TIMEOUT relies on.
QTEST_GUILESS_MAIN(DataSourceTest)
#include "tst_data_source.moc"
