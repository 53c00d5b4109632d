// The search at scale, in three steps that bench/run drives:
//
//   bench_search csv GAMES OUT.csv
//       writes GAMES records with varied names, shaped like the sample's
//   bench_search rich GAMES OUT.csv
//       writes GAMES records of text that tries a CSV writer and the text
//       decoding: names in Cyrillic, Greek, Japanese and accented Latin,
//       with quotes and commas; descriptions with line feeds inside; and a
//       memo of 1 to 10 KB on every twenty-fourth game (short enough that three
//       million games fit a Jet4 file)
//   bench_search read FILE
//       opens FILE and reads the whole Games table into a record set
//   bench_search words FILE
//       builds the index of the words of FILE's Games table, as the Find in
//       Cheats window does, and prints its time, size and peak memory
//   bench_search keys PROGRAM_DIR ROUNDS PREFIX
//       starts as the program does, with the main window on
//       PROGRAM_DIR/cheats.mdb (offscreen), and prints the moment its first
//       record is shown; then types one key at once; then, ROUNDS times,
//       types PREFIX into the search box one key at a time, deletes it again
//       with Backspace, types a comment, and types one key, which saves it,
//       and ten more. Each key is timed from the press to the list and the
//       boxes painted with the new set; the key that saves is timed apart,
//       since it waits for the disk to hold the comment. Then it adds a
//       game through Edit > New Game (from OK to the window painted with
//       the game current), types ten keys, deletes the game through Edit >
//       Delete Game, and types ten keys more; the insert and the delete are
//       timed apart too. Last, with the search box empty and the game list
//       itself focused, it types letters there, each a search of its own
//       (after the view's keyboard-search delay): one that no name begins
//       with and one that many do, five times each, timed from the press to
//       the window painted. Then Edit > Find in Cheats: once the words of
//       every game are read (timed from the window opening), ROUNDS times
//       FIND_WORDS (default "gives weap") typed into its box a key at a
//       time and deleted again, each key timed from the press to the list
//       painted with every game found and the count. With BENCH_TRACE set,
//       every key's time goes to stderr as well.
//
// Each step prints key=value lines for the script to gather.

#include "app/grid_view.h"
#include "app/main_window.h"
#include "data/data_source.h"
#include "data/game_list_model.h"
#include "data/games_loader.h"
#include "data/games_model.h"
#include "editing/game_window.h"
#include "finding/find_window.h"
#include "games/game_field.h"
#include "widgets/message_box.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A line of /proc/self/status in bytes ("VmRSS", "VmHWM"); 0 when unknown.
long long statusBytes(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::size_t keyLength = std::strlen(key);
    while (std::getline(status, line)) {
        if (line.compare(0, keyLength, key) == 0 && line.size() > keyLength &&
            line[keyLength] == ':')
            return std::atoll(line.c_str() + keyLength + 1) * 1024;
    }
    return 0;
}

// A CSV field, its quotes doubled (named apart from std::quoted, which
// escapes them with a backslash and which argument lookup would find).
std::string csvQuoted(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"')
            out += '"';
        out += c;
    }
    return out + '"';
}

// A name of a word of `first`, one of `second` and, two times in three, a
// number, chosen by `r`.
template <std::size_t F, std::size_t S>
std::string gameName(const char* const (&first)[F], const char* const (&second)[S],
                     std::uint32_t r) {
    std::string name = std::string(first[r % F]) + ' ' + second[(r / 64) % S];
    if ((r >> 12) % 3 != 0)
        name += ' ' + std::to_string((r >> 14) % 1000);
    return name;
}

