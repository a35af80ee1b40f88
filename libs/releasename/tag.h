// Tags: the typed tokens a release name is cut into. A tag's first value is the part of the
// name it covers, exactly as written, so the first values of a name's tags in order give the
// name back; the other values depend on the type (the matched text and its capture groups
// for table types, year/month/day for dates, season/episodes for series markers ...).
//
// A tag refers to its tag-table entries through a find function owned by the lexer (or
// builder) that made it: tags stay usable while the parser that produced them lives.
#pragma once

#include <fmt/format.h>

#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "releasename/taginfo/taginfo.h"
#include "releasename/type.h"

namespace strev::releasename {

using FindFunc = taginfo::FindFunc;

class Tag {
 public:
  // The current type; `Prev` is the type before the last retyping (Whitespace when never
  // retyped).
  releasename::TagType TagType() const { return typ_; }
  releasename::TagType Prev() const { return prev_; }
  const FindFunc* Find() const { return f_; }
  const std::vector<std::string>& Values() const { return v_; }
  // Value i, or the empty text past the end of the list.
  const std::string& Value(std::size_t i) const;

  // A copy retyped to `type` with `find`, remembering the current type and find function.
  Tag As(releasename::TagType type, const FindFunc* find) const;
  // A copy that takes back the previous type and find function.
  Tag Revert() const;

  template <class... T>
  bool Is(T... types) const {
    return ((typ_ == types) || ...);
  }
  template <class... T>
  bool Was(T... types) const {
    return ((prev_ == types) || ...);
  }

  // The tag's text: the written form (value 0) after a date or series marker was turned into
  // text, the channel layout after a channel tag was, otherwise value 1.
  std::string Text() const;
  // Text() with the first n occurrences of `from` replaced (all when n < 0); a former channel
  // tag keeps its text.
  std::string TextReplace(std::string_view from, std::string_view to, int n) const;

  // The canonical texts of the table types: the entry's tag text for value 1 with "$N"
  // filled from the capture values.
  std::string Platform() const { return normalizeValues(); }
  std::string Arch() const { return normalizeValues(); }
  std::string Source() const { return normalizeValues(); }
  std::string Resolution() const { return normalizeValues(); }
  std::string Collection() const { return normalizeValues(); }
  std::string Codec() const { return normalizeValues(); }
  std::string HDR() const { return normalizeValues(); }
  std::string BitDepth() const { return normalizeValues(); }
  std::string Audio() const { return normalizeValues(); }
  std::string Cut() const { return normalizeValues(); }
  std::string Edition() const { return normalizeValues(); }
  std::string Language() const { return normalizeValues(); }
  std::string Region() const { return normalizeValues(); }
  std::string Container() const { return normalizeValues(); }
  std::string Genre() const { return normalizeValues(); }
  std::string ID() const { return normalizeValues(); }

  const std::string& Delim() const { return Value(1); }
  const std::string& Version() const { return Value(1); }
  const std::string& Group() const { return Value(1); }
  std::string Ext() const;
  // (key, value).
  std::pair<std::string, std::string> Meta() const { return {Value(1), Value(2)}; }
  // (year, month, day); an empty or non-numeric value reads as 0.
  std::tuple<int, int, int> Date() const;
  // (season, episode).
  std::pair<int, int> Series() const;
  // "%dDiSCS" for kind S, "%dx" for X, "CD%d"/"DVD%d", else "D%02d".
  std::string Disc() const;
  // The digits of the layout with a "." after the first ("7.1", "2.").
  std::string Channels() const;
  // The canonical text; "19XX"/"20XX" in upper case.
  std::string Other() const;
  // The canonical text in upper case with every "I" turned into "i" ("1.5GiB").
  std::string Size() const;
  // A series tag holding one bare episode number, as the episode lexer makes it.
  bool SingleEp() const;

  // The entry of the canonical text, or null without a find function or entry.
  const taginfo::Taginfo* Info() const;
  releasename::Type InfoType() const;
  bool InfoExcl() const;
  std::string InfoTitle() const;
  // The characters of a white-space or delimiter tag.
  const std::string& Whitespace() const { return Value(1); }

  // The canonical text of the tag by type.
  std::string Normalize() const;

  // The tag as text by verb: 'e' "<Type:canonical>", 'o' value 0, 'q' the values quoted,
  // 'r'/'s' the canonical text, 'v' the type and values 1.. quoted; nothing otherwise.
  std::string Format(char verb) const;

 private:
  friend Tag NewTag(releasename::TagType type, const FindFunc* find, std::vector<std::string> values);
  std::string normalize(const std::string& text, std::size_t firstValue) const;
  std::string normalizeValues() const { return normalize(Value(1), 2); }

  releasename::TagType typ_ = releasename::TagType::Whitespace;
  std::vector<std::string> v_;
  const FindFunc* f_ = nullptr;
  releasename::TagType prev_ = releasename::TagType::Whitespace;
  const FindFunc* prevf_ = nullptr;
};

// A tag of `type` with at least two values; fewer is a programming error that stops the
// program ("must provide at least 2 values to NewTag").
Tag NewTag(TagType type, const FindFunc* find, std::vector<std::string> values);

using TagList = std::vector<Tag>;

}  // namespace strev::releasename

// "{:e}", "{:o}", "{:q}", "{:r}", "{:s}", "{:v}"; "{}" is "{:s}".
template <>
struct fmt::formatter<strev::releasename::Tag> {
  char verb = 's';
  constexpr auto parse(fmt::format_parse_context& ctx) {
    auto it = ctx.begin();
    if (it != ctx.end() && *it != '}') verb = *it++;
    return it;
  }
  auto format(const strev::releasename::Tag& tag, fmt::format_context& ctx) const {
    std::string text = tag.Format(verb);
    return std::copy(text.begin(), text.end(), ctx.out());
  }
};
