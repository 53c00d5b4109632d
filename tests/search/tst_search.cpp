#include "data/collation.h"
#include "data/name_index.h"
#include "data/name_match.h"
#include "data/search_query.h"
#include "data/wavelet_matrix.h"

#include <QCollator>
#include <QtTest>
#include <future>
#include <numeric>
#include <optional>
#include <random>

namespace {

// Names in table order; nullopt is a NULL name.
using Names = QList<std::optional<QString>>;

// Every row of a selection, in order.
RecordSet::Rows rowsOf(const RowSource& rows) {
    RecordSet::Rows out;
    for (std::size_t row = 0; row < rows.size(); ++row)
        out.push_back(rows.record(row));
    return out;
}

NameIndex indexOf(const Names& names, const QLocale& locale = QLocale(QLocale::English)) {
    return NameIndex(
        NameIndex::Record(names.size()),
        [&](NameIndex::Record r) { return names[r] ? *names[r] : QString(); }, locale);
}

QStringList select(const Names& names, const QString& prefix) {
    QStringList out;
    for (const NameIndex::Record r : rowsOf(*indexOf(names).select(prefix)))
        out << *names[r];
    return out;
}

// A store of names (UTF-8; nullopt is NULL), its two passes over the names
// and its index, as the data source builds them.
struct Indexed {
    Indexed(const std::vector<std::optional<std::string>>& names, const QLocale& locale)
        : store(storeOf(names)), collation(locale), heads(std::make_shared<const NameHeads>(store)),
          collated(std::make_shared<const CollatedHeads>(collatedHeads(store, collation))),
          index(store, *heads, *collated, collation) {
        done.set_value(collated);
        collatedSoon = done.get_future().share();
        grouped.set_value(std::make_shared<const NameStarts>(*heads));
        startsSoon = grouped.get_future().share();
    }

    static RecordSet storeOf(const std::vector<std::optional<std::string>>& names) {
        RecordSet::Builder builder({GameField::NameOfGame}, nullptr);
        for (const std::optional<std::string>& name : names)
            builder.addCell(!name, name.value_or(std::string()));
        return builder.finish().select({});
    }

    const RecordSet store;
    const Collation collation;
    const std::shared_ptr<const NameHeads> heads;
    const std::shared_ptr<const CollatedHeads> collated;
    const NameIndex index;
    // The second pass, done, as a scan waits for it.
    std::promise<std::shared_ptr<const CollatedHeads>> done;
    std::shared_future<std::shared_ptr<const CollatedHeads>> collatedSoon;
    // The records grouped by first character, built.
    std::promise<std::shared_ptr<const NameStarts>> grouped;
    std::shared_future<std::shared_ptr<const NameStarts>> startsSoon;
};

const Names games = {
    QStringLiteral("Quake"),         QStringLiteral("doom II"),
    QStringLiteral("Doom"),          std::nullopt,
    QStringLiteral("Descent"),       QStringLiteral("Dark Forces"),
    QStringLiteral("O'Brien's Run"), QStringLiteral("Ober"),
    QStringLiteral("50*50 Racing"),  QStringLiteral("50?"),
    QStringLiteral("Heroes [III]"),  QStringLiteral("#1 Fan"),
    QStringLiteral("Ärger"),         QStringLiteral("Zork"),
    QStringLiteral("Сталкер"),       QString(""),
    QStringLiteral("DOOM"),          QStringLiteral("Abe"),
};

} // namespace

class SearchTest : public QObject {
    Q_OBJECT

  private slots:
    void selectsByPrefix_data();
    void selectsByPrefix();
    void largeSelectionsKeepCollationOrder();
    void orderAgreesWithQCollator();
    void asciiRanksAgreeWithTheLibrary_data();
    void asciiRanksAgreeWithTheLibrary();
    void scanGivesTheIndexAnswer_data();
    void scanGivesTheIndexAnswer();
    void selectionsAgreeWithFilterAndSort_data();
    void selectionsAgreeWithFilterAndSort();
    void waveletMatrixFindsTheKthSmallest();
    void rendersAccessSql_data();
    void rendersAccessSql();
    void trimsOnlySpaces();
};

