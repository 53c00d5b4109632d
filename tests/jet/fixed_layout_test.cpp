// The writer lays out each column of a type with one size (numbers, dates,
// GUIDs, yes/no) the way Access did in the files it made: fixed, and as long
// as Access declared it. A type the writer placed in the variable area, or
// sized apart from the reader, would read back wrongly in Access.

#include "jet/format/table_definition.h"
#include "jet/write/writer_table.h"
#include "support/reference_readers.h"

#include <gtest/gtest.h>
#include <jet/read/database.h>
#include <set>

namespace {

TEST(FixedLayout, EveryTypeOfOneSizeIsLaidOutAsAccessDid) {
    if (!testsupport::corpusDir())
        GTEST_SKIP() << testsupport::noCorpus();
    std::set<jet::ColumnType> seen;
    for (const std::string& file : testsupport::corpusFiles({"jet3", "jet4"})) {
        const jet::Database db = jet::Database::open(*testsupport::corpusDir() / file);
        const jet::WriterFormat& wf = jet::writerFormat(db.version());
        for (const std::string& name : db.tableNames()) {
            const jet::Table table = db.table(name);
            for (const jet::Column& access : table.columns()) {
                if (!access.fixed || (access.type != jet::ColumnType::Boolean &&
                                      jet::format::typeSize(access.type) == 0))
                    continue; // fixed-length text is declared, not a type's size
                SCOPED_TRACE(file + " " + name + "." + access.name);
                const jet::NewColumn column{access.name, access.type, 0};
                const jet::TableLayout ours =
                    jet::layoutTable(wf, name, false, std::span(&column, 1));
                EXPECT_TRUE(ours.columns.at(0).fixed);
                EXPECT_EQ(ours.columns.at(0).length, access.length);
                seen.insert(access.type);
            }
        }
    }
    // The corpus shows every type of one size Access 97 to 2003 offers but
    // Single, which no table in it uses.
    for (const jet::ColumnType type :
         {jet::ColumnType::Boolean, jet::ColumnType::Byte, jet::ColumnType::Integer,
          jet::ColumnType::Long, jet::ColumnType::Currency, jet::ColumnType::Double,
          jet::ColumnType::DateTime, jet::ColumnType::Guid, jet::ColumnType::Numeric})
        EXPECT_TRUE(seen.count(type)) << "no corpus column of type " << int(type);
}

} // namespace
