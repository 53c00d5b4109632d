#include "csv.h"

#include <algorithm>
#include <cstring>

namespace {

// mdb-export quotes the values that are text to a reader: text, memo, dates,
// binary data and GUIDs; numbers and booleans go bare.
bool isTextLike(jet::ColumnType type) {
    switch (type) {
    case jet::ColumnType::Text:
    case jet::ColumnType::Memo:
    case jet::ColumnType::DateTime:
    case jet::ColumnType::ExtendedDateTime:
    case jet::ColumnType::Binary:
    case jet::ColumnType::Ole:
    case jet::ColumnType::Guid:
        return true;
    default:
        return false;
    }
}

} // namespace

CsvFormat::CsvFormat(const std::vector<jet::Column>& columns) {
    for (const jet::Column& c : columns) {
        names_.push_back(c.name);
        quoted_.push_back(isTextLike(c.type));
    }
}

void CsvFormat::appendHeader(std::string& out) const {
    for (std::size_t i = 0; i < names_.size(); ++i) {
        if (i != 0)
            out.push_back(',');
        out += names_[i];
    }
    out.push_back('\n');
}

void CsvFormat::appendRow(std::string& out, std::span<const jet::Cell> cells) const {
    // The row is laid out in place, in room made for it at once: a comma or
    // line feed and two quotes a value, and the value's own bytes; a quote
    // it holds takes one byte more.
    std::size_t room = 3 * cells.size() + 1;
    for (const jet::Cell& cell : cells)
        room += cell.text.size();
    std::size_t at = out.size();
    out.resize(at + room);
    const auto put = [&out, &at](std::string_view bytes) {
        std::memcpy(out.data() + at, bytes.data(), bytes.size());
        at += bytes.size();
    };
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (i != 0)
            out[at++] = ',';
        const jet::Cell& cell = cells[i];
        if (cell.null)
            continue;
        if (!quoted_[i]) {
            put(cell.text);
            continue;
        }
        out[at++] = '"';
        // Quotes are few, even in a memo of many kilobytes: each is found by
        // memchr, and room for its double made as it is met.
        std::string_view rest = cell.text;
        for (std::size_t q; (q = rest.find('"')) != std::string_view::npos;) {
            out.resize(out.size() + 1);
            put(rest.substr(0, q + 1));
            out[at++] = '"';
            rest.remove_prefix(q + 1);
        }
        put(rest);
        out[at++] = '"';
    }
    out[at++] = '\n';
    out.resize(at);
}
