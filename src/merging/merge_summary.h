#pragma once

#include "games/merge_games.h"

#include <QString>

// What the program tells the user after a merge into their copy, as text: a
// headline of what came and what was carried, and the whole report, every
// conflict with the maker's value as it stands, to be read and copied.
struct MergeSummary {
    QString headline;
    QString details;
};

// `from` is the database merged in; `backup` the copy as it was before, or
// empty when none was kept.
MergeSummary summarizeMerge(const games::MergeReport& report, const QString& from,
                            const QString& backup);