void SearchTest::selectsByPrefix_data() {
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QStringList>("expected");

    // Collation ignores case and ties keep table order ("doom II" vs "Doom"
    // are not ties; "Doom" and "DOOM" are).
    QTest::newRow("first letter") << "d"
                                  << QStringList{"Dark Forces", "Descent", "Doom", "DOOM",
                                                 "doom II"};
    QTest::newRow("second letter") << "Do" << QStringList{"Doom", "DOOM", "doom II"};
    QTest::newRow("mixed case") << "dOOm i" << QStringList{"doom II"};
    QTest::newRow("apostrophe") << "O'" << QStringList{"O'Brien's Run"};
    QTest::newRow("star is literal") << "50*" << QStringList{"50*50 Racing"};
    QTest::newRow("question mark is literal") << "50?" << QStringList{"50?"};
    QTest::newRow("hash is literal") << "#" << QStringList{"#1 Fan"};
    QTest::newRow("bracket is literal") << "Heroes [" << QStringList{"Heroes [III]"};
    QTest::newRow("accented") << "är" << QStringList{"Ärger"};
    QTest::newRow("cyrillic") << "ст" << QStringList{"Сталкер"};
    QTest::newRow("no match") << "xyz" << QStringList{};
    QTest::newRow("longer than any name") << "Doom II and more" << QStringList{};
}

void SearchTest::selectsByPrefix() {
    QFETCH(QString, prefix);
    QFETCH(QStringList, expected);
    QCOMPARE(select(games, prefix), expected);
}

void SearchTest::largeSelectionsKeepCollationOrder() {
    // The empty prefix takes every named record (the empty name included,
    // NULL left out), sorted; a prefix matching most of the table takes the
    // bitmap path and must give the same order as sorting would.
    const QStringList all = select(games, QString());
    QCOMPARE(all.size(), games.size() - 1);
    QCOMPARE(all.first(), QString(""));
    QVERIFY(all.indexOf("Abe") < all.indexOf("Ärger"));
    QVERIFY(all.indexOf("Ärger") < all.indexOf("Dark Forces"));

    Names many;
    for (int i = 0; i < 500; ++i)
        many << QStringLiteral("Game %1").arg((i * 7919) % 500, 3, 10, QChar('0'));
    many << QStringLiteral("Other");
    const QStringList picked = select(many, "game");
    QCOMPARE(picked.size(), 500);
    QStringList sorted = picked;
    sorted.sort(Qt::CaseInsensitive);
    QCOMPARE(picked, sorted);
}

void SearchTest::orderAgreesWithQCollator() {
    // Guards the index's own use of the collation library against drifting
    // from Qt's collator, which sorts the same names for the rest of Qt.
    Names names;
    QStringList parts = {"doom", "Doom",    "DOOM",    "dôme",   "Dome",    "Ærø", "aero",
                         "Zork", "zürich",  "O'Brien", "Ober",   "50*",     "50?", "#1",
                         "[x]",  "Сталкер", "сталь",   "Ελλάδα", "東京",    "a b", "a-b",
                         "ab",   "",        "ß",       "ss",     "İstanbul"};
    for (int i = 0; i < 400; ++i)
        names << parts[(i * 7) % parts.size()] + parts[(i * 13 + 5) % parts.size()];
    QCollator collator(QLocale(QLocale::English));
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    QList<int> expected(names.size());
    std::iota(expected.begin(), expected.end(), 0);
    std::stable_sort(expected.begin(), expected.end(),
                     [&](int a, int b) { return collator.compare(*names[a], *names[b]) < 0; });
    QList<int> actual;
    for (const NameIndex::Record r : rowsOf(*indexOf(names).select(QString())))
        actual << int(r);
    QCOMPARE(actual, expected);
}

void SearchTest::asciiRanksAgreeWithTheLibrary_data() {
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<bool>("ranked");
    // English and German collate ASCII letter by letter; Czech joins "ch"
    // into one letter after "h", Danish "aa" into one after "z", so their
    // ASCII names must go to the library.
    QTest::newRow("English") << QLocale(QLocale::English) << true;
    QTest::newRow("German") << QLocale(QLocale::German) << true;
    QTest::newRow("Czech") << QLocale(QLocale::Czech) << false;
    QTest::newRow("Danish") << QLocale(QLocale::Danish) << false;
}

