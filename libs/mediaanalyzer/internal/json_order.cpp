#include "mediaanalyzer/internal/json_order.h"

#include <algorithm>
#include <array>

#include "base/strings.h"
#include "json/value.h"
#include "mediaanalyzer/internal/structured_node.h"

namespace strev::mediaanalyzer {

namespace {

bool IsJSONSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// A cursor over the object text that hands out one token's raw text at a time.
class ObjectReader {
 public:
  explicit ObjectReader(std::string_view text) : text_(text) {}

  char Peek() {
    SkipSpace();
    return pos_ < text_.size() ? text_[pos_] : '\0';
  }
  bool AtEnd() {
    SkipSpace();
    return pos_ >= text_.size();
  }
  void Take() { ++pos_; }

  // The raw text of the next JSON value, checked by the JSON reader.
  Result<std::string_view> Value() {
    SkipSpace();
    const std::string_view rest = text_.substr(pos_);
    const size_t n = std::max<size_t>(JSONValueExtent(rest), rest.empty() ? 0 : 1);
    const std::string_view raw = rest.substr(0, n);
    if (auto parsed = json::Parse(raw); !parsed) return parsed.error();
    pos_ += n;
    return raw;
  }

 private:
  void SkipSpace() {
    while (pos_ < text_.size() && IsJSONSpace(text_[pos_])) ++pos_;
  }

  std::string_view text_;
  size_t pos_ = 0;
};

Error UnexpectedEnd() { return Error::New("unexpected end of JSON input"); }

Error InvalidCharacter(char c, std::string_view context) {
  return Errorf("invalid character {} {}", Quote(std::string_view(&c, 1)), context);
}

}  // namespace

Result<std::vector<OrderedJSONMember>> ParseOrderedJSONObject(std::string_view text) {
  std::vector<OrderedJSONMember> members;
  if (TrimSpace(text).empty()) return members;
  ObjectReader reader(text);
  if (reader.Peek() != '{') {
    // Any first token other than an opening brace; a text that is no JSON at all fails as
    // the reader fails on it.
    if (auto first = reader.Value(); !first) return first.error();
    return Error::New("dynamic JSON extra is not an object");
  }
  reader.Take();
  if (reader.AtEnd()) return UnexpectedEnd();
  if (reader.Peek() == '}') return members;
  while (true) {
    if (reader.AtEnd()) return UnexpectedEnd();
    if (reader.Peek() != '"') {
      if (auto token = reader.Value(); !token) return token.error();
      return Error::New("dynamic JSON extra key is not a string");
    }
    const std::string_view raw_key = TRY(reader.Value());
    const json::Value key = TRY(json::Parse(raw_key));
    if (reader.AtEnd()) return UnexpectedEnd();
    if (reader.Peek() != ':') return InvalidCharacter(reader.Peek(), "after object key");
    reader.Take();
    if (reader.AtEnd()) return UnexpectedEnd();
    const std::string_view raw_value = TRY(reader.Value());
    members.push_back({key.as_string(), std::string(raw_value)});
    if (reader.AtEnd()) return UnexpectedEnd();
    const char next = reader.Peek();
    reader.Take();
    if (next == '}') return members;
    if (next != ',') return InvalidCharacter(next, "after object key:value pair");
  }
}

std::string RenderOrderedJSONObject(const std::vector<OrderedJSONMember>& members) {
  std::string out = "{";
  for (size_t i = 0; i < members.size(); ++i) {
    if (i > 0) out += ',';
    out += RenderJSONString(members[i].key);
    out += ':';
    out += members[i].value;
  }
  out += '}';
  return out;
}

std::string OrderJSONExtra(std::string_view text, const OrderTable& order) {
  auto parsed = ParseOrderedJSONObject(text);
  if (!parsed || parsed->size() < 2) return std::string(text);
  std::vector<OrderedJSONMember>& members = *parsed;
  std::vector<size_t> positions;
  std::vector<std::pair<int64_t, OrderedJSONMember>> listed;
  for (size_t i = 0; i < members.size(); ++i) {
    if (std::optional<int64_t> rank = order.Find(members[i].key)) {
      positions.push_back(i);
      listed.emplace_back(*rank, members[i]);
    }
  }
  std::stable_sort(listed.begin(), listed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (size_t i = 0; i < positions.size(); ++i) members[positions[i]] = std::move(listed[i].second);
  return RenderOrderedJSONObject(members);
}

const OrderTable& AVIJSONExtraOrder() {
  static constexpr std::array<std::string_view, 2> kKeys = {"IsTruncated", "ConformanceErrors"};
  static const OrderTable table = MakeStructuredFieldOrder(kKeys);
  return table;
}

const OrderTable& MatroskaJSONExtraOrder() {
  static constexpr std::array<std::string_view, 43> kKeys = {
      "SOURCE", "SOURCE_ID", "OriginalSourceMedium", "Source", "Statistics_Tags_Issue", "FromStats_BitRate",
      "FromStats_Duration", "FromStats_FrameCount", "FromStats_StreamSize", "ComplexityIndex",
      "NumberOfDynamicObjects", "BedChannelCount", "BedChannelConfiguration", "bsid", "dialnorm", "compr", "dynrng",
      "dsurmod", "acmod", "lfeon", "cmixlev", "surmixlev", "mixlevel", "roomtyp", "dmixmod", "ltrtcmixlev",
      "ltrtsurmixlev", "lorocmixlev", "lorosurmixlev", "adconvtyp", "dialnorm_Average", "dialnorm_Minimum",
      "dialnorm_Maximum", "dialnorm_Count", "compr_Average", "compr_Minimum", "compr_Maximum", "compr_Count",
      "dynrng_Average", "dynrng_Minimum", "dynrng_Maximum", "dynrng_Count", "MD5_Unencoded",
  };
  static const OrderTable table = MakeStructuredFieldOrder(kKeys);
  return table;
}

std::string OrderMatroskaJSONExtra(std::string_view text) { return OrderJSONExtra(text, MatroskaJSONExtraOrder()); }

namespace {

RawJSONMap WithExtraOrdered(const RawJSONMap& raw, std::string (*order)(std::string_view)) {
  auto it = raw.find("extra");
  if (it == raw.end() || it->second.empty()) return raw;
  RawJSONMap copy = raw;
  copy["extra"] = order(it->second);
  return copy;
}

std::string OrderAVIJSONExtra(std::string_view text) { return OrderJSONExtra(text, AVIJSONExtraOrder()); }

}  // namespace

RawJSONMap WithAVIJSONExtraOrder(const RawJSONMap& raw) { return WithExtraOrdered(raw, OrderAVIJSONExtra); }

RawJSONMap WithMatroskaJSONExtraOrder(const RawJSONMap& raw) { return WithExtraOrdered(raw, OrderMatroskaJSONExtra); }

}  // namespace strev::mediaanalyzer
