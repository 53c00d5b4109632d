#include "data/games_loader.h"
#include "data/name_match.h"
#include "data/word_finder.h"
#include "data/word_index.h"
#include "data/word_match.h"
#include "support/temp_dir_test.h"
#include "word_fixture.h"

#include <QProcess>
#include <QtTest>
#include <fcntl.h>
#include <set>
#include <sys/file.h>
#include <unistd.h>

using words::WordQuery;

namespace {

QString shown(GameField field) {
    const std::string_view name = fieldName(field);
    return QString::fromLatin1(name.data(), qsizetype(name.size()));
}

// The games (and the field shown for each) as "Name: Field", in table order.
QStringList describe(WordFinder& finder, const WordFinder::Results& results) {
    QStringList out;
    for (std::size_t i = 0; i < results.size(); ++i) {
        const WordFinder::Result result = results.at(i);
        const auto fields = finder.fields(result.where);
        const QString name = fields && fields->front() ? QString::fromStdString(*fields->front())
                                                       : QStringLiteral("?");
        out << name + QStringLiteral(": ") + shown(result.field);
    }
    return out;
}

} // namespace

class WordIndexTest : public TempDirTest {
    Q_OBJECT

  private slots:
    void init() { startInNewDirectory(); }

    void queriesFindTheirGames_data();
    void queriesFindTheirGames();
    void indexAgreesWithReadingEveryGame();
    void nameSearchFindsNothingTheWordsMiss();
    void ownChangesAreFoundWithoutABuild();
    void missingDatabaseIsNamed();
    void savesFindTheFileFreeDuringTheBuild();
    void cheatsdbFindPrintsTheGames();

  private:
    std::unique_ptr<WordFinder> builtFinder() {
        auto finder = std::make_unique<WordFinder>();
        finder->start(mdbPath(), QStringLiteral("Games"));
        [&] { QCOMPARE(finder->wait(), WordFinder::State::Ready); }();
        return finder;
    }
};

void WordIndexTest::queriesFindTheirGames_data() {
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("found");
    const auto row = [](const char* query, QStringList found) {
        QTest::newRow(query) << QString::fromUtf8(query) << found;
    };
    row("iddqd", {"Doom: Cheat 1"});
    row("IDDQD", {"Doom: Cheat 1"});
    row("Invinc", {"Doom: Disc1", "Yoshi's Island: Disc1"});
    // The field shown holds every word when one does, else the first word.
    row("yoshi invinc", {"Yoshi's Island: Disc1"});
    row("iddqd idkfa", {"Doom: Cheat 1"});
    row("weapons all", {"Doom: Disc2", "Half-Life: Disc1"});
    row("god", {"Doom: Disc1", "Сталкер: Cheat 1"});
    row("mode god", {"Doom: Disc1"});
    // Accents and case, either way round.
    row("pokemon", {"Pokémon Rot: Name Of Game"});
    row("POKÉ", {"Pokémon Rot: Name Of Game"});
    row("fangt mew", {"Pokémon Rot: Disc1"});
    row("oko", {"Ökö Wars: Name Of Game"});
    row("creme brulee", {"Ökö Wars: Disc1"});
    row("сталк", {"Сталкер: Name Of Game"});
    row("СТАЛКЕР", {"Сталкер: Name Of Game"});
    row("бессмерт", {"Сталкер: Disc1"});
    // Words split by punctuation, in the text and in the query.
    row("glitch", {"Pokémon Rot: Cheat 1"});
    row("schnell uber", {"Pokémon Rot: Comments"});
    row("o'neil", {"Yoshi's Island: Comments"});
    row("neil", {"Yoshi's Island: Comments"});
    row("half life", {"Half-Life: Name Of Game"});
    row("life-half", {"Half-Life: Name Of Game"});
    row("immortality", {"Сталкер: Disc1"});
    row("101", {"Half-Life: Cheat 1"});
    // A word of the user's own comment.
    row("during", {"Doom: Comments"});
    // Nothing: a word no game has, a word's middle, no word at all.
    row("xyzzy", {});
    row("ncib", {});
    row("doom xyzzy", {});
    row("", {});
    row("&& --", {});
}

void WordIndexTest::queriesFindTheirGames() {
    QFETCH(QString, query);
    QFETCH(QStringList, found);
    BUILD(fixture::wordGames());
    const auto finder = builtFinder();
    const auto results = finder->find(WordQuery(query));
    QVERIFY(results);
    QCOMPARE(describe(*finder, *results), found);
}

