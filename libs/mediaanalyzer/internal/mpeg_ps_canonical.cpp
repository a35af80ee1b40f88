#include "mediaanalyzer/internal/mpeg_ps_canonical.h"

#include <algorithm>

#include "base/strings.h"
#include "mediaanalyzer/internal/structured_node.h"

namespace strev::mediaanalyzer {

namespace {
bool AllDigits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}
}  // namespace

std::optional<std::string> DecimalSecondsToMilliseconds(std::string_view text) {
  text = TrimSpace(text);
  if (text.empty()) return std::nullopt;
  bool negative = false;
  if (text[0] == '-' || text[0] == '+') {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  std::string_view whole = text;
  std::string_view fraction;
  if (const size_t dot = text.find('.'); dot != std::string_view::npos) {
    whole = text.substr(0, dot);
    fraction = text.substr(dot + 1);
  }
  if (whole.empty()) {
    if (fraction.empty()) return std::nullopt;
    whole = "0";
  }
  if (!AllDigits(whole) || !AllDigits(fraction)) return std::nullopt;

  std::string padded(fraction);
  if (padded.size() < 3) padded.append(3 - padded.size(), '0');
  std::string ms = std::string(whole) + padded.substr(0, 3);
  ms.erase(0, std::min(ms.find_first_not_of('0'), ms.size()));
  if (ms.empty()) ms = "0";
  std::string rest = padded.substr(3);
  rest.erase(rest.find_last_not_of('0') + 1);

  if (ms == "0" && rest.empty()) negative = false;
  std::string out = negative ? "-" + ms : ms;
  if (!rest.empty()) out += "." + rest;
  return out;
}

StructuredNode StructuredObjectFromKVs(const std::vector<JsonKV>& pairs) {
  StructuredNode node = StructuredNode::MakeObject({});
  node.Object.reserve(pairs.size());
  for (const JsonKV& kv : pairs) {
    node.Object.push_back({kv.Key, kv.Raw ? StructuredNodeFromJSONText(kv.Val) : StructuredNode::String(kv.Val)});
  }
  return node;
}

}  // namespace strev::mediaanalyzer
