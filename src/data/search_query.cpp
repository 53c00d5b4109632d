/*
 * Escapes a typed prefix character by character into Access SQL, and strips the outer spaces from
 * text.
 */
#include "search_query.h"

QString SearchQuery::toSql() const {
    QString literal;
    literal.reserve(prefix_.size() + 8);
    for (const QChar c : prefix_) {
        switch (c.unicode()) {
        case u'\'':
            literal += QStringLiteral("''");
            break;
        case u'*':
        case u'?':
        case u'#':
        case u'[':
            // A closing bracket stays bare, as it matches itself: a[1] becomes a[[]1].
            literal += u'[';
            literal += c;
            literal += u']';
            break;
        default:
            literal += c;
        }
    }
    // One arg call fills every marker in a single pass, so a %1 typed in the prefix survives.
    return QStringLiteral("SELECT * FROM %1 WHERE [%2] LIKE '%3*' ORDER BY [%2]")
        .arg(table, nameField, literal);
}

QString trimSpaces(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text[begin] == u' ')
        ++begin;
    // Bounded by begin, so text of spaces alone gives length zero.
    while (end > begin && text[end - 1] == u' ')
        --end;
    return text.mid(begin, end - begin);
}