void WordIndexTest::indexAgreesWithReadingEveryGame() {
    // Guards against an index that loses a word, a game or a field between
    // its segments, its lists and its merged words: every start of every
    // word of the fixture, alone and in pairs, is found by the index as by
    // reading each game, built on one thread and on several.
    QList<fixture::Game> games = fixture::wordGames();
    for (int copy = 0; copy < 40; ++copy)
        for (const fixture::Game& game : fixture::wordGames()) {
            fixture::Game another = game;
            another[0] = *game[0] + QStringLiteral(" %1").arg(copy);
            games << another;
        }
    BUILD(games);
    std::vector<RecordReader::Fields> rows;
    const LoadedGames loaded = loadGamesFrom(toFilesystemPath(mdbPath()), QStringLiteral("Games"));
    GamesReader reader(toFilesystemPath(mdbPath()), QStringLiteral("Games"));
    for (int r = 0; r < loaded.records.rowCount(); ++r)
        rows.push_back(reader.read(*loaded.records.locationAt(loaded.records.record(r))));

    std::set<std::string> starts;
    std::string buffer;
    for (const auto& row : rows)
        for (const auto& field : row)
            if (field)
                words::forEachWord(*field, buffer, [&](std::string_view word) {
                    for (std::size_t n = 1; n <= word.size(); ++n)
                        starts.insert(std::string(word.substr(0, n)));
                });
    std::vector<std::string> queries(starts.begin(), starts.end());
    for (std::size_t i = 0; i + 7 < queries.size(); i += 7)
        queries.push_back(queries[i] + ' ' + queries[i + 7]);

    std::array<std::size_t, gameFieldCount> columns{};
    for (int f = 0; f < gameFieldCount; ++f)
        columns[std::size_t(f)] = reader.column(GameField(f));
    const std::atomic<bool> stop = false;
    for (const int threads : {1, 3}) {
        const auto index = WordIndex::build(reader.table(), columns, threads, stop);
        QVERIFY(index);
        QCOMPARE(index->games(), rows.size());
        for (const std::string& text : queries) {
            const WordQuery query{std::string_view(text)};
            const WordIndex::Found found = index->find(query);
            std::vector<std::pair<std::size_t, GameField>> expected;
            for (std::size_t g = 0; g < rows.size(); ++g)
                if (const auto field = query.match(rows[g]))
                    expected.emplace_back(g, *field);
            QVERIFY2(found.size() == expected.size(), text.c_str());
            for (std::size_t i = 0; i < expected.size(); ++i) {
                const WordIndex::Hit hit = found.at(i);
                QVERIFY2(hit.game == expected[i].first && hit.field == expected[i].second,
                         text.c_str());
            }
        }
    }
}

void WordIndexTest::nameSearchFindsNothingTheWordsMiss() {
    // The two searches fold alike: whatever start of a name the name search
    // takes, the word search, given the same text, finds that game too.
    BUILD(fixture::wordGames());
    const auto finder = builtFinder();
    for (const fixture::Game& game : fixture::wordGames()) {
        const QString name = *game[0];
        for (qsizetype n = 1; n <= name.size(); ++n) {
            const QString typed = name.left(n).toUpper();
            QVERIFY(PrefixMatch(typed).matches(name.toStdString()));
            const WordQuery query(typed);
            if (query.isEmpty())
                continue;
            const auto results = finder->find(query);
            QVERIFY(results);
            QVERIFY2(describe(*finder, *results).contains(name + QStringLiteral(": Name Of Game")),
                     qPrintable(typed));
        }
    }
}

void WordIndexTest::ownChangesAreFoundWithoutABuild() {
    BUILD(fixture::wordGames());
    const auto finder = builtFinder();
    const auto index = finder->index();
    const auto doom = finder->find(WordQuery(QStringLiteral("iddqd")))->at(0).where;
    // Doom's comment saved anew, a game added at a place of its own, the
    // Half-Life deleted: the finder takes each in as the save tells it.
    WordFinder::Fields doomNow = *finder->fields(doom);
    doomNow[std::size_t(GameField::Comments)] = "Zapped by the cyberdemon";
    finder->take(doom, doomNow);
    WordFinder::Fields added;
    added[0] = "Zork";
    added[std::size_t(GameField::Cheat1)] = "xyzzy";
    finder->take({9999, 0}, added);
    const auto halfLife = finder->find(WordQuery(QStringLiteral("half")))->at(0).where;
    finder->forget(halfLife);

    QCOMPARE(describe(*finder, *finder->find(WordQuery(QStringLiteral("cyberdemon")))),
             QStringList{"Doom: Comments"});
    QCOMPARE(describe(*finder, *finder->find(WordQuery(QStringLiteral("during")))), QStringList());
    QCOMPARE(describe(*finder, *finder->find(WordQuery(QStringLiteral("iddqd")))),
             QStringList{"Doom: Cheat 1"});
    QCOMPARE(describe(*finder, *finder->find(WordQuery(QStringLiteral("xyz")))),
             QStringList{"Zork: Cheat 1"});
    QCOMPARE(describe(*finder, *finder->find(WordQuery(QStringLiteral("weapons")))),
             QStringList{"Doom: Disc2"});
    QCOMPARE(finder->index(), index); // no build since
}

