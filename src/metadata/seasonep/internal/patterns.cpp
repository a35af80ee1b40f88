#include "metadata/seasonep/internal/patterns.h"

#include <fmt/format.h>
#include <re2/re2.h>

#include <charconv>
#include <cstdlib>

namespace strev::seasonep::internal {
namespace {

// A malformed built-in pattern is a programming fault: the program stops at start-up.
const re2::RE2& Compile(const char* pattern) {
  auto* re = new re2::RE2(pattern);
  if (!re->ok()) {
    fmt::print(stderr, "seasonep: invalid pattern {}: {}\n", pattern, re->error());
    std::abort();
  }
  return *re;
}

std::string_view View(const re2::StringPiece& piece) { return std::string_view(piece.data(), piece.size()); }

}  // namespace

const re2::RE2& kSeasonEpisode =
    Compile(R"((?i)\bS(\d{2}|\d{4})[ ._-]*E(\d{1,3}(?:v\d+)?(?:[ ._-]*E\d{1,3}(?:v\d+)?)*)\b)");
const re2::RE2& kEpisodeNumber = Compile(R"((?i)E(\d{1,3}))");
const re2::RE2& kEpisodeRange = Compile(R"((?i)E\d{1,3}(?:v\d+)?\s*[-+&]\s*(?:E)?\d{1,3})");
const re2::RE2& kMultiEpisode = Compile(
    R"((?i)(?:\b|_)(?:S\d+[ ._-]*)?E\d+(?:v\d+)?((?:[ ._-]*(?:S\d+[ ._-]*)?E\d+(?:v\d+)?|\s*[-+&]\s*(?:(?:S\d+[ ._-]*)?E)?\d+(?:v\d+)?(?:[.-]\d{2}[.-]\d{2})?)+)(?:\b|_))");
const re2::RE2& kSingleEpisode = Compile(R"((?i)(?:\b|_)(?:S(\d+)[ ._-]*)?E(\d+)(?:v\d+)?(?:\b|_))");
const re2::RE2& kSeasonOnly = Compile(R"((?i)\bS(\d{2}|\d{4})\b)");
const re2::RE2& kSeasonWord = Compile(R"((?i)\b(?:season|series)\s*(\d{2}|\d{4})\b)");
const re2::RE2& kEpisodeOnly = Compile(R"((?i)\bE(\d{2,3})(?:v\d+)?\b)");
const re2::RE2& kDailyDate = Compile(R"(\b(19\d{2}|20\d{2})[.-](\d{2})[.-](\d{2})\b)");
const re2::RE2& kAnimeResolution = Compile(R"((?i)(?:\s-\s)?(\d{1,4})(?:v\d+)?\s*\((?:\d+[pi])\))");
const re2::RE2& kEpisodeWord = Compile(R"((?i)\b(?:ep|episode)\s*([0-9]{1,4})\b)");
const re2::RE2& kBareNumber = Compile(R"((?:^|[\s._-])(\d{1,4})(?:$|[\s._-]))");
const re2::RE2& kCompleteSeason =
    Compile(R"((?i)(?:^|[ ._-])(?:S(\d+)[ ._-]+COMPLETE|COMPLETE[ ._-]+S(\d+))(?:$|[ ._-]))");
const re2::RE2& kPart = Compile(R"((?i)(?:^|[ ._-])(?:part|pt)[ ._-]*(\d+)\b)");
const re2::RE2& kCoverageEpisode = Compile(
    R"((?i)(?:^|[^a-z0-9])(?:S(\d+)[ ._-]*)?E(\d+)(?:v\d+)?((?:[ ._-]*E\d+(?:v\d+)?|\s*[-+&]\s*(?:S\d+[ ._-]*)?E?\d+(?:v\d+)?)*)(?:\b|_))");
const re2::RE2& kContinuation = Compile(R"((?i)([ ._-]*E|\s*[-+&]\s*(?:S(\d+)[ ._-]*)?E?)(\d+)(?:v\d+)?)");

std::optional<Match> FindFirst(const re2::RE2& re, std::string_view text) {
  const int n = re.NumberOfCapturingGroups() + 1;
  std::vector<re2::StringPiece> pieces(static_cast<size_t>(n));
  if (!re.Match(re2::StringPiece(text.data(), text.size()), 0, text.size(), re2::RE2::UNANCHORED, pieces.data(), n)) {
    return std::nullopt;
  }
  Match m{View(pieces[0]), {}};
  for (int i = 1; i < n; ++i) m.groups.push_back(View(pieces[static_cast<size_t>(i)]));
  return m;
}

std::vector<Match> FindAll(const re2::RE2& re, std::string_view text) {
  std::vector<Match> all;
  const int n = re.NumberOfCapturingGroups() + 1;
  std::vector<re2::StringPiece> pieces(static_cast<size_t>(n));
  const re2::StringPiece whole(text.data(), text.size());
  size_t pos = 0;
  // Matching from `pos` inside the whole text keeps "^" and "\b" looking at what precedes it.
  while (pos <= text.size() && re.Match(whole, pos, text.size(), re2::RE2::UNANCHORED, pieces.data(), n)) {
    Match m{View(pieces[0]), {}};
    for (int i = 1; i < n; ++i) m.groups.push_back(View(pieces[static_cast<size_t>(i)]));
    const size_t end = static_cast<size_t>(pieces[0].data() - text.data()) + pieces[0].size();
    pos = pieces[0].empty() ? end + 1 : end;
    all.push_back(std::move(m));
  }
  return all;
}

int64_t ReadNumber(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  if (text.starts_with('+')) text.remove_prefix(1);
  int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return 0;
  return value;
}

std::string_view WithoutLeadingZeros(std::string_view digits) {
  while (digits.starts_with('0')) digits.remove_prefix(1);
  return digits;
}

std::optional<std::string> CalendarDate(std::string_view year, std::string_view month, std::string_view day) {
  const int64_t y = ReadNumber(year);
  const int64_t m = ReadNumber(month);
  const int64_t d = ReadNumber(day);
  if (year.size() != 4 || month.size() != 2 || day.size() != 2 || m < 1 || m > 12 || d < 1) return std::nullopt;
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  const int64_t last = m == 2 && leap ? 29 : kDays[m - 1];
  if (d > last) return std::nullopt;
  return fmt::format("{}-{}-{}", year, month, day);
}

std::optional<std::string> parseDailyDate(std::string_view text) {
  const auto m = FindFirst(kDailyDate, text);
  if (!m) return std::nullopt;
  return CalendarDate(m->group(1), m->group(2), m->group(3));
}

}  // namespace strev::seasonep::internal
