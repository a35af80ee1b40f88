// A CSV reader with RFC 4180 quoting: comma-separated fields, records ending at LF or CR LF,
// empty lines skipped, double-quoted fields with "" for a quote, no quote inside an unquoted
// field, and every record as long as the first.
#pragma once

#include <istream>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace strev::releasename::taginfo::internal {

class CSVReader {
 public:
  explicit CSVReader(std::istream& in) : in_(in) {}
  // The next record; no value at the end of the input.
  Result<std::optional<std::vector<std::string>>> Read();

 private:
  bool nextLine(std::string& line);

  std::istream& in_;
  int line_ = 0;            // physical line last read
  std::size_t fields_ = 0;  // fields per record, set by the first record
};

}  // namespace strev::releasename::taginfo::internal
