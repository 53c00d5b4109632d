/*
 * Builds rows, pages and an in-memory database byte by byte, then runs the decoder or a table scan
 * over them and returns the result as plain text. The row builders put their parts together from
 * the little-endian helpers and share one null mask routine. Their rows can go straight to
 * decodeAll, or be packed by dataPage into pages that makeFixture places behind a blank page 0.
 * Faults of type jet::Error become strings in decodeError and scanOutcome, so a test can compare
 * failures as it compares values.
 */
#include "fixtures.h"

#include <jet/read/row_decoder.h>

namespace jettest {

// Writes each code unit low byte first, with no byte order mark or terminator; a surrogate pair
// stays two units and takes four bytes.
Bytes utf16(const std::u16string& s) {
    Bytes out;
    for (char16_t c : s) {
        out.push_back(static_cast<std::uint8_t>(c & 0xFF));
        out.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    return out;
}

Bytes bytesOf(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

Bytes le16(std::uint16_t v) {
    return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)};
}

Bytes le32(std::uint32_t v) {
    return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
            static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

namespace {

// Column i is bit i % 8 of byte i / 8, so column 9 is bit 1 of byte 1. Columns past the end of
// `present` keep a clear bit and so count as null; entries past columnCount are ignored.
Bytes nullMask(std::size_t columnCount, const std::vector<bool>& present) {
    Bytes mask((columnCount + 7) / 8, 0);
    for (std::size_t i = 0; i < present.size() && i < columnCount; ++i)
        if (present[i])
            mask[i / 8] = static_cast<std::uint8_t>(mask[i / 8] | (1u << (i % 8)));
    return mask;
}

} // namespace

Bytes jet4Row(std::uint16_t columnCount, const Bytes& fixed, const std::vector<Bytes>& variable,
              const std::vector<bool>& present) {
    Bytes row = le16(columnCount);
    row.insert(row.end(), fixed.begin(), fixed.end());
    std::vector<std::uint16_t> offsets;
    for (const Bytes& v : variable) {
        // Offsets count from the start of the row, including the two-byte column count: after four
        // fixed bytes the first variable value is at 6.
        offsets.push_back(static_cast<std::uint16_t>(row.size()));
        row.insert(row.end(), v.begin(), v.end());
    }
    // Taken before the marker itself is appended, so it holds the position where the variable data
    // ends.
    const Bytes eod = le16(static_cast<std::uint16_t>(row.size()));
    row.insert(row.end(), eod.begin(), eod.end());
    for (std::size_t i = offsets.size(); i-- > 0;) {
        const Bytes o = le16(offsets[i]);
        row.insert(row.end(), o.begin(), o.end());
    }
    const Bytes n = le16(static_cast<std::uint16_t>(variable.size()));
    row.insert(row.end(), n.begin(), n.end());
    const Bytes mask = nullMask(columnCount, present);
    row.insert(row.end(), mask.begin(), mask.end());
    return row;
}

Bytes jet3Row(std::uint8_t columnCount, const Bytes& fixed, const std::vector<Bytes>& variable,
              const std::vector<bool>& present) {
    Bytes data{columnCount};
    data.insert(data.end(), fixed.begin(), fixed.end());
    std::vector<std::size_t> offsets; // entry i = start of variable column i; last = end of data
    for (const Bytes& v : variable) {
        offsets.push_back(data.size());
        data.insert(data.end(), v.begin(), v.end());
    }
    // The end entry is there even without variable columns, so the offset table is never empty;
    // the variable count written later leaves it out.
    offsets.push_back(data.size());
    const Bytes mask = nullMask(columnCount, present);
    // The number of jump entries depends on the final row length, which
    // depends on the number of jump entries.
    std::size_t jumps = 0;
    std::size_t length = 0;
    // Tries jump counts upwards until the count agrees with the length it produces. With 252 data
    // bytes, three offsets and a one-byte mask, no jumps gives 257 bytes, which needs one; one
    // jump gives 258, which still needs one, so the loop stops.
    while (true) {
        length = data.size() + offsets.size() + jumps + 1 + mask.size();
        if ((length - 1) / 256 == jumps)
            break;
        ++jumps;
    }
    Bytes row = data;
    for (std::size_t i = offsets.size(); i-- > 0;)
        row.push_back(static_cast<std::uint8_t>(offsets[i] & 0xFF));
    // Entry k names the first offset entry at or past 256 * (k + 1); it sits
    // k bytes before the variable count, so the highest entry comes first.
    for (std::size_t k = jumps; k-- > 0;) {
        // Stays 0xFF when no offset reaches the boundary, as when only the bytes after the data
        // push the row past 256.
        std::uint8_t entry = 0xFF;
        for (std::size_t i = 0; i < offsets.size(); ++i)
            if (offsets[i] >= 256 * (k + 1)) {
                entry = static_cast<std::uint8_t>(i);
                break;
            }
        row.push_back(entry);
    }
    row.push_back(static_cast<std::uint8_t>(variable.size()));
    row.insert(row.end(), mask.begin(), mask.end());
    return row;
}

Bytes dataPage(const jet::Format& fmt, const std::vector<Bytes>& rows, bool longValues,
               std::uint32_t owner) {
    Bytes page(fmt.pageSize, 0);
    page[0] = jet::format::kPageData;
    page[1] = 0x01;
    // The four letters take the place of the owner's page number, so `owner` has no effect on a
    // long-value page.
    const Bytes who = longValues ? bytesOf("LVAL") : le32(owner);
    std::copy(who.begin(), who.end(), page.begin() + 4);
    const Bytes count = le16(static_cast<std::uint16_t>(rows.size()));
    std::copy(count.begin(), count.end(), page.begin() + static_cast<long>(fmt.dataRowCountOffset));
    std::size_t end = fmt.pageSize;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Each row ends where the one before it starts: on a 4096-byte page, rows of 10 and 20
        // bytes start at 4086 and 4066. The rows and their slots must fit the page together.
        const std::size_t start = end - rows[i].size();
        std::copy(rows[i].begin(), rows[i].end(), page.begin() + static_cast<long>(start));
        const Bytes slot = le16(static_cast<std::uint16_t>(start));
        std::copy(slot.begin(), slot.end(),
                  page.begin() + static_cast<long>(fmt.dataRowSlotsOffset + 2 * i));
        end = start;
    }
    return page;
}

Fixture makeFixture(jet::Version version, std::vector<jet::Column> columns,
                    const std::vector<Bytes>& pagesFromOne) {
    const jet::Format& fmt = version == jet::Version::Jet3 ? jet::kJet3Format : jet::kJet4Format;
    Bytes file(fmt.pageSize, 0);
    for (const Bytes& p : pagesFromOne)
        file.insert(file.end(), p.begin(), p.end());
    // The Impl is made directly from bytes, so version, format, page size and code page are set by
    // hand below.
    auto db = std::make_shared<jet::Database::Impl>("fixture.mdb", "fixture.mdb", std::move(file));
    db->version = version;
    db->fmt = &fmt;
    db->gate.setPageSize(fmt.pageSize);
    db->codePage = std::make_unique<jet::CodePage>(1252);
    auto table = std::make_shared<jet::Table::Impl>();
    table->db = db;
    table->name = "Fixture";
    table->columns = std::move(columns);
    for (const jet::Column& c : table->columns)
        table->varColumnCount = static_cast<std::uint16_t>(table->varColumnCount + !c.fixed);
    return {db, table};
}

jet::Column column(std::string name, jet::ColumnType type, std::uint16_t number,
                   std::uint16_t fixedOffsetOrVarIndex, bool fixed, std::uint16_t length) {
    jet::Column c;
    c.name = std::move(name);
    c.type = type;
    c.number = number;
    c.fixed = fixed;
    c.length = length;
    if (fixed)
        c.fixedOffset = fixedOffsetOrVarIndex;
    else
        c.varIndex = fixedOffsetOrVarIndex;
    return c;
}

Expected decodeAll(const Fixture& f, const Bytes& row) {
    jet::RowDecoder decoder(*f.table, nullptr);
    const std::string name = "fixture.mdb";
    const jet::PageView page(&name, 7, row);
    Expected out;
    for (const jet::Cell& c : decoder.decode(row, page, 3))
        out.push_back(c.null ? std::nullopt : std::optional<std::string>(std::string(c.text)));
    return out;
}

std::string decodeError(const Fixture& f, const Bytes& row) {
    try {
        // The decoded cells are dropped, since only the fault matters; an exception of another
        // type passes through to the test.
        decodeAll(f, row);
    } catch (const jet::Error& e) {
        return e.what();
    }
    return "(no error)";
}

std::string scanOutcome(const jet::Database& db, const std::string& table, std::size_t parts) {
    std::vector<std::string> rows(parts);
    try {
        const jet::Table t = db.table(table);
        std::vector<std::size_t> every(t.columns().size());
        for (std::size_t i = 0; i < every.size(); ++i)
            every[i] = i;
        std::vector<jet::Table::Visitor> visitors;
        // Each visitor appends only to its own string, so parts read at once share no text. `rows`
        // has its full size beforehand, which keeps these references valid.
        for (std::size_t p = 0; p < parts; ++p)
            visitors.emplace_back([&text = rows[p]](const jet::RowView& row) {
                text += std::to_string(row.ref.page) + "." + std::to_string(row.ref.row) + ":";
                for (const jet::Cell& c : row.cells)
                    text += c.null ? std::string("|<null>") : "|" + std::string(c.text);
                text += '\n';
            });
        if (parts == 1)
            t.scan(every, visitors.front());
        else
            t.scan(every, visitors);
    } catch (const jet::Error& e) {
        // Rows gathered before the fault are left out, so the outcome does not depend on how far
        // each part had come.
        return std::string("fault: ") + e.what();
    }
    std::string all;
    for (const std::string& part : rows)
        all += part;
    return all;
}

} // namespace jettest
