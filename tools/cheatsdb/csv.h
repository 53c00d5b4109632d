#pragma once

// CSV in mdb-export's default dialect: a header of column names, commas
// between fields, text-like values in double quotes with inner quotes
// doubled, NULL as an empty unquoted field, rows ended by a line feed.

#include "jet/read/database.h"

#include <span>
#include <string>
#include <vector>

class CsvFormat {
  public:
    explicit CsvFormat(const std::vector<jet::Column>& columns);
    // Each appends its line to `out`, whose writing is the caller's.
    void appendHeader(std::string& out) const;
    void appendRow(std::string& out, std::span<const jet::Cell> cells) const;

  private:
    std::vector<std::string> names_;
    std::vector<bool> quoted_;
};
