#pragma once

// Records of a CSV file in mdb-export's dialect: comma-separated, records end
// at a line break, a value in double quotes may hold commas, line breaks and
// doubled quotes. An empty unquoted value means NULL; "" is empty text.

#include "error.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace jet {

class CsvError : public Error {
  public:
    CsvError(std::size_t atLine, const std::string& what) : Error(what), line(atLine) {}
    std::size_t line;
};

class CsvReader {
  public:
    explicit CsvReader(std::string_view text);

    // Reads the next record into `values`; false at the end of the text.
    // Throws CsvError for a malformed record.
    bool next(std::vector<std::optional<std::string>>& values);

    // The line on which the record last read starts (1-based).
    std::size_t recordLine() const { return recordLine_; }

  private:
    std::string_view text_;
    std::size_t pos_ = 0;
    std::size_t line_ = 1;
    std::size_t recordLine_ = 0;
};

} // namespace jet
