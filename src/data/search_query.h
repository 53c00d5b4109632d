#pragma once

#include <QString>

// What the search box asks of the data source: every game whose name begins
// with `prefix`, sorted by name. It is a value, not text to parse: the prefix
// is data and reaches no query language except through toSql(), which quotes
// it for display and diagnostics.
class SearchQuery {
  public:
    static inline const QString table = QStringLiteral("Games");
    static inline const QString nameField = QStringLiteral("Name Of Game");

    explicit SearchQuery(QString prefix = {}) : prefix_(std::move(prefix)) {}

    const QString& prefix() const { return prefix_; }

    // The same query in Access SQL, e.g.
    //   SELECT * FROM Games WHERE [Name Of Game] LIKE 'O''Brien*' ORDER BY [Name Of Game]
    // Quotes are doubled and the pattern characters of LIKE are bracketed, so
    // the typed text matches itself and nothing in it can end the literal.
    QString toSql() const;

    friend bool operator==(const SearchQuery&, const SearchQuery&) = default;

  private:
    QString prefix_;
};

// The search box's text with its leading and trailing space characters
// removed; tabs and other white space are kept, as they are part of a name.
QString trimSpaces(const QString& text);