void WordIndexTest::missingDatabaseIsNamed() {
    WordFinder finder;
    finder.start(filePath(QStringLiteral("gone.mdb")), QStringLiteral("Games"));
    QCOMPARE(finder.wait(), WordFinder::State::Failed);
    QVERIFY2(finder.fault().contains(QStringLiteral("gone.mdb")), qPrintable(finder.fault()));
    QVERIFY(!finder.find(WordQuery(QStringLiteral("doom"))));
}

void WordIndexTest::savesFindTheFileFreeDuringTheBuild() {
    // Guards against a build that holds the file's shared lock from its
    // first page to its last, so that a save after the first record showed
    // waited for the whole table to be read (a second at the format's
    // limit): between the pieces it reads, and while our own save is under
    // way, the file's exclusive lock is free.
    BUILD(fixture::wordGames());
    const QByteArray path = QFile::encodeName(mdbPath());
    const auto exclusiveIsFree = [&path] {
        const int fd = ::open(path.constData(), O_RDWR);
        const bool free = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        if (fd >= 0)
            ::close(fd);
        return free;
    };
    GamesReader reader(toFilesystemPath(mdbPath()), QStringLiteral("Games"));
    std::array<std::size_t, gameFieldCount> columns{};
    for (int f = 0; f < gameFieldCount; ++f)
        columns[std::size_t(f)] = reader.column(GameField(f));
    const std::atomic<bool> stop = false;
    int taken = 0;
    int freeAtTurns = 0;
    WordIndex::Turns turns;
    turns.take = [&] {
        ++taken;
        freeAtTurns += exclusiveIsFree() ? 1 : 0;
    };
    turns.give = [&] { freeAtTurns += exclusiveIsFree() ? 1 : 0; };
    const auto index = WordIndex::build(reader.table(), columns, 2, stop, turns);
    QVERIFY(index);
    QCOMPARE(index->games(), std::size_t(fixture::wordGames().size()));
    QVERIFY(taken > 0);
    QCOMPARE(freeAtTurns, 2 * taken);

    WordFinder finder;
    finder.start(mdbPath(), QStringLiteral("Games"));
    finder.pauseBuild();
    QVERIFY(exclusiveIsFree());
    finder.resumeBuild();
    QCOMPARE(finder.wait(), WordFinder::State::Ready);
    QCOMPARE(finder.find(WordQuery(QStringLiteral("invinc")))->size(), std::size_t(2));
}

void WordIndexTest::cheatsdbFindPrintsTheGames() {
    BUILD(fixture::wordGames());
    const auto run = [](const QStringList& args, int& status) {
        QProcess tool;
        tool.start(QStringLiteral(ZENTORRA_CHEATSDB), args);
        tool.waitForFinished(30000);
        status = tool.exitCode();
        return std::pair{QString::fromUtf8(tool.readAllStandardOutput()),
                         QString::fromUtf8(tool.readAllStandardError())};
    };
    int status = -1;
    // The words as separate arguments or one, the same games as the window.
    auto [out, err] = run({QStringLiteral("find"), mdbPath(), QStringLiteral("INVINC")}, status);
    QCOMPARE(status, 0);
    QCOMPARE(out, QStringLiteral("\"Name Of Game\",\"Field\",\"Value\"\n"
                                 "\"Doom\",\"Disc1\",\"God mode: Invincibility\"\n"
                                 "\"Yoshi's Island\",\"Disc1\",\"Invincible Yoshi\"\n"));
    std::tie(out, err) =
        run({QStringLiteral("find"), mdbPath(), QStringLiteral("uber"), QStringLiteral("pokémon")},
            status);
    QCOMPARE(status, 0);
    QCOMPARE(out.split(u'\n').value(1),
             QStringLiteral("\"Pokémon Rot\",\"Comments\",\"Über-schnell\""));
    std::tie(out, err) = run({QStringLiteral("find"), mdbPath(), QStringLiteral("xyzzy")}, status);
    QCOMPARE(status, 0);
    QCOMPARE(out, QStringLiteral("\"Name Of Game\",\"Field\",\"Value\"\n"));
    // A missing file is named; no words at all is told.
    std::tie(out, err) =
        run({QStringLiteral("find"), filePath(QStringLiteral("gone.mdb")), QStringLiteral("doom")},
            status);
    QCOMPARE(status, 1);
    QVERIFY2(err.contains(QStringLiteral("gone.mdb")), qPrintable(err));
    // Words that hold no word are a misuse of the command, as a usage is.
    std::tie(out, err) = run({QStringLiteral("find"), mdbPath(), QStringLiteral("--")}, status);
    QCOMPARE(status, 2);
    QVERIFY2(err.contains(QStringLiteral("word")), qPrintable(err));
}

QTEST_MAIN(WordIndexTest)
#include "tst_word_index.moc"
