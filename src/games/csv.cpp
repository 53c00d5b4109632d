/*
 * Splits CSV text into records, one per call, moving a byte position and a line count forward
 * through text that it views and does not copy. Quoted and unquoted values take separate paths,
 * each searching only as far as the field's limit allows, and both leave the position at the
 * delimiter or the end of the text. The shared tail then decides whether another field follows or
 * the record is over.
 */
#include "csv.h"

namespace games {

namespace {

// Read as data, a line end made of CR alone would join the file's lines into
// one and be refused for whatever that line then seems to hold.
CsvError loneCarriageReturn(std::size_t line) {
    return CsvError(line, "the line ends in a carriage return alone (old Mac line ends); save "
                          "the file with LF or CR LF line ends");
}

} // namespace

CsvReader::CsvReader(std::string_view text) : text_(text) {
    // A byte-order mark is not part of the first field name.
    if (text_.substr(0, 3) == "\xEF\xBB\xBF")
        pos_ = 3;
}

bool CsvReader::next(std::vector<std::optional<std::string>>& values) {
    values.clear();
    // A line end closing the last record therefore starts no further one, while a blank line in
    // between gives a record of one NULL.
    if (pos_ >= text_.size())
        return false;
    recordLine_ = line_;
    std::size_t field = 0;
    for (;;) {
        ++field;
        std::optional<std::string> value;
        if (pos_ < text_.size() && text_[pos_] == '"') {
            // Line breaks inside the quotes advance line_, so the opening line is kept for errors
            // about the value as a whole.
            const std::size_t quoteLine = line_;
            ++pos_;
            std::string text;
            const std::size_t most = limit(field - 1);
            for (;;) {
                // Look no further than the value may reach.
                const std::size_t room = most - text.size();
                // One byte beyond the room left is for the closing quote: with a limit of 3, "abc"
                // is found in a window of four bytes. The comparison comes first so that room + 1
                // is only used within the text.
                const std::string_view window = text_.substr(
                    pos_, room < text_.size() - pos_ ? room + 1 : std::string_view::npos);
                const std::size_t inWindow = window.find('"');
                // No quote in a window that stops short of the text's end means too long; in one
                // that reaches the end, it means never closed.
                if (inWindow == std::string_view::npos && pos_ + window.size() < text_.size())
                    throw CsvFieldTooLong(quoteLine, field - 1, most);
                const std::size_t q =
                    inWindow == std::string_view::npos ? inWindow : pos_ + inWindow;
                if (q == std::string_view::npos)
                    throw CsvError(quoteLine, "field " + std::to_string(field) +
                                                  ": the quoted value is never closed");
                if (q - pos_ > room)
                    throw CsvFieldTooLong(quoteLine, field - 1, most);
                for (std::size_t i = pos_; i < q; ++i)
                    line_ += text_[i] == '\n';
                text.append(text_.substr(pos_, q - pos_));
                pos_ = q + 1;
                // A doubled quote adds one byte to the value and the search resumes after it, with
                // the room reduced by what is already held.
                if (pos_ < text_.size() && text_[pos_] == '"') {
                    if (text.size() == most)
                        throw CsvFieldTooLong(quoteLine, field - 1, most);
                    text.push_back('"');
                    ++pos_;
                    continue;
                }
                break;
            }
            value = std::move(text);
            if (pos_ + 1 < text_.size() && text_[pos_] == '\r' && text_[pos_ + 1] != '\n')
                throw loneCarriageReturn(line_);
            if (pos_ < text_.size() && text_[pos_] != ',' && text_[pos_] != '\n' &&
                text_[pos_] != '\r')
                throw CsvError(line_, "field " + std::to_string(field) +
                                          ": text follows the closing quote");
        } else {
            const std::size_t most = limit(field - 1);
            // A line may end in CR LF: one byte more than the value.
            const std::string_view window =
                text_.substr(pos_, most < text_.size() - pos_ ? most + 2 : std::string_view::npos);
            const std::size_t inWindow = window.find_first_of(",\n");
            if (inWindow == std::string_view::npos && pos_ + window.size() < text_.size())
                throw CsvFieldTooLong(line_, field - 1, most);
            std::string_view raw = window.substr(0, inWindow);
            // Moves past a trailing CR too, before it is trimmed from the value, so the position
            // rests on the comma, the LF or the end.
            pos_ += raw.size();
            // Only a CR before the line's LF, or the file's last byte, ends it.
            if (!raw.empty() && raw.back() == '\r' && (pos_ >= text_.size() || text_[pos_] == '\n'))
                raw.remove_suffix(1);
            if (raw.find('\r') != std::string_view::npos)
                throw loneCarriageReturn(line_);
            // The window is two bytes wider than the limit, so a value slightly too long can still
            // find its delimiter: with a limit of 3, "abcd," gets this far.
            if (raw.size() > most)
                throw CsvFieldTooLong(line_, field - 1, most);
            if (raw.find('"') != std::string_view::npos)
                throw CsvError(line_, "field " + std::to_string(field) +
                                          ": a quote inside an unquoted value");
            if (!raw.empty())
                value = std::string(raw);
        }
        values.push_back(std::move(value));
        // Checked before a comma is consumed, so text ending in "a," goes round once more and
        // yields a second, NULL field.
        if (pos_ >= text_.size())
            return true;
        // Only a quoted value leaves a CR here; it is followed by LF or is the last byte.
        if (text_[pos_] == '\r' && ++pos_ >= text_.size())
            return true;
        if (text_[pos_] == ',') {
            ++pos_;
            continue;
        }
        // End of the record.
        ++pos_;
        ++line_;
        return true;
    }
}

} // namespace games
