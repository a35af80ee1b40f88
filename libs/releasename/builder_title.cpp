// Title text assembly: a run of word and delimiter tags rendered as the text of a title.
#include <unicode/uchar.h>

#include <algorithm>

#include "base/strings.h"
#include "releasename/builder.h"
#include "releasename/delim.h"
#include "releasename/html/entities.h"
#include "releasename/internal/builder_util.h"

namespace strev::releasename {

using TT = TagType;

namespace {

bool isWord(const Tag& tag, std::initializer_list<TT> words) {
  return std::find(words.begin(), words.end(), tag.TagType()) != words.end();
}

std::u32string runes(std::string_view text) {
  std::u32string out;
  while (!text.empty()) {
    DecodedRune rune = DecodeRune(text);
    out.push_back(rune.rune);
    text.remove_prefix(static_cast<std::size_t>(rune.size));
  }
  return out;
}

// An empty word, or one upper-case letter.
bool isUpperLetter(std::string_view word) {
  const std::u32string r = runes(word);
  return r.empty() || (r.size() == 1 && u_isupper(static_cast<UChar32>(r[0])));
}

// One decimal digit.
bool isDigit(std::string_view word) {
  const std::u32string r = runes(word);
  return r.size() == 1 && u_isdigit(static_cast<UChar32>(r[0]));
}

void replaceAll(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size())) {
    text.replace(pos, from.size(), to);
  }
}

}  // namespace

std::string TagBuilder::delim(std::string_view text, const TagList& tags, int from, int to, int i,
                              std::initializer_list<TT> words) const {
  if (text.empty()) return " ";
  if (text == ". " || text == "..") return ". ";
  if (text == "...") return "...";
  std::string kept;
  for (char c : text) {
    switch (c) {
      case '\t':
      case '\n':
      case '\f':
      case '\r':
      case ' ':
      case '_': kept += ' '; break;
      case '+':
      case ',':
      case '-':
      case '.':
      case '~': kept += c; break;
      default: break;
    }
  }
  kept = internal::ReplaceAllLiteral(*spaces_, kept, " ");
  if (kept != "." || i == to - 1) {
    replaceAll(kept, ".", " ");
    return internal::ReplaceAllLiteral(*spaces_, kept, " ");
  }
  // A single dot between two words stays only between two single capitals or two single
  // digits, and not after a hyphen or tilde two tags back.
  const std::string before = i > from && isWord(tags[i - 1], words) ? tags[i - 1].Text() : std::string();
  const std::string after = i + 1 < to && isWord(tags[i + 1], words) ? tags[i + 1].Text() : std::string();
  const std::string twoBack = i - from > 2 && tags[i - 2].Is(TT::Delim) ? tags[i - 2].Value(1) : std::string();
  const bool plain = twoBack.find_first_of("-~") == std::string::npos;
  if (plain && isUpperLetter(before) && isUpperLetter(after)) return ".";
  if (plain && isDigit(before) && isDigit(after)) return ".";
  return " ";
}

TagBuilder::Span TagBuilder::title(const TagList& tags, int from, int to, std::initializer_list<TT> words) const {
  to = std::min(to, static_cast<int>(tags.size()));
  std::string text;
  int k = from;
  for (; k < to; ++k) {
    const Tag& tag = tags[k];
    if (isWord(tag, words)) {
      text += tag.TextReplace(".", " ", -1);
    } else if (tag.Is(TT::Delim)) {
      const std::string& chars = tag.Value(1);
      if (chars.find_first_of("()[]{}\\/") != std::string::npos || chars == "__") break;
      text += delim(chars, tags, from, to, k, words);
    } else {
      break;
    }
  }
  const int taken = std::max(k - from, 0);

  text = internal::ReplaceAll(*missing_, text, [](std::string_view match) {
    std::string abbrev(TrimSpace(match));
    std::replace(abbrev.begin(), abbrev.end(), ' ', '.');
    const std::size_t lead = abbrev.find_first_not_of(". ");
    return (lead == std::string::npos ? std::string() : abbrev.substr(lead)) + ". ";
  });
  replaceAll(text, ". .", ". ");
  text = internal::ReplaceAll(*bad_, text, [this](std::string_view match) {
    return internal::ReplaceAll(*fix_, match, [](std::string_view m) { return std::string(m.substr(0, 1)); });
  });
  text = internal::ReplaceAllLiteral(*spaces_, text, " ");
  text = internal::ReplaceAllLiteral(*ellips_, text, "...");
  text = html::UnescapeString(text);
  if (std::count(text.begin(), text.end(), '+') >= 2) text = internal::ReplaceAllLiteral(*plus_, text, " ");
  text = std::string(internal::TrimRightBy(internal::TrimLeftBy(text, isTitleTrimDelim), isTitleTrimDelim));
  return {taken, std::move(text)};
}

}  // namespace strev::releasename
