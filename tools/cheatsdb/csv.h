#pragma once

// CSV in mdb-export's default dialect: a header of column names, commas
// between fields, text-like values in double quotes with inner quotes
// doubled, NULL as an empty unquoted field, rows ended by a line feed.

#include <cstdio>
#include <jet/database.h>
#include <span>
#include <string>
#include <vector>

class CsvWriter {
  public:
    CsvWriter(std::FILE* out, const std::vector<jet::Column>& columns);
    void writeHeader();
    void writeRow(std::span<const jet::Cell> cells);
    void flush();

  private:
    std::FILE* out_;
    const std::vector<jet::Column>& columns_;
    std::vector<bool> quoted_;
    std::string buffer_;
};