void SearchTest::asciiRanksAgreeWithTheLibrary() {
    // Guards the ranks read once from the collation library against
    // ordering any ASCII name differently from it.
    QFETCH(QLocale, locale);
    QFETCH(bool, ranked);
    const Collation collation(locale);
    QCOMPARE(collation.hasAsciiRanks(), ranked);
    QCollator library(locale);
    library.setCaseSensitivity(Qt::CaseInsensitive);
    const std::string alphabet = std::string("aAbBcChHzZ09 -_'\"*?#[]!.,&") + '\t' + '\x01';
    std::mt19937 random(7);
    for (int i = 0; i < 20000; ++i) {
        std::string a;
        std::string b;
        for (int n = int(random() % 12); n > 0; --n)
            a += alphabet[random() % alphabet.size()];
        b = random() % 4 == 0 ? a.substr(0, random() % (a.size() + 1)) : std::string();
        for (int n = int(random() % 12); n > 0; --n)
            b += alphabet[random() % alphabet.size()];
        // Qt's collator puts an empty text before any other, ignored
        // characters or not; the library (and so the index) does not.
        if (a.empty() || b.empty())
            continue;
        const int expected = library.compare(QString::fromStdString(a), QString::fromStdString(b));
        const int actual = collation.compare(a, b);
        if ((expected < 0) != (actual < 0) || (expected == 0) != (actual == 0))
            QFAIL(qPrintable(QStringLiteral("\"%1\" against \"%2\": %3, the library says %4")
                                 .arg(QString::fromStdString(a), QString::fromStdString(b))
                                 .arg(actual)
                                 .arg(expected)));
        const std::uint64_t ha = collation.head(a);
        const std::uint64_t hb = collation.head(b);
        if (ranked && ha != hb)
            QCOMPARE(ha < hb, expected < 0);
    }
}

void SearchTest::scanGivesTheIndexAnswer_data() {
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<int>("records");
    QTest::newRow("English") << QLocale(QLocale::English) << 3000;
    QTest::newRow("Czech") << QLocale(QLocale::Czech) << 3000;
    // Enough records for the passes to split their work between two
    // threads, and for most selections to have their first rows placed
    // before the rest.
    QTest::newRow("English, large") << QLocale(QLocale::English) << 120'000;
}

void SearchTest::scanGivesTheIndexAnswer() {
    // A search typed while the index is still being built must give exactly
    // what the index gives: the same records in the same order, ties in
    // table order, whether its first rows are looked at alone or all of it.
    QFETCH(QLocale, locale);
    QFETCH(int, records);
    const QStringList first = {"Dragon",      "doom",   "DOOM",    "Ärger", "Ökö",
                               "Сталкер",     "O'Neil", "50*50",   "50%",   "#1",
                               "[x]",         "chata",  "hra",     "aa",    "Ab",
                               "\u212Aelvin", "Straße", "strasse", "a_b",   "a b"};
    const QStringList second = {"Quest", "quest", "Forces", "", "Kart", "ärger", "II", "?"};
    Names names;
    std::mt19937 random(11);
    for (int i = 0; i < records; ++i) {
        if (i % 97 == 0) {
            names << std::nullopt;
            continue;
        }
        if (i % 89 == 0) {
            names << QString("");
            continue;
        }
        QString name =
            first[int(random() % first.size())] + ' ' + second[int(random() % second.size())];
        if (random() % 3 == 0)
            name += QString::number(random() % 40);
        names << name;
    }
    std::vector<std::optional<std::string>> utf8;
    for (const std::optional<QString>& name : names)
        utf8.push_back(name ? std::optional(name->toStdString()) : std::nullopt);
    const Indexed indexed(utf8, locale);
    const RecordSet& store = indexed.store;
    const NameIndex& index = indexed.index;
    // Before the second pass is done, and after; one scan sees every prefix
    // in turn (and keeps and narrows its selections, and reads the groups by
    // first character), others see one each and read every head.
    std::promise<std::shared_ptr<const CollatedHeads>> later;
    NameScan early(store, indexed.heads, later.get_future().share(), {}, locale);
    NameScan scan(store, indexed.heads, indexed.collatedSoon, indexed.startsSoon, locale);

    const NameIndex byText(
        NameIndex::Record(names.size()),
        [&](NameIndex::Record r) { return names[r] ? *names[r] : QString(); }, locale);

    const QStringList prefixes = {"",
                                  "d",
                                  "D",
                                  "do",
                                  "DOOM ",
                                  "ä",
                                  "Ä",
                                  "ö",
                                  "с",
                                  "СТАЛ",
                                  "o'",
                                  "50*",
                                  "50%",
                                  "#",
                                  "[",
                                  "ch",
                                  "h",
                                  "k",
                                  "kelvin",
                                  "straß",
                                  "strass",
                                  "a",
                                  "a b",
                                  "a_",
                                  "Dragon Quest 1",
                                  "x",
                                  "dragon quest ",
                                  "dragon quest"};
    for (const QString& prefix : prefixes) {
        const RecordSet::Rows expected = rowsOf(*index.select(prefix));
        // The first rows alone, then every row; and every row at once.
        const RecordSet firstThenAll = scan.select(prefix);
        QCOMPARE(firstThenAll.rowCount(), int(expected.size()));
        for (int row = 0; row < std::min(firstThenAll.rowCount(), 10); ++row)
            QCOMPARE(firstThenAll.record(row), expected[std::size_t(row)]);
        NameScan fresh(store, indexed.heads, indexed.collatedSoon, {}, locale);
        const RecordSet fromTheLast = fresh.select(prefix);
        for (int row = firstThenAll.rowCount() - 1; row >= 0; --row) {
            QCOMPARE(firstThenAll.record(row), expected[std::size_t(row)]);
            QCOMPARE(fromTheLast.record(row), expected[std::size_t(row)]);
        }
        const RecordSet before = early.select(prefix);
        QCOMPARE(before.rowCount(), int(expected.size()));
        for (int row = 0; row < before.rowCount(); ++row)
            QCOMPARE(before.record(row), expected[std::size_t(row)]);
        // And the index agrees with the first index, built over QStrings.
        QCOMPARE(rowsOf(*byText.select(prefix)), expected);
    }
}

