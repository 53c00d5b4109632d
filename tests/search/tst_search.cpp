#include "data/name_index.h"
#include "data/search_query.h"

#include <QCollator>
#include <QtTest>
#include <numeric>
#include <optional>

namespace {

// Names in table order; nullopt is a NULL name.
using Names = QList<std::optional<QString>>;

NameIndex indexOf(const Names& names, const QLocale& locale = QLocale(QLocale::English)) {
    return NameIndex(
        NameIndex::Record(names.size()),
        [&](NameIndex::Record r) { return names[r] ? *names[r] : QString(); }, locale);
}

QStringList select(const Names& names, const QString& prefix) {
    QStringList out;
    for (const NameIndex::Record r : indexOf(names).select(prefix))
        out << *names[r];
    return out;
}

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
    for (const NameIndex::Record r : indexOf(names).select(QString()))
        actual << int(r);
    QCOMPARE(actual, expected);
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
