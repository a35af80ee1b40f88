#include "bbcode/comparison/comparison.h"

#include <re2/re2.h>

#include "base/strings.h"

namespace strev::bbcode::comparison {
namespace {

// [spoiler], a titled spoiler (blanks allowed around "="), [/spoiler], [comparison], a titled
// comparison (no blank before "="), [/comparison]. A title never holds "]".
const RE2& TagPattern() {
  static const RE2 re(R"((?i)\[(?:spoiler(?:\s*=\s*[^\]]*)?|/spoiler|comparison(?:=[^\]]*)?|/comparison)\])");
  return re;
}

enum class Kind { Spoiler, Comparison };

// Whether a lower-cased spoiler opening tag is titled "comparison" or "comparisons".
bool isComparisonSpoilerTag(std::string_view lower) {
  size_t eq = lower.find('=');
  if (eq == std::string_view::npos) return false;
  std::string_view title = lower.substr(eq + 1);
  if (!title.empty() && title.back() == ']') title.remove_suffix(1);
  title = TrimSpace(title);
  return title == "comparison" || title == "comparisons";
}

}  // namespace

std::vector<Range> BlockRanges(std::string_view description) {
  std::vector<Range> ranges;
  std::vector<Kind> stack;
  size_t block_start = 0;
  re2::StringPiece input(description.data(), description.size());
  re2::StringPiece match;
  size_t pos = 0;
  while (pos <= description.size() &&
         TagPattern().Match(input, pos, description.size(), RE2::UNANCHORED, &match, 1)) {
    size_t start = static_cast<size_t>(match.data() - description.data());
    size_t end = start + match.size();
    pos = end;
    std::string tag = ToLower(std::string_view(match.data(), match.size()));
    Kind kind = tag.starts_with("[spoiler") || tag == "[/spoiler]" ? Kind::Spoiler : Kind::Comparison;
    bool closing = tag.starts_with("[/");
    if (stack.empty()) {
      if (closing) continue;
      if (kind == Kind::Spoiler && !isComparisonSpoilerTag(tag)) continue;
      block_start = start;
      stack.push_back(kind);
      continue;
    }
    if (!closing) {
      stack.push_back(kind);
      continue;
    }
    if (stack.back() != kind) continue;
    stack.pop_back();
    if (stack.empty()) ranges.push_back(Range{block_start, end});
  }
  return ranges;
}

std::string MapOutsideBlocks(std::string_view description,
                             const std::function<std::string(std::string_view)>& transform) {
  auto ranges = BlockRanges(description);
  if (ranges.empty()) return transform(description);
  std::string out;
  size_t cursor = 0;
  for (const auto& r : ranges) {
    out += transform(description.substr(cursor, r.Start - cursor));
    out += description.substr(r.Start, r.End - r.Start);
    cursor = r.End;
  }
  out += transform(description.substr(cursor));
  return out;
}

std::string RemoveComparisonBlocks(std::string_view description) {
  auto ranges = BlockRanges(description);
  if (ranges.empty()) return std::string(description);
  std::string out;
  size_t cursor = 0;
  for (const auto& r : ranges) {
    out += description.substr(cursor, r.Start - cursor);
    cursor = r.End;
  }
  out += description.substr(cursor);
  return out;
}

}  // namespace strev::bbcode::comparison