void SearchTest::selectionsAgreeWithFilterAndSort_data() {
    QTest::addColumn<QLocale>("locale");
    // English and German collate ASCII by ranks and accents apart; Czech
    // joins "ch" into a letter after "h"; Swedish puts "ä" after "z".
    QTest::newRow("English") << QLocale(QLocale::English);
    QTest::newRow("German") << QLocale(QLocale::German);
    QTest::newRow("Czech") << QLocale(QLocale::Czech);
    QTest::newRow("Swedish") << QLocale(QLocale::Swedish);
}

void SearchTest::selectionsAgreeWithFilterAndSort() {
    // Guards the index's binary searches and its row-by-row order against
    // every way a prefix and the collation can disagree: the matches of a
    // prefix need not stand together in collation order. Each selection
    // must be what filtering every name and sorting the matches gives.
    QFETCH(QLocale, locale);
    const std::vector<std::string> tricky = {
        "Ärger", "Arger", "arg", "Äpfel", "apple", "Apfel", "ä", "a", "A",
        // Characters the collation ignores, inside a name or before it.
        "\xC2\xADSoft", "Soft",
        "\x01"
        "Doom",
        "Do\x01om", "Doom", "DOOM", "doom", "Doom II", "doom ii", "Doom 2",
        // Contractions and expansions.
        "chata", "Chata", "hra", "cizí", "čas", "Straße", "strasse", "Strasse", "STRASSE", "straß",
        "æble", "aeble", "Æble",
        // Folding that changes the character: the Kelvin sign, dotted and
        // dotless i, final sigma.
        "\xE2\x84\xAA"
        "elvin",
        "kelvin", "İstanbul", "istanbul", "ıstanbul", "Σίσυφος", "σίσυφος", "ΣΊΣΥΦΟΣ", "ς",
        // Beyond the basic plane and above the surrogates: code-unit and
        // code-point order differ.
        "\xF0\x9F\x98\x80 Smile", "\xEE\x80\x80 private", "\xEF\xBF\xBD", "東京", "Сталкер",
        "сталь",
        // Bytes that are no UTF-8, a zero inside a name, empty names.
        "\xFF\xFE"
        "abc",
        "ab\xC3", "ab", std::string("ab\0c", 4), std::string("ab\0", 3), "",
        // Pattern characters, punctuation, and names that begin others.
        "a b", "a-b", "a_b", "a\tb", "50*50", "50?", "#1", "[x]", "O'Neil", "O'neil",
        "Dragon Quest", "Dragon Quest 1", "Dragon Quest 10", "Dragon Quest 100", "dragon questx"};
    // A table order that is neither sorted nor grouped, with repeats (ties
    // keep table order) and NULL names.
    std::vector<std::optional<std::string>> names;
    std::mt19937 random(5);
    for (int i = 0; i < 1500; ++i) {
        if (i % 53 == 0) {
            names.push_back(std::nullopt);
            continue;
        }
        std::string name = tricky[random() % tricky.size()];
        if (random() % 4 == 0)
            name += tricky[random() % tricky.size()];
        names.push_back(name);
    }
    const Indexed indexed(names, locale);
    const Collation& collation = indexed.collation;
    NameScan scan(indexed.store, indexed.heads, indexed.collatedSoon, indexed.startsSoon, locale);

    // Every beginning of every name, in code units (half a surrogate pair
    // among them), in upper case too, and a few that begin none.
    QStringList prefixes = {"", " ", "x", "zzz", "\u00DF", "SS", "k"};
    for (const std::string& name : tricky) {
        const QString text = QString::fromUtf8(name.data(), qsizetype(name.size()));
        for (qsizetype length = 1; length <= text.size(); ++length) {
            prefixes << text.left(length);
            prefixes << text.left(length).toUpper();
        }
    }
    for (const QString& prefix : prefixes) {
        const PrefixMatch match(prefix);
        RecordSet::Rows expected;
        for (RecordSet::Record r = 0; r < names.size(); ++r)
            if (names[r] && match.matches(*names[r]))
                expected.push_back(r);
        std::stable_sort(expected.begin(), expected.end(), [&](auto a, auto b) {
            return collation.compare(*names[a], *names[b]) < 0;
        });
        const std::shared_ptr<const RowSource> selected = indexed.index.select(prefix);
        QCOMPARE(selected->size(), expected.size());
        // Rows looked at from the last, as a list scrolled to its end does.
        for (std::size_t row = expected.size(); row-- > 0;)
            if (selected->record(row) != expected[row])
                QFAIL(qPrintable(QStringLiteral("prefix \"%1\", row %2: record %3, expected %4")
                                     .arg(prefix)
                                     .arg(row)
                                     .arg(selected->record(row))
                                     .arg(expected[row])));
        const RecordSet scanned = scan.select(prefix);
        QCOMPARE(scanned.rowCount(), int(expected.size()));
        for (std::size_t row = 0; row < expected.size(); ++row)
            QCOMPARE(scanned.record(int(row)), expected[row]);
    }
}

