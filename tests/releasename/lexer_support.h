// Runs one lexer over a text the way the parser would call it, with the built-in table.
#pragma once

#include <fmt/format.h>
#include <re2/re2.h>

#include <string>
#include <string_view>

#include "releasename/delim.h"
#include "releasename/lexer.h"
#include "releasename/taginfo/taginfo.h"

namespace strev::releasename::testing_support {

inline const taginfo::Dictionary& Table() {
  static const taginfo::Dictionary table = taginfo::All();
  return table;
}

struct Lexed {
  bool matched = false;
  TagList start, end;
  std::size_t i = 0, n = 0;
  // The tags as their type and all their values, start list, then "|" and the end list.
  std::string Render() const {
    std::string out;
    for (const Tag& tag : start) out += String(tag.TagType()) + fmt::format("{:q}", tag) + " ";
    if (!end.empty()) out += "| ";
    for (const Tag& tag : end) out += String(tag.TagType()) + fmt::format("{:q}", tag) + " ";
    if (!out.empty()) out.pop_back();
    return out;
  }
};

// The lexer stays alive with its function, as the parser keeps it.
inline Lexed LexAt(LexerPtr lexer, std::string_view src, std::size_t i = 0, std::size_t n = std::string::npos,
                   const ShortSet& shortTags = {}) {
  static const re2::RE2 delim([] {
    std::string alternatives;
    for (int c = 0; c < 255; ++c) {
      if (!isAnyDelim(static_cast<char32_t>(c))) continue;
      if (!alternatives.empty()) alternatives += '|';
      alternatives += "\\Q" + std::string(1, static_cast<char>(c)) + "\\E";
    }
    return "^((?:" + alternatives + ")+)";
  }());
  Initialized init = lexer->Initialize(Table(), delim, shortTags);
  std::string buf(src);
  for (char& c : buf) {
    if (c == '_' || c == ',' || c == '+') c = ' ';
  }
  Lexed out;
  out.i = i;
  out.n = n == std::string::npos ? src.size() : n;
  out.matched = init.lex(src, buf, out.start, out.end, out.i, out.n);
  return out;
}

}  // namespace strev::releasename::testing_support