int writeCsv(std::size_t games, const char* path) {
    static const char* const first[] = {
        "Dragon", "Doom",   "Dark",    "Desert",   "Quake",  "Star",   "Space",  "Super",
        "Mega",   "Ultima", "Castle",  "Crystal",  "Shadow", "Heroes", "Lords",  "Night",
        "Iron",   "Blood",  "Sonic",   "Tomb",     "Wing",   "Zork",   "Ace",    "Battle",
        "Final",  "Grand",  "Kings",   "Legend",   "Metal",  "Nova",   "Omega",  "Prince",
        "Rogue",  "Steel",  "Thunder", "Urban",    "Vice",   "Wild",   "X-Wing", "Yoshi's",
        "Ärger",  "Ökö",    "Сталкер", "O'Neil's", "50*50",  "#1",
    };
    static const char* const second[] = {
        "Quest",  "Forces",    "Realms", "Wars",    "Legends", "Fighter", "Kart",    "Racer",
        "Island", "Kingdom",   "Empire", "Raiders", "Tactics", "Arena",   "Dungeon", "Odyssey",
        "Saga",   "Commander", "Story",  "Strike",  "Pilot",   "Hunter",  "Rally",   "Crusade",
    };
    std::mt19937 random(20261216);
    std::ofstream out(path, std::ios::binary);
    for (const std::string_view name : gameFieldNames)
        out << (name == gameFieldNames.front() ? "" : ",") << name;
    out << '\n';
    for (std::size_t g = 0; g < games; ++g) {
        const auto r = std::uint32_t(random());
        const std::string name = gameName(first, second, r);
        if (g % 1000 == 999)
            out << ","; // now and then a record without a name
        else
            out << csvQuoted(name) << ',';
        for (int i = 1; i <= 8; ++i)
            out << csvQuoted("IDKFA" + std::to_string((g * 8 + std::size_t(i)) % 99991)) << ',';
        for (int i = 1; i <= 8; ++i)
            out << csvQuoted("Gives every weapon, full ammo and armour (" + std::to_string(i) + ")")
                << ',';
        if (g % 4 == 0)
            out << "\n";
        else
            out << csvQuoted("Type the codes during play; " + std::string(g % 300, 'x')) << "\n";
    }
    return out ? 0 : 1;
}

int writeRichCsv(std::size_t games, const char* path) {
    static const char* const first[] = {
        "Сталкер",   "Ведьмак", "Πύργος",   "Ἀθῆναι",  "ドラゴン", "魔界村",  "Ärger", "Çağ",
        "Žluťoučký", "Ñandú",   "O'Neil's", "\"Big\"", "Doom, II", "Øresund", "Łódź",  "Ελλάς",
    };
    static const char* const second[] = {
        "Квест", "Σπαρτη", "クエスト", "Légende", "Straße", "\"Redux\"", "Saga, Part", "Ōkami",
    };
    // A memo's text: sentences of several scripts, quotes, commas and line
    // feeds among them.
    static const std::string sentence = "Нажмите «Старт», затем ⬆⬆⬇⬇ — «бесконечные жизни». "
                                        "Πατήστε \"Α\", μετά \"Β\"; 無敵モード, 99 lives.\n";
    std::mt19937 random(20270104);
    std::ofstream out(path, std::ios::binary);
    out << "Name Of Game,Cheat 1,Disc1,Cheat 2,Disc2,Comments\n";
    std::string memo;
    for (std::size_t g = 0; g < games; ++g) {
        const auto r = std::uint32_t(random());
        const std::string name = gameName(first, second, r);
        out << csvQuoted(name) << ',';
        out << csvQuoted("↑↑↓↓←→←→BA" + std::to_string(g % 9973)) << ',';
        out << csvQuoted("Бессмертие,\nпока \"игра\" идёт") << ',';
        out << csvQuoted("IDDQD, \"god\"") << ',';
        out << csvQuoted("Θεϊκή λειτουργία\r\nπλήρης") << ',';
        if (g % 24 == 0) {
            memo.clear();
            const std::size_t bytes = 1024 + (r >> 8) % (9 * 1024);
            while (memo.size() < bytes)
                memo += sentence;
            out << csvQuoted(memo) << '\n';
        } else {
            out << csvQuoted("Код, \"работает\"\nвезде") << '\n';
        }
    }
    return out ? 0 : 1;
}

