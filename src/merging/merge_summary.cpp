/*
 * Builds the user's text from a merge report: a translated headline with three counts, then the
 * report's own description and, when a backup path is given, a line naming it.
 */
#include "merge_summary.h"

#include <QCoreApplication>
#include <QDir>

namespace {

QString tr(const char* text) {
    return QCoreApplication::translate("MergeSummary", text);
}

// Only 1 takes the singular, so 0 gives "0 conflicts"; each form is translated as a string of its
// own.
QString counted(std::size_t n, const char* one, const char* many) {
    return QString::number(n) + QLatin1Char(' ') + tr(n == 1 ? one : many);
}

} // namespace

MergeSummary summarizeMerge(const games::MergeReport& report, const QString& from,
                            const QString& backup) {
    std::size_t conflicts = 0;
    for (const games::MergeNote& n : report.notes)
        conflicts += n.kind == games::MergeNote::Kind::Conflict;
    MergeSummary summary;
    // One arg() call fills all four places in a single pass, so a "%2" inside the path stays as
    // text.
    summary.headline =
        tr("%1 merged into your copy: %2, %3 of yours carried, %4.")
            .arg(QDir::toNativeSeparators(from), counted(report.gamesNew, "new game", "new games"),
                 counted(report.fieldsCarried, "field", "fields"),
                 counted(conflicts, "conflict", "conflicts"));
    summary.details = QString::fromStdString(games::describeMerge(report));
    if (!backup.isEmpty())
        summary.details +=
            QLatin1Char('\n') + tr("Your copy as it was before is kept as %1 until the next merge.")
                                    .arg(QDir::toNativeSeparators(backup));
    return summary;
}