void SearchTest::waveletMatrixFindsTheKthSmallest() {
    // Guards the matrix's counts at the edges of its words and blocks, and
    // bounds of one number or of a power of two, against sorting the run.
    std::mt19937 random(3);
    for (const std::uint32_t bound : {1u, 2u, 3u, 64u, 1000u, 70'000u}) {
        for (const std::size_t size : {std::size_t(1), std::size_t(63), std::size_t(64),
                                       std::size_t(513), std::size_t(3000)}) {
            LargeVector<std::uint32_t> values(size);
            for (std::uint32_t& v : values)
                v = std::uint32_t(random() % bound);
            const WaveletMatrix matrix(values, bound);
            QCOMPARE(matrix.size(), size);
            for (int trial = 0; trial < 200; ++trial) {
                std::size_t first = random() % size;
                std::size_t last = random() % size + 1;
                if (trial == 0) {
                    first = 0;
                    last = size;
                }
                if (first >= last)
                    std::swap(first, last);
                if (first == last)
                    ++last;
                std::vector<std::uint32_t> run(values.begin() + std::ptrdiff_t(first),
                                               values.begin() + std::ptrdiff_t(last));
                std::sort(run.begin(), run.end());
                for (std::size_t k = 0; k < run.size(); k += 1 + run.size() / 16)
                    QCOMPARE(matrix.kthSmallest(first, last, k), run[k]);
                QCOMPARE(matrix.kthSmallest(first, last, run.size() - 1), run.back());
            }
        }
    }
}

void SearchTest::rendersAccessSql_data() {
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("sql");
    const QString head = "SELECT * FROM Games WHERE [Name Of Game] LIKE '";
    const QString tail = "*' ORDER BY [Name Of Game]";
    QTest::newRow("empty") << "" << head + tail;
    QTest::newRow("apostrophe") << "O'Brien" << head + "O''Brien" + tail;
    QTest::newRow("pattern characters") << "*?#[" << head + "[*][?][#][[]" + tail;
    QTest::newRow("closing quote attempt") << "x' OR '1'='1" << head + "x'' OR ''1''=''1" + tail;
}

void SearchTest::rendersAccessSql() {
    QFETCH(QString, prefix);
    QFETCH(QString, sql);
    QCOMPARE(SearchQuery(prefix).toSql(), sql);
}

void SearchTest::trimsOnlySpaces() {
    QCOMPARE(trimSpaces("  Doom "), QString("Doom"));
    QCOMPARE(trimSpaces("   "), QString(""));
    QCOMPARE(trimSpaces("\tDoom"), QString("\tDoom"));
    QCOMPARE(trimSpaces("Doom  II"), QString("Doom  II"));
}

QTEST_GUILESS_MAIN(SearchTest)
#include "tst_search.moc"
