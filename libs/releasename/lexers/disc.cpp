// The disc and disc-source-year lexers.

#include "base/strings.h"
#include "releasename/internal/lexer_util.h"
#include "releasename/internal/fatal.h"
#include "releasename/internal/regex.h"
#include "releasename/lexer.h"
#include "releasename/lexers/named_capture.h"

namespace strev::releasename {

namespace {

struct DiscState {
  internal::NamedCapture step;
  internal::Regex word = internal::MustCompile(R"((?i)^dvd|cd|d|s|x)");
  FindFunc source;
  FindFunc size;
  explicit DiscState(const std::vector<std::string>& exprs) : step(exprs) {}
};

FindFunc findOf(const taginfo::Dictionary& infos, std::string_view key) {
  auto it = infos.find(key);
  return taginfo::Find(it != infos.end() ? it->second : taginfo::Entries{});
}

using internal::str;

}  // namespace

// A count written without an "x" ends where its digits end: 2CD is the count 2 and the source
// CD, 2DVD9 the count 2 and the size DVD9, CDs2 the source CDs and the count 2. (Splitting one
// character after the count would cut the kind's first letter off into the count.)
LexerPtr NewDiscLexer(const std::vector<std::string>& exprs) {
  auto state = std::make_shared<DiscState>(exprs);
  auto lexer = std::make_unique<TagLexer>();
  lexer->Init = [state](const taginfo::Dictionary& infos, const re2::RE2&, const ShortSet&) {
    state->source = findOf(infos, "source");
    state->size = findOf(infos, "size");
  };
  lexer->Lex = [state](std::string_view src, std::string_view buf, TagList& start, TagList&, std::size_t& i,
                       std::size_t& n) {
    NamedMatch match;
    std::size_t which = 0;
    if (!state->step.Match(src, buf, i, n, 0, match, which)) return false;
    std::string count, type, kind, zValue;
    for (std::size_t p = 0; p + 1 < match.pairs.size(); p += 2) {
      const std::string_view name = match.pairs[p], value = match.pairs[p + 1];
      if (name == "c") {
        count = value;
      } else if (name == "t") {
        type = ToUpper(value);
      } else if (name == "x") {
        kind = ToUpper(value);
      } else if (name == "z") {
        type = "Z";
        zValue = ToUpper(value);
      } else {
        internal::UnknownGroup(name);
      }
    }
    const std::string_view text = match.text;
    if (!type.empty()) {
      internal::Groups word;
      if (internal::Search(*state->word, text, &word)) type = type.substr(0, std::min(type.size(), word[0].size()));
    }

    const std::size_t g = count.size();
    const std::size_t afterX = std::min(g + 1, text.size());
    TagList tags;
    auto disc = [&](std::string_view written, std::string_view discKind) {
      tags.push_back(NewTag(TagType::Disc, nullptr, {str(written), str(discKind), count}));
    };
    if (type.empty()) {
      if (HasPrefix(text, count)) {
        disc(text.substr(0, g), "X");
        tags.push_back(NewTag(TagType::Source, &state->source, {str(text.substr(g)), kind}));
      } else {
        tags.push_back(NewTag(TagType::Source, &state->source, {str(text.substr(0, text.size() - g)), kind}));
        disc(text.substr(text.size() - g), "X");
      }
    } else if (type == "D" || type == "S") {
      disc(text, type);
    } else if (type == "X") {
      const std::string_view rest = text.substr(afterX);
      disc(text.substr(0, afterX), "X");
      if (ToUpper(rest) == "DVD9") {
        tags.push_back(NewTag(TagType::Size, &state->size, {str(rest), str(rest)}));
      } else {
        tags.push_back(NewTag(TagType::Source, &state->source, {str(rest), str(rest)}));
      }
    } else if (type == "Z") {
      disc(text.substr(0, g), "X");
      tags.push_back(NewTag(TagType::Size, &state->size, {str(text.substr(g)), zValue}));
    } else if (type == "CD" || type == "DVD" || type == "DVDA") {
      const std::size_t l = std::min(type.size(), text.size());
      tags.push_back(NewTag(TagType::Source, &state->source, {str(text.substr(0, l)), type, type}));
      disc(text.substr(l), type);
    } else {
      internal::Fatal("unknown type " + Quote(type));
    }
    for (Tag& tag : tags) start.push_back(std::move(tag));
    i += text.size();
    return true;
  };
  return lexer;
}

LexerPtr NewDiscSourceYearLexer(const std::vector<std::string>& exprs) {
  struct State {
    internal::NamedCapture step;
    FindFunc source;
    explicit State(const std::vector<std::string>& e) : step(e) {}
  };
  auto state = std::make_shared<State>(exprs);
  auto lexer = std::make_unique<TagLexer>();
  lexer->Init = [state](const taginfo::Dictionary& infos, const re2::RE2&, const ShortSet&) {
    state->source = findOf(infos, "source");
  };
  lexer->Lex = [state](std::string_view src, std::string_view buf, TagList& start, TagList&, std::size_t& i,
                       std::size_t& n) {
    NamedMatch match;
    std::size_t which = 0;
    if (!state->step.Match(src, buf, i, n, 0, match, which)) return false;
    std::string count, word, year;
    for (std::size_t p = 0; p + 1 < match.pairs.size(); p += 2) {
      const std::string_view name = match.pairs[p], value = match.pairs[p + 1];
      if (name == "d") {
        count = value;
      } else if (name == "s") {
        word = value;
      } else if (name == "y") {
        year = value;
      } else {
        internal::UnknownGroup(name);
      }
    }
    if (!count.empty()) start.push_back(NewTag(TagType::Disc, nullptr, {count, "X", count}));
    start.push_back(NewTag(TagType::Source, &state->source, {word, word}));
    start.push_back(NewTag(TagType::Date, nullptr, {year, year, "", ""}));
    i += match.text.size();
    return true;
  };
  return lexer;
}

}  // namespace strev::releasename
