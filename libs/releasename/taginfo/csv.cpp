#include "releasename/taginfo/csv.h"

namespace strev::releasename::taginfo::internal {

namespace {

Error parseError(int line, std::size_t column, std::string_view what) {
  return Errorf("parse error on line {}, column {}: {}", line, column, what);
}

constexpr std::string_view kBareQuote = "bare \" in non-quoted field";
constexpr std::string_view kQuote = "extraneous or missing \" in quoted field";

}  // namespace

bool CSVReader::nextLine(std::string& line) {
  if (!std::getline(in_, line)) return false;
  ++line_;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

Result<std::optional<std::vector<std::string>>> CSVReader::Read() {
  std::string line;
  do {
    if (!nextLine(line)) return std::optional<std::vector<std::string>>();
  } while (line.empty());

  const int startLine = line_;
  std::vector<std::string> record;
  std::size_t pos = 0;
  while (true) {
    std::string field;
    if (pos < line.size() && line[pos] == '"') {
      // Quoted field: runs to the closing quote, across line breaks.
      ++pos;
      while (true) {
        const std::size_t quote = line.find('"', pos);
        if (quote == std::string::npos) {
          field.append(line, pos);
          field.push_back('\n');
          if (!nextLine(line)) return parseError(startLine, line.size() + 1, kQuote);
          pos = 0;
          continue;
        }
        field.append(line, pos, quote - pos);
        pos = quote + 1;
        if (pos < line.size() && line[pos] == '"') {
          field.push_back('"');
          ++pos;
          continue;
        }
        if (pos < line.size() && line[pos] != ',') return parseError(line_, pos, kQuote);
        break;
      }
    } else {
      const std::size_t comma = line.find(',', pos);
      const std::size_t end = comma == std::string::npos ? line.size() : comma;
      const std::size_t quote = line.find('"', pos);
      if (quote < end) return parseError(line_, quote + 1, kBareQuote);
      field.assign(line, pos, end - pos);
      pos = end;
    }
    record.push_back(std::move(field));
    if (pos >= line.size()) break;
    ++pos;  // the comma
    if (pos == line.size()) {
      record.emplace_back();
      break;
    }
  }

  if (fields_ == 0) fields_ = record.size();
  if (record.size() != fields_) return Errorf("record on line {}: wrong number of fields", startLine);
  return std::optional<std::vector<std::string>>(std::move(record));
}

}  // namespace strev::releasename::taginfo::internal
