// The lexer contract of the release-name parser and the lexer constructors.
//
// A lexing function gets the source text (the name as received), the work buffer (the same
// bytes with every "_", "," and "+" replaced by a space, so positions agree), the start list
// (tags lexed from the front, in text order), the end list (tags lexed from the back, last
// tag of the name first), and the range [i, n) still to be lexed. On a match it appends its
// tags, moves i (and for end lexers n) and returns true; otherwise it changes nothing and
// returns false. After initialisation a lexer keeps no per-call state, so one parser may lex
// from several threads at once.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "releasename/tag.h"
#include "releasename/taginfo/taginfo.h"

namespace re2 {
class RE2;
}

namespace strev::releasename {

using LexFunc = std::function<bool(std::string_view src, std::string_view buf, TagList& start, TagList& end,
                                   std::size_t& i, std::size_t& n)>;

// The parser's short words: upper-case pieces of the table's tags shorter than five bytes.
using ShortSet = std::unordered_set<std::string>;

struct Initialized {
  LexFunc lex;
  bool once = false;
  bool notFirst = false;
};

class Lexer {
 public:
  virtual ~Lexer() = default;
  // Called once when a parser is built, with its tag table, its delimiter-run expression and
  // its short words; the parser outlives the returned function and keeps the arguments alive.
  virtual Initialized Initialize(const taginfo::Dictionary& infos, const re2::RE2& delim,
                                 const ShortSet& shortTags) = 0;
};

// The one implementation of Lexer: an optional initialiser that completes the lexer's state
// from the parser's table, the lexing function, and the two scheduling flags.
class TagLexer final : public Lexer {
 public:
  std::function<void(const taginfo::Dictionary&, const re2::RE2&, const ShortSet&)> Init;
  LexFunc Lex;
  // Tried only once the scan has lexed a first token.
  bool NotFirst = false;
  // Run once over the whole name before the scan instead of at each position.
  bool Once = false;

  Initialized Initialize(const taginfo::Dictionary& infos, const re2::RE2& delim, const ShortSet& shortTags) override;
};

using LexerPtr = std::unique_ptr<Lexer>;

// One attempt of the named-capture matching step.
struct NamedMatch {
  // The source text from i, as long as the whole match.
  std::string_view text;
  // Name, value, name, value ... for every named group of the winning expression whose value
  // is not empty, in group order; values are work-buffer text.
  std::vector<std::string_view> pairs;
};

// (source, work buffer, i, n, result) -> matched; on a match i moves past it.
using NamedCaptureFunc =
    std::function<bool(std::string_view src, std::string_view buf, std::size_t& i, std::size_t n, NamedMatch& out)>;

// Tries the expressions in order at position i of the work buffer (searching buf[i:n]) and
// gives the first match whose named groups captured something. Expressions without named
// groups are dropped; one that does not compile stops the program.
NamedCaptureFunc NamedCaptureLexer(const std::vector<std::string>& exprs);

// Lexers of the table types: the type's entries as one alternation on the work buffer.
LexerPtr NewRegexpLexer(TagType type, bool caseInsensitive);
// The same on the source text, splitting off one trailing delimiter.
LexerPtr NewRegexpSourceLexer(TagType type, bool caseInsensitive);
// A file extension from the table at the very end; runs once.
LexerPtr NewExtLexer();
LexerPtr NewAudioLexer();
LexerPtr NewGenreLexer();
LexerPtr NewGroupLexer();
// Bracketed annotations at both ends, from forms of four texts each: key, opening,
// closing, value pattern. A list not divisible by four stops the program.
LexerPtr NewMetaLexer(const std::vector<std::string>& forms);
LexerPtr NewIDLexer();
LexerPtr NewEpisodeLexer();
LexerPtr NewTrimWhitespaceLexer();
LexerPtr NewSeriesLexer(const std::vector<std::string>& exprs);
LexerPtr NewDiscSourceYearLexer(const std::vector<std::string>& exprs);
LexerPtr NewDiscLexer(const std::vector<std::string>& exprs);
LexerPtr NewDateLexer(const std::vector<std::string>& exprs);
LexerPtr NewVersionLexer(const std::vector<std::string>& exprs);

// The 29 default lexers in their order; every call builds new instances.
std::vector<LexerPtr> DefaultLexers();

// The default expression lists and meta forms.
const std::vector<std::string>& SeriesExprs();
const std::vector<std::string>& DiscSourceYearExprs();
const std::vector<std::string>& DiscExprs();
const std::vector<std::string>& DateExprs();
const std::vector<std::string>& VersionExprs();
const std::vector<std::string>& MetaForms();

}  // namespace strev::releasename
