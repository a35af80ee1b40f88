#include "releasename/tag.h"

#include <charconv>

#include "base/strings.h"
#include "releasename/internal/fatal.h"

namespace strev::releasename {

namespace {

int atoi(std::string_view text) {
  int value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return 0;
  return value;
}

std::string replaceAll(std::string text, std::string_view from, std::string_view to, int n) {
  if (from.empty()) return text;
  std::size_t pos = 0;
  for (int done = 0; n < 0 || done < n; ++done) {
    pos = text.find(from, pos);
    if (pos == std::string::npos) break;
    text.replace(pos, from.size(), to);
    pos += to.size();
  }
  return text;
}

std::string quoteList(const std::vector<std::string>& values, std::size_t from) {
  std::string out = "[";
  for (std::size_t i = from; i < values.size(); ++i) {
    if (i > from) out += ' ';
    out += Quote(values[i]);
  }
  return out + "]";
}

}  // namespace

Tag NewTag(TagType type, const FindFunc* find, std::vector<std::string> values) {
  if (values.size() < 2) internal::Fatal("must provide at least 2 values to NewTag");
  Tag tag;
  tag.typ_ = type;
  tag.v_ = std::move(values);
  tag.f_ = find;
  return tag;
}

const std::string& Tag::Value(std::size_t i) const {
  static const std::string empty;
  return i < v_.size() ? v_[i] : empty;
}

Tag Tag::As(releasename::TagType type, const FindFunc* find) const {
  Tag tag = *this;
  tag.typ_ = type;
  tag.f_ = find;
  tag.prev_ = typ_;
  tag.prevf_ = f_;
  return tag;
}

Tag Tag::Revert() const {
  Tag tag = *this;
  tag.typ_ = prev_;
  tag.f_ = prevf_;
  tag.prev_ = releasename::TagType::Whitespace;
  tag.prevf_ = nullptr;
  return tag;
}

std::string Tag::Text() const {
  if (Was(releasename::TagType::Date, releasename::TagType::Series)) return Value(0);
  if (Was(releasename::TagType::Channels)) return Channels();
  return Value(1);
}

std::string Tag::TextReplace(std::string_view from, std::string_view to, int n) const {
  if (Was(releasename::TagType::Channels)) return Text();
  return replaceAll(Text(), from, to, n);
}

std::string Tag::normalize(const std::string& text, std::size_t firstValue) const {
  if (f_ == nullptr) return text;
  const taginfo::Taginfo* info = (*f_)(text);
  std::string out = info != nullptr ? info->Tag() : text;
  for (std::size_t i = firstValue; i < v_.size(); ++i) {
    out = replaceAll(std::move(out), "$" + std::to_string(i - firstValue + 1), v_[i], -1);
  }
  return out;
}

std::string Tag::Ext() const { return ToLower(Value(1)); }

std::tuple<int, int, int> Tag::Date() const { return {atoi(Value(1)), atoi(Value(2)), atoi(Value(3))}; }

std::pair<int, int> Tag::Series() const { return {atoi(Value(1)), atoi(Value(2))}; }

std::string Tag::Disc() const {
  const std::string& kind = Value(1);
  const int n = atoi(Value(2));
  if (kind == "S") return fmt::format("{}DiSCS", n);
  if (kind == "X") return fmt::format("{}x", n);
  if (kind == "CD" || kind == "DVD") return fmt::format("{}{}", kind, n);
  return fmt::format("D{:02}", n);
}

std::string Tag::Channels() const {
  std::string digits;
  for (char c : normalize(Value(1), v_.size())) {
    if (c >= '0' && c <= '9') digits += c;
  }
  if (digits.empty()) return digits;
  return digits.substr(0, 1) + "." + digits.substr(1);
}

std::string Tag::Other() const {
  std::string text = normalizeValues();
  std::string upper = ToUpper(text);
  if (upper == "19XX" || upper == "20XX") return upper;
  return text;
}

std::string Tag::Size() const {
  std::string text = ToUpper(normalizeValues());
  for (char& c : text) {
    if (c == 'I') c = 'i';
  }
  return text;
}

bool Tag::SingleEp() const {
  if (!Is(releasename::TagType::Series)) return false;
  auto [season, episode] = Series();
  return season == 0 && episode != 0 && Value(1).empty() && Value(0) == Value(2);
}

const taginfo::Taginfo* Tag::Info() const {
  if (f_ == nullptr) return nullptr;
  return (*f_)(Normalize());
}

releasename::Type Tag::InfoType() const {
  const taginfo::Taginfo* info = Info();
  return info == nullptr ? releasename::Type::Unknown : static_cast<releasename::Type>(info->Type());
}

bool Tag::InfoExcl() const {
  const taginfo::Taginfo* info = Info();
  return info != nullptr && info->Excl();
}

std::string Tag::InfoTitle() const {
  const taginfo::Taginfo* info = Info();
  return info == nullptr ? Normalize() : info->Title();
}

std::string Tag::Normalize() const {
  using TT = releasename::TagType;
  switch (typ_) {
    case TT::Whitespace:
    case TT::Delim:
    case TT::Version:
    case TT::Group: return Value(1);
    case TT::Text: return Text();
    case TT::Date: {
      auto [year, month, day] = Date();
      if (month == 0 || day == 0) return std::to_string(year);
      return fmt::format("{}-{:02}-{:02}", year, month, day);
    }
    case TT::Series: {
      auto [season, episode] = Series();
      if (episode != 0) return fmt::format("S{:02}E{:02}", season, episode);
      return fmt::format("S{:02}", season);
    }
    case TT::Disc: return Disc();
    case TT::Channels: return Channels();
    case TT::Other: return Other();
    case TT::Size: return Size();
    case TT::Meta: {
      auto [key, value] = Meta();
      if (key == "req") return "[REQ]";
      if (key == "sum" || key == "site") return "[" + value + "]";
      if (key == "pass") return "{{" + value + "}}";
      return "[[" + key + ":" + value + "]]";
    }
    case TT::Ext: return Ext();
    default: return normalizeValues();
  }
}

std::string Tag::Format(char verb) const {
  switch (verb) {
    case 'e': {
      std::string quoted = Quote(Normalize());
      return "<" + String(typ_) + ":" + quoted.substr(1, quoted.size() - 2) + ">";
    }
    case 'o': return Value(0);
    case 'q': return quoteList(v_, 0);
    case 'r':
    case 's': return Normalize();
    case 'v': return String(typ_) + ":" + quoteList(v_, 1);
    default: return {};
  }
}

}  // namespace strev::releasename