int readTable(const char* path) {
    const long long before = statusBytes("VmRSS");
    const auto start = Clock::now();
    const RecordSet records =
        loadRecordSet(toFilesystemPath(QString::fromLocal8Bit(path)), QStringLiteral("Games"));
    const double seconds = secondsSince(start);
    std::printf("read_seconds=%.4f\n", seconds);
    std::printf("rows=%d\n", records.rowCount());
    std::printf("text_bytes=%zu\n", records.textBytes());
    std::printf("read_peak_bytes=%lld\n", statusBytes("VmHWM") - before);
    return 0;
}

// The words' index of FILE's Games table alone: how long its build takes on
// the window's threads, what it holds, and the memory at the build's peak.
int buildWords(const char* path) {
    const long long before = statusBytes("VmRSS");
    const auto start = Clock::now();
    GamesReader reader(toFilesystemPath(QString::fromLocal8Bit(path)), QStringLiteral("Games"));
    std::array<std::size_t, gameFieldCount> columns{};
    for (int f = 0; f < gameFieldCount; ++f)
        columns[std::size_t(f)] = reader.column(GameField(f));
    const std::atomic<bool> stop{false};
    const auto index = WordIndex::build(
        reader.table(), columns, WordIndex::threadsFor(reader.table().storedRowCount()), stop);
    std::printf("words_build_seconds=%.3f\n", secondsSince(start));
    std::printf("words_games=%zu\n", index->games());
    std::printf("words_index_bytes=%zu\n", index->bytes());
    std::printf("words_peak_bytes=%lld\n", statusBytes("VmHWM") - before);
    const words::WordQuery query(std::string_view("gives weap"));
    const auto finding = Clock::now();
    const std::size_t found = index->find(query).size();
    std::printf("words_find_ms=%.2f\nwords_found=%zu\n", secondsSince(finding) * 1000, found);
    return 0;
}

double percentile(std::vector<double> values, double p) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const auto at = std::size_t(p * double(values.size() - 1) + 0.5);
    return values[std::min(at, values.size() - 1)];
}

std::int64_t wallNs() {
    using namespace std::chrono;
    return duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
}

