// The compiled patterns of season and episode reading, and the small readers that extraction
// and coverage share.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace re2 {
class RE2;
}

namespace strev::seasonep::internal {

extern const re2::RE2& kSeasonEpisode;
extern const re2::RE2& kEpisodeNumber;
extern const re2::RE2& kEpisodeRange;
extern const re2::RE2& kMultiEpisode;
extern const re2::RE2& kSingleEpisode;
extern const re2::RE2& kSeasonOnly;
extern const re2::RE2& kSeasonWord;
extern const re2::RE2& kEpisodeOnly;
extern const re2::RE2& kDailyDate;
extern const re2::RE2& kAnimeResolution;
extern const re2::RE2& kEpisodeWord;
extern const re2::RE2& kBareNumber;
extern const re2::RE2& kCompleteSeason;
extern const re2::RE2& kPart;
extern const re2::RE2& kCoverageEpisode;
extern const re2::RE2& kContinuation;

// One match: the whole text and each group (a group that took no part has a null data()).
struct Match {
  std::string_view whole;
  std::vector<std::string_view> groups;  // groups[0] is group 1
  std::string_view group(size_t n) const { return n >= 1 && n <= groups.size() ? groups[n - 1] : std::string_view{}; }
};

std::optional<Match> FindFirst(const re2::RE2& re, std::string_view text);
// Every match from left to right, none overlapping.
std::vector<Match> FindAll(const re2::RE2& re, std::string_view text);

// The text trimmed of spaces as a decimal integer; 0 when it does not read.
int64_t ReadNumber(std::string_view text);
// The digits without their leading zeros ("" for zeros only).
std::string_view WithoutLeadingZeros(std::string_view digits);

// "YYYY-MM-DD" when the parts name a real calendar date, else nothing.
std::optional<std::string> CalendarDate(std::string_view year, std::string_view month, std::string_view day);
// The first daily-date match of the text, when it is a real calendar date.
std::optional<std::string> parseDailyDate(std::string_view text);

}  // namespace strev::seasonep::internal
