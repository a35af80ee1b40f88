#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "base/sentinels.h"
#include "base/strings.h"
#include "metadata/seasonep/internal/patterns.h"
#include "metadata/seasonep/seasonep.h"

namespace strev::seasonep {
namespace {

constexpr std::array<std::string_view, 17> kVideoExtensions = {
    ".mkv", ".mp4", ".avi", ".mov", ".wmv", ".webm", ".ts",  ".m2ts", ".m2v",
    ".mpg", ".mpeg", ".3gp", ".flv", ".m4v", ".mts",  ".vob", ".iso",
};

// One season or episode token: an optional prefix letter, then at most `max_digits` ASCII
// digits.
Result<int64_t> ParseInstruction(std::string_view text, char prefix, size_t max_digits, std::string_view label) {
  std::string_view token = TrimSpace(text);
  if (token.empty()) return 0;
  if (token.size() > 1 && (token.front() | 0x20) == (prefix | 0x20)) token.remove_prefix(1);
  const bool digits = !token.empty() && token.size() <= max_digits &&
                      std::all_of(token.begin(), token.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (digits) {
    const int64_t n = internal::ReadNumber(token);
    if (n > 0 || (n == 0 && prefix == 'S')) return n;
  }
  return Wrap(ErrInvalidInput, fmt::format("{} instruction {}: expected a single valid token such as {} or {}", label,
                                           Quote(text), Quote("5"), Quote(std::string(1, prefix) + "05")));
}

}  // namespace

bool IsVideoFile(std::string_view path) {
  const size_t dot = path.rfind('.');
  const size_t sep = path.find_last_of("/\\");
  if (dot == std::string_view::npos || (sep != std::string_view::npos && dot < sep)) return false;
  const std::string extension = ToLower(path.substr(dot));
  return std::find(kVideoExtensions.begin(), kVideoExtensions.end(), extension) != kVideoExtensions.end();
}

std::string FormatSeason(int64_t n) {
  if (n <= 0) return "";
  return n < 100 ? fmt::format("S{:02d}", n) : fmt::format("S{:04d}", n);
}

std::string FormatEpisode(int64_t n) {
  if (n <= 0) return "";
  return fmt::format("E{:02d}", n);
}

Result<int64_t> ParseSeasonInstruction(std::string_view text) { return ParseInstruction(text, 'S', 4, "season"); }

Result<int64_t> ParseEpisodeInstruction(std::string_view text) { return ParseInstruction(text, 'E', 3, "episode"); }

}  // namespace strev::seasonep
