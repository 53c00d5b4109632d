#include "csv.h"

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
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (i != 0)
            out.push_back(',');
        const jet::Cell& cell = cells[i];
        if (cell.null)
            continue;
        if (!quoted_[i]) {
            out += cell.text;
            continue;
        }
        out.push_back('"');
        std::string_view rest = cell.text;
        for (std::size_t q; (q = rest.find('"')) != std::string_view::npos;) {
            out.append(rest.substr(0, q + 1));
            out.push_back('"');
            rest.remove_prefix(q + 1);
        }
        out.append(rest);
        out.push_back('"');
    }
    out.push_back('\n');
}
