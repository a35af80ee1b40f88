#include "mediaanalyzer/internal/writing_app.h"

#include <algorithm>
#include <array>
#include <vector>


namespace strev::mediaanalyzer {

namespace writing_app_detail {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view TrimBlank(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

bool AllDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// mkvmerge releases whose reports never carried the name and version on their own.
constexpr std::array<std::string_view, 18> kHiddenMkvmergeVersions = {
    "92.0",  "97.0",  "5.3.0",  "6.1.0",  "6.5.0",  "7.1.0",  "7.2.0",  "7.7.0",  "7.8.0",
    "8.2.0", "8.3.0", "11.0.0", "15.0.0", "19.0.0", "35.0.0", "37.0.0", "45.0.0", "63.0.0",
};

}  // namespace writing_app_detail

std::string NormalizeWritingApplication(std::string_view text) {
  return std::string(writing_app_detail::TrimBlank(text));
}

WritingApplicationParts SplitWritingApplication(std::string_view text) {
  using namespace writing_app_detail;
  WritingApplicationParts out;
  std::string_view trimmed = TrimBlank(text);
  if (trimmed.empty()) return out;
  std::vector<std::string_view> words;
  for (size_t i = 0; i < trimmed.size();) {
    while (i < trimmed.size() && IsBlank(trimmed[i])) ++i;
    size_t start = i;
    while (i < trimmed.size() && !IsBlank(trimmed[i])) ++i;
    if (i > start) words.push_back(trimmed.substr(start, i - start));
  }
  if (words.size() == 3 && words[0] == "HandBrake" && words[2].size() == 10 && AllDigits(words[2])) {
    out.name = std::string(words[0]) + " " + std::string(words[1]);
    out.version = std::string(words[2]);
    out.remainder = out.version;
    return out;
  }
  out.name = std::string(words[0]);
  out.remainder = std::string(TrimBlank(trimmed.substr(words[0].size())));
  out.version = (!out.remainder.empty() && out.remainder.front() == 'v') ? out.remainder.substr(1) : out.remainder;
  return out;
}

bool ExposeWritingApplicationComponents(std::string_view name, std::string_view version) {
  using namespace writing_app_detail;
  if (name == "MakeMKV" || name == "libmakemkv" || name == "HandBrake" || name == "libmkv" || name == "WKSmerge" ||
      name.starts_with("HandBrake ")) {
    return !version.empty();
  }
  if (name != "mkvmerge") return false;
  std::string_view first = version.substr(0, version.find(' '));
  std::string_view major = first.substr(0, first.find('.'));
  if (!AllDigits(major) || major.find_first_not_of('0') == std::string_view::npos) return false;
  return std::find(kHiddenMkvmergeVersions.begin(), kHiddenMkvmergeVersions.end(), first) ==
         kHiddenMkvmergeVersions.end();
}

}  // namespace strev::mediaanalyzer
