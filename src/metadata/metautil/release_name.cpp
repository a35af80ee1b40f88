#include "metadata/metautil/release_name.h"

#include <fmt/format.h>
#include <re2/re2.h>

#include <charconv>
#include <memory>

#include "base/strings.h"
#include "pathing/pathing.h"
#include "providerid/providerid.h"
#include "releasename/builder.h"
#include "releasename/parser.h"
#include "releasename/taginfo/taginfo.h"

namespace strev::metautil {
namespace {

const RE2& SeasonToken() {
  static const RE2 re(R"((?i)^(?:s(?:eason|eries)?[ ._-]*(\d+)|(\d+)x))");
  return re;
}

const releasename::TagBuilder& ReleaseBuilder() {
  static const std::shared_ptr<const releasename::TagBuilder> builder =
      releasename::NewTagBuilder().Init(releasename::taginfo::All());
  return *builder;
}

// A signed decimal integer (optional sign) that fits in 64 bits.
std::optional<int64_t> ParseSigned(std::string_view text) {
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    if (text.starts_with('-')) return std::nullopt;
  }
  int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

ReleaseHints ParseRelease(std::string_view pathOrName) {
  const std::string_view trimmed = TrimSpace(pathOrName);
  if (trimmed.empty()) return {};
  const releasename::Release release = ParseReleaseTokens(pathing::Base(trimmed));
  return ReleaseHints{release.Title, release.Alt, release.Subtitle,
                      ReleaseCategoryFromParser(releasename::String(release.Type)), release.Year};
}

releasename::Release ParseReleaseTokens(std::string_view name) {
  auto [tags, end] = releasename::ParseTagsString(name);
  for (releasename::Tag& tag : tags) {
    if (!tag.Is(releasename::TagType::Series)) continue;
    std::string digits;
    std::string cross;
    if (!RE2::PartialMatch(tag.Value(0), SeasonToken(), &digits, &cross)) continue;
    // Only a two- or four-digit season opens a series marker; "S1" or "2x05" is title text.
    if (!cross.empty() || (digits.size() != 2 && digits.size() != 4)) tag = tag.As(releasename::TagType::Text, nullptr);
  }
  return ReleaseBuilder().Build(std::move(tags), end);
}

std::string ReleaseCategoryFromParser(std::string_view word) {
  const std::string upper = ToUpper(TrimSpace(word));
  for (std::string_view tv : {"EP", "TV", "EPS", "SEASON", "SERIES", "TVSHOW", "EPISODE", "TV-SHOW", "SEASONPACK"}) {
    if (upper == tv) return "TV";
  }
  return upper == "MOVIE" ? "MOVIE" : "";
}

std::string ReduceTitle(std::string_view title, int n) {
  const size_t keep_out = n < 0 ? 0 : static_cast<size_t>(n);
  const std::vector<std::string_view> words = Fields(title);
  if (words.size() <= keep_out) return "";
  std::vector<std::string> kept;
  for (std::string_view word : words) {
    bool extension = false;
    for (std::string_view ext : {"mp4", "mkv", "avi", "webm", "mov", "wmv"}) extension = extension || EqualFold(word, ext);
    if (!extension) kept.emplace_back(word);
  }
  if (kept.size() <= keep_out) return "";
  kept.resize(kept.size() - keep_out);
  return Join(kept, " ");
}

std::string TrimTrailingParentheticalYear(std::string_view title, int64_t year) {
  std::string_view trimmed = TrimSpace(title);
  if (year <= 0) return std::string(trimmed);
  const std::string suffix = fmt::format("({})", year);
  if (!trimmed.ends_with(suffix)) return std::string(trimmed);
  trimmed.remove_suffix(suffix.size());
  // The title was trimmed already, so this only takes the white space before the year.
  return std::string(TrimSpace(trimmed));
}

std::string NormalizeIMDbID(std::string_view text) {
  const std::string_view trimmed = TrimSpace(text);
  if (trimmed.empty() || trimmed == "0") return "";
  std::string_view rest = trimmed;
  if (rest.size() >= 2 && (rest[0] | 0x20) == 't' && (rest[1] | 0x20) == 't') rest.remove_prefix(2);
  const auto number = ParseSigned(rest);
  if (!number) return std::string(trimmed);
  const std::string digits = providerid::IMDb{*number}.Digits();
  return digits.empty() ? "" : "tt" + digits;
}

int64_t ParseIMDbNumeric(std::string_view text) {
  std::string_view rest = TrimSpace(text);
  if (rest.size() >= 2 && rest.starts_with("tt")) rest.remove_prefix(2);
  while (rest.starts_with('/')) rest.remove_prefix(1);
  while (rest.ends_with('/')) rest.remove_suffix(1);
  return ParseSigned(rest).value_or(0);
}

}  // namespace strev::metautil
