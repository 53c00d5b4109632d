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

CsvWriter::CsvWriter(std::FILE* out, const std::vector<jet::Column>& columns)
    : out_(out), columns_(columns) {
    for (const jet::Column& c : columns)
        quoted_.push_back(isTextLike(c.type));
}

void CsvWriter::writeHeader() {
    for (std::size_t i = 0; i < columns_.size(); ++i) {
        if (i != 0)
            buffer_.push_back(',');
        buffer_ += columns_[i].name;
    }
    buffer_.push_back('\n');
}

void CsvWriter::writeRow(std::span<const jet::Cell> cells) {
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (i != 0)
            buffer_.push_back(',');
        const jet::Cell& cell = cells[i];
        if (cell.null)
            continue;
        if (!quoted_[i]) {
            buffer_ += cell.text;
            continue;
        }
        buffer_.push_back('"');
        std::string_view rest = cell.text;
        for (std::size_t q; (q = rest.find('"')) != std::string_view::npos;) {
            buffer_.append(rest.substr(0, q + 1));
            buffer_.push_back('"');
            rest.remove_prefix(q + 1);
        }
        buffer_.append(rest);
        buffer_.push_back('"');
    }
    buffer_.push_back('\n');
    if (buffer_.size() >= (1u << 16))
        flush();
}

void CsvWriter::flush() {
    if (!buffer_.empty())
        std::fwrite(buffer_.data(), 1, buffer_.size(), out_);
    buffer_.clear();
    std::fflush(out_);
}
