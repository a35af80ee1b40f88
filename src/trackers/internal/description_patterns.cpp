#include "trackers/internal/description_patterns.h"

#include <re2/re2.h>

namespace strev::trackers::internal {

const re2::RE2& ImageURLPattern() {
  static const re2::RE2 re(R"((?i)https?://[^\s\[\]]+\.(?:png|jpe?g|gif|webp)(?:\?[^\s\[\]]*)?)");
  return re;
}

const re2::RE2& LinkedImagePattern() {
  static const re2::RE2 re(R"((?is)\[url=(https?://[^\]]+)\]\s*\[img[^\]]*\](.*?)\[/img\]\s*\[/url\])");
  return re;
}

const re2::RE2& PlainImagePattern() {
  static const re2::RE2 re(R"((?is)\[img[^\]]*\](.*?)\[/img\])");
  return re;
}

std::vector<PatternMatch> FindAllSubmatches(const re2::RE2& pattern, std::string_view text) {
  std::vector<PatternMatch> out;
  const int n = pattern.NumberOfCapturingGroups() + 1;
  std::vector<re2::StringPiece> parts(static_cast<size_t>(n));
  re2::StringPiece input(text.data(), text.size());
  size_t pos = 0;
  while (pos <= text.size() && pattern.Match(input, pos, text.size(), re2::RE2::UNANCHORED, parts.data(), n)) {
    PatternMatch m;
    m.begin = static_cast<size_t>(parts[0].data() - text.data());
    m.end = m.begin + parts[0].size();
    m.whole = std::string_view(parts[0].data(), parts[0].size());
    for (int i = 1; i < n; ++i) {
      const auto& g = parts[static_cast<size_t>(i)];
      m.groups.emplace_back(g.data() ? std::string_view(g.data(), g.size()) : std::string_view());
      m.group_begin.push_back(g.data() ? static_cast<size_t>(g.data() - text.data()) : 0);
    }
    pos = m.end > m.begin ? m.end : m.end + 1;
    out.push_back(std::move(m));
  }
  return out;
}

}  // namespace strev::trackers::internal
