#pragma once

// Records of a CSV file in mdb-export's dialect: comma-separated, records end
// at a line break, a value in double quotes may hold commas, line breaks and
// doubled quotes. An empty unquoted value means NULL; "" is empty text.

#include "jet/base/error.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace games {

class CsvError : public jet::Error {
  public:
    CsvError(std::size_t atLine, const std::string& what) : jet::Error(what), line(atLine) {}
    std::size_t line;
};

// A value longer than its field may be, refused before it is read whole.
class CsvFieldTooLong : public CsvError {
  public:
    CsvFieldTooLong(std::size_t atLine, std::size_t fieldIndex, std::size_t maxBytes)
        : CsvError(atLine, "the value is longer than the " + std::to_string(maxBytes) +
                               " bytes the field can hold"),
          field(fieldIndex) {}
    std::size_t field; // from 0
};

class CsvReader {
  public:
    explicit CsvReader(std::string_view text);

    // The most bytes each field (by position) may hold; a value that passes
    // its limit throws CsvFieldTooLong at once, so a huge value in a huge
    // file costs neither memory nor a scan to its end. Fields past the list
    // have no limit.
    void limitFields(std::vector<std::size_t> maxBytes) { limits_ = std::move(maxBytes); }

    // Reads the next record into `values`; false at the end of the text.
    // Throws CsvError for a malformed record.
    bool next(std::vector<std::optional<std::string>>& values);

    // The line on which the record last read starts (1-based).
    std::size_t recordLine() const { return recordLine_; }
    // How many bytes of the text are read.
    std::size_t position() const { return pos_; }

  private:
    std::size_t limit(std::size_t field) const {
        return field < limits_.size() ? limits_[field] : std::string_view::npos - 1;
    }

    std::string_view text_;
    std::vector<std::size_t> limits_;
    std::size_t pos_ = 0;
    std::size_t line_ = 1;
    std::size_t recordLine_ = 0;
};

} // namespace games