int typeKeys(int argc, char** argv) {
    if (argc < 5)
        return 2;
    const int rounds = std::atoi(argv[3]);
    const QString prefix = QString::fromUtf8(argv[4]);
    // Offscreen unless told otherwise: under Xvfb, with the accessibility
    // bridge on, the window is measured as a screen reader's user has it.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // As the program starts: the application, the main window shown and
    // activated, which opens the database and shows its first record.
    QApplication app(argc, argv);
    MainWindow form(QString::fromLocal8Bit(argv[2]));
    auto* text1 = form.findChild<QLineEdit*>(QStringLiteral("Text1"));
    auto* text5 = form.findChild<QLineEdit*>(QStringLiteral("Text5"));
    auto* name = form.findChild<QLineEdit*>(QStringLiteral("Text2_0"));
    // With BENCH_TRACE, where the opening's time and each key's go: until
    // the search starts (for the opening, the window shown and activated),
    // the search (the table read, for the opening), the list's reset, the
    // current record shown, the painting.
    Clock::time_point marks[4];
    const auto mark = [&marks](int i) { return [&marks, i] { marks[i] = Clock::now(); }; };
    QObject::connect(&form.gamesModel(), &QAbstractItemModel::modelAboutToBeReset, mark(0));
    QObject::connect(&form.gamesModel(), &QAbstractItemModel::modelReset, mark(1));
    QObject::connect(&form.gameListModel(), &QAbstractItemModel::modelReset, mark(2));
    QObject::connect(&form.dataSource(), &DataSource::currentRowChanged, mark(3));
    const auto since = [](Clock::time_point from, Clock::time_point to) {
        return std::chrono::duration<double>(to - from).count() * 1000;
    };
    const auto trace = [&](const char* what, const QString& text, Clock::time_point start) {
        const auto now = Clock::now();
        std::fprintf(stderr,
                     "%-4s %-12s %8.2f ms %7d rows (before %.2f, search %.2f, list %.2f, "
                     "record %.2f, paint %.2f)\n",
                     what, qPrintable(text), since(start, now), form.dataSource().rowCount(),
                     since(start, marks[0]), since(marks[0], marks[1]), since(marks[1], marks[2]),
                     since(marks[2], marks[3]), since(marks[3], now));
    };

    const long long baseline = statusBytes("VmRSS");
    const auto opening = Clock::now();
    std::fill(std::begin(marks), std::end(marks), opening);
    form.show();
    form.activateWindow();
    if (!QTest::qWaitForWindowActive(&form) || form.dataSource().rowCount() == 0) {
        std::fprintf(stderr, "bench_search: the window did not open the database: %s\n",
                     qPrintable(form.dataSource().lastError()));
        return 1;
    }
    QCoreApplication::processEvents();
    form.repaint();
    // Wall time, for the script to set against the moment it started us.
    std::printf("first_record_wall_ns=%lld\n", static_cast<long long>(wallNs()));
    std::printf("first_record=%s\n", qPrintable(name->text()));
    std::printf("accessibility_active=%d\n", QAccessible::isActive() ? 1 : 0);
    if (qEnvironmentVariableIsSet("BENCH_TRACE"))
        trace("open", name->text(), opening);
    const auto shown = Clock::now();

    // One key: the press, the search it runs, and the painting of the
    // window with the new set.
    auto key = [&](Qt::Key k, QChar c) {
        const auto start = Clock::now();
        std::fill(std::begin(marks), std::end(marks), start);
        if (k == Qt::Key_unknown)
            QTest::sendKeyEvent(QTest::Click, text1, k, QString(c), Qt::NoModifier);
        else
            QTest::keyClick(text1, k);
        // The changed parts of the window are painted when their update
        // requests, posted by the key's handlers, are delivered.
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
        QCoreApplication::processEvents();
        const double taken = secondsSince(start) * 1000;
        if (qEnvironmentVariableIsSet("BENCH_TRACE"))
            trace("key", text1->text(), start);
        return taken;
    };

    // The first key after opening, at once.
    std::printf("first_key_after_ms=%.2f\n", secondsSince(shown) * 1000);
    const double first = key(Qt::Key_unknown, prefix.front());
    QTest::keyClick(text1, Qt::Key_Backspace);
    std::printf("first_key_ms=%.2f\n", first);

    std::vector<double> ms;
    std::vector<double> afterSave;
    std::vector<double> saving;
    std::vector<double> afterChange; // the ten keys after an insert or a delete
    std::vector<double> inserting;
    std::vector<double> deleting;
    // Ten keys as after a save: the first letter, then Backspace, in turn.
    const auto tenKeys = [&](std::vector<double>& after) {
        for (int i = 0; i < 10; ++i) {
            const double t =
                i % 2 == 0 ? key(Qt::Key_unknown, prefix.front()) : key(Qt::Key_Backspace, QChar());
            after.push_back(t);
            ms.push_back(t);
        }
    };
    const auto painted = [&](Clock::time_point start) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
        QCoreApplication::processEvents();
        return secondsSince(start) * 1000;
    };
    auto* newGame = form.findChild<QAction*>(QStringLiteral("NewGame"));
    auto* deleteGame = form.findChild<QAction*>(QStringLiteral("DeleteGame"));
    // The question before a delete is answered at once.
    MessageBox::setAnswerForTests(QMessageBox::Yes);
    for (int round = 0; round < rounds; ++round) {
        for (const QChar c : prefix)
            ms.push_back(key(Qt::Key_unknown, c));
        for (qsizetype i = 0; i < prefix.size(); ++i)
            ms.push_back(key(Qt::Key_Backspace, QChar()));

        // A comment typed on the current record: the next key saves it (and
        // waits for the disk), and the ten keys after that one are what a
        // user waits for after a save.
        text5->setFocus();
        text5->selectAll();
        QTest::keyClicks(text5, QStringLiteral("Comment of round %1").arg(round));
        text1->setFocus();
        for (int i = 0; i <= 10; ++i) {
            const double t =
                i % 2 == 0 ? key(Qt::Key_unknown, prefix.front()) : key(Qt::Key_Backspace, QChar());
            if (i == 0) {
                saving.push_back(t);
                continue;
            }
            afterSave.push_back(t);
            ms.push_back(t);
        }
        QTest::keyClick(text1, Qt::Key_Backspace);

        // A game of the user's own, typed into the window; OK writes it and
        // shows it current.
        newGame->trigger();
        auto* window = form.findChild<GameWindow*>();
        window->box(GameField::NameOfGame)
            ->setText(QStringLiteral("%1 bench game %2").arg(prefix).arg(round));
        for (int n = 1; n <= 8; ++n) {
            window->box(cheatField(n))->setText(QStringLiteral("code %1").arg(n));
            window->box(discField(n))->setText(QStringLiteral("what code %1 does").arg(n));
        }
        auto* ok = window->findChild<QPushButton*>(QStringLiteral("Command1"));
        auto start = Clock::now();
        QTest::mouseClick(ok, Qt::LeftButton);
        inserting.push_back(painted(start));
        text1->setFocus();
        tenKeys(afterChange);
        QTest::keyClick(text1, Qt::Key_Backspace);
        // The game just added, found by its name, and deleted.
        QTest::keyClicks(text1, window->box(GameField::NameOfGame)->text());
        start = Clock::now();
        deleteGame->trigger();
        deleting.push_back(painted(start));
        text1->clear();
        tenKeys(afterChange);
        QTest::keyClick(text1, Qt::Key_Backspace); // the next round starts from an empty box
    }
    MessageBox::setAnswerForTests(std::nullopt);

    // Letters typed in the list itself: the view's keyboard search.
    text1->clear();
    QCoreApplication::processEvents();
    auto* list = form.findChild<GridView*>();
    list->setFocus();
    std::vector<double> findMiss;
    std::vector<double> findHit;
    for (int i = 0; i < 10; ++i) {
        // Each letter starts a search of its own.
        QTest::qWait(QApplication::keyboardInputInterval() + 20);
        const auto start = Clock::now();
        QTest::sendKeyEvent(QTest::Click, list, Qt::Key_unknown,
                            i % 2 == 0 ? QStringLiteral("\u0436") : QString(prefix.front()),
                            Qt::NoModifier);
        (i % 2 == 0 ? findMiss : findHit).push_back(painted(start));
    }
    std::printf("list_find_miss_max_ms=%.2f\n", percentile(findMiss, 1.0));
    std::printf("list_find_hit_max_ms=%.2f\n", percentile(findHit, 1.0));
    // Find in Cheats: the words' index is built by now or soon; each key
    // finds every game that holds the words typed, and paints them.
    form.findChild<QAction*>(QStringLiteral("FindInCheats"))->trigger();
    auto* finding = form.findChild<FindWindow*>();
    auto* words = finding->findChild<QLineEdit*>(QStringLiteral("Text1"));
    auto* count = finding->findChild<QLabel*>(QStringLiteral("Label2"));
    WordFinder& finder = form.dataSource().wordFinder();
    const auto readingWords = Clock::now();
    while (finder.state() == WordFinder::State::Building) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(5);
    }
    const double wordsWait = secondsSince(readingWords);
    const QString findWords = qEnvironmentVariableIsSet("FIND_WORDS")
                                  ? qEnvironmentVariable("FIND_WORDS")
                                  : QStringLiteral("gives weap");
    std::vector<double> findMs;      // to the first games found painted
    std::vector<double> findCountMs; // to every game found and the count painted
    std::string lastCount;
    const auto findKey = [&](Qt::Key k, QChar c) {
        const auto start = Clock::now();
        if (k == Qt::Key_unknown)
            QTest::sendKeyEvent(QTest::Click, words, k, QString(c), Qt::NoModifier);
        else
            QTest::keyClick(words, k);
        // The key's handler found the first games; they are painted before
        // the rest are looked for, on the next turn of the event loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
        const double shownFirst = secondsSince(start) * 1000;
        const double taken = painted(start);
        if (qEnvironmentVariableIsSet("BENCH_TRACE"))
            std::fprintf(stderr, "find %-12s %8.2f ms first, %8.2f ms all: %s\n",
                         qPrintable(words->text()), shownFirst, taken, qPrintable(count->text()));
        findMs.push_back(shownFirst);
        findCountMs.push_back(taken);
    };
    for (int round = 0; round < rounds && finder.state() == WordFinder::State::Ready; ++round) {
        for (const QChar c : findWords)
            findKey(Qt::Key_unknown, c);
        lastCount = count->text().toStdString();
        for (qsizetype i = 0; i < findWords.size(); ++i)
            findKey(Qt::Key_Backspace, QChar());
    }
    finding->hide();
    std::printf("find_state=%d\n", int(finder.state()));
    std::printf("find_wait_s=%.3f\n", wordsWait);
    std::printf("find_index_bytes=%zu\n", finder.index() ? finder.index()->bytes() : 0);
    std::printf("find_words=%zu\n", finder.index() ? finder.index()->distinctWords() : 0);
    std::printf("find_count=%s\n", lastCount.c_str());
    std::printf("find_key_p50_ms=%.2f\n", percentile(findMs, 0.50));
    std::printf("find_key_p99_ms=%.2f\n", percentile(findMs, 0.99));
    std::printf("find_key_max_ms=%.2f\n", percentile(findMs, 1.0));
    std::printf("find_count_p99_ms=%.2f\n", percentile(findCountMs, 0.99));
    std::printf("keys=%zu\n", ms.size());
    std::printf("key_p50_ms=%.2f\n", percentile(ms, 0.50));
    std::printf("key_p99_ms=%.2f\n", percentile(ms, 0.99));
    std::printf("key_max_ms=%.2f\n", percentile(ms, 1.0));
    std::printf("after_save_p50_ms=%.2f\n", percentile(afterSave, 0.50));
    std::printf("after_save_p99_ms=%.2f\n", percentile(afterSave, 0.99));
    std::printf("after_save_max_ms=%.2f\n", percentile(afterSave, 1.0));
    std::printf("saving_key_p50_ms=%.2f\n", percentile(saving, 0.50));
    std::printf("saving_key_max_ms=%.2f\n", percentile(saving, 1.0));
    std::printf("inserting_p50_ms=%.2f\n", percentile(inserting, 0.50));
    std::printf("inserting_max_ms=%.2f\n", percentile(inserting, 1.0));
    std::printf("deleting_p50_ms=%.2f\n", percentile(deleting, 0.50));
    std::printf("deleting_max_ms=%.2f\n", percentile(deleting, 1.0));
    std::printf("after_change_p99_ms=%.2f\n", percentile(afterChange, 0.99));
    std::printf("rows=%d\n", form.dataSource().rowCount());
    std::printf("text_bytes=%zu\n", form.dataSource().recordSet().textBytes());
    std::printf("file_reads=%d\n", form.dataSource().fileReads());
    std::printf("baseline_bytes=%lld\n", baseline);
    std::printf("peak_bytes=%lld\n", statusBytes("VmHWM"));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    try {
        if (mode == "csv" && argc == 4)
            return writeCsv(std::strtoull(argv[2], nullptr, 10), argv[3]);
        if (mode == "rich" && argc == 4)
            return writeRichCsv(std::strtoull(argv[2], nullptr, 10), argv[3]);
        if (mode == "read" && argc == 3)
            return readTable(argv[2]);
        if (mode == "words" && argc == 3)
            return buildWords(argv[2]);
        if (mode == "keys")
            return typeKeys(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_search: %s\n", e.what());
        return 1;
    }
    std::fprintf(stderr, "usage: bench_search csv GAMES OUT.csv | rich GAMES OUT.csv | read FILE | "
                         "keys PROGRAM_DIR ROUNDS PREFIX\n");
    std::fprintf(stderr, "usage: bench_search csv GAMES OUT.csv | read FILE | "
                         "keys PROGRAM_DIR ROUNDS PREFIX | words FILE\n");
    return 2;
}
