// The series, episode and version lexers.

#include "base/strings.h"
#include "releasename/internal/regex.h"
#include "releasename/lexer.h"
#include "releasename/lexers/named_capture.h"

namespace strev::releasename {

namespace {

struct SeriesState {
  internal::NamedCapture step;
  internal::Regex episodes = internal::MustCompile(R"((?i)[\-\._ ]?e(\d{1,5}))");
  internal::Regex discWord = internal::MustCompile(R"((?i)^disc|disk|dvd|d)");
  internal::Regex seasons = internal::MustCompile(R"((?i)s(\d?\d))");
  FindFunc source;
  explicit SeriesState(const std::vector<std::string>& exprs) : step(exprs) {}
};

// Every match of `re` in `text`, left to right, as (whole match, group 1).
std::vector<std::pair<std::string_view, std::string_view>> allMatches(const internal::Expr& re, std::string_view text) {
  std::vector<std::pair<std::string_view, std::string_view>> out;
  internal::Groups groups;
  std::size_t pos = 0;
  while (pos < text.size() && internal::Search(re, text.substr(pos), &groups)) {
    // Searching the rest keeps the expressions' meaning here: none of them looks behind.
    out.emplace_back(groups[0], groups[1]);
    pos += groups.End(0) > 0 ? groups.End(0) : 1;
  }
  return out;
}

std::string_view trailingDigits(std::string_view text) {
  std::size_t k = text.size();
  while (k > 0 && text[k - 1] >= '0' && text[k - 1] <= '9') --k;
  return text.substr(k);
}

}  // namespace

LexerPtr NewSeriesLexer(const std::vector<std::string>& exprs) {
  auto state = std::make_shared<SeriesState>(exprs);
  auto lexer = std::make_unique<TagLexer>();
  lexer->Init = [state](const taginfo::Dictionary& infos, const re2::RE2&, const ShortSet&) {
    auto it = infos.find("source");
    state->source = taginfo::Find(it != infos.end() ? it->second : taginfo::Entries{});
  };
  lexer->Lex = [state](std::string_view src, std::string_view buf, TagList& start, TagList&, std::size_t& i,
                       std::size_t& n) {
    NamedMatch match;
    std::size_t which = 0;
    if (!state->step.Match(src, buf, i, n, 0, match, which)) return false;
    std::string_view s, e, m, S, v, d;
    for (std::size_t p = 0; p + 1 < match.pairs.size(); p += 2) {
      const std::string_view name = match.pairs[p], value = match.pairs[p + 1];
      if (name == "s") {
        s = value;
      } else if (name == "e") {
        e = value;
      } else if (name == "m") {
        m = value;
      } else if (name == "S") {
        S = value;
      } else if (name == "v") {
        v = value;
      } else if (name == "d") {
        d = value;
      } else {
        internal::UnknownGroup(name);
      }
    }

    TagList tags;
    if (!s.empty() || !e.empty()) {
      std::string_view text = match.text;
      if (!v.empty() && HasSuffix(text, v)) text.remove_suffix(v.size());
      if (!d.empty() && HasSuffix(text, d)) text.remove_suffix(d.size());
      std::vector<std::string> values = {std::string(text), std::string(s)};
      if (!m.empty()) {
        for (const auto& [whole, digits] : allMatches(*state->episodes, m)) values.emplace_back(digits);
      } else {
        values.emplace_back(e);
      }
      tags.push_back(NewTag(TagType::Series, nullptr, std::move(values)));
    }
    if (!v.empty()) tags.push_back(NewTag(TagType::Version, nullptr, {std::string(v), std::string(v)}));
    if (!d.empty()) {
      internal::Groups word;
      std::string upper;
      if (internal::Search(*state->discWord, d, &word)) upper = ToUpper(word[0]);
      const std::string number(trailingDigits(d));
      if (upper == "DVD") {
        tags.push_back(NewTag(TagType::Source, &state->source, {"DVD", "DVD"}));
        tags.push_back(NewTag(TagType::Disc, nullptr, {std::string(d.substr(word.End(0))), "DVD", number}));
      } else {
        tags.push_back(NewTag(TagType::Disc, nullptr, {std::string(d), upper, number}));
      }
    }
    for (const auto& [marker, digits] : allMatches(*state->seasons, S)) {
      tags.push_back(NewTag(TagType::Series, nullptr, {std::string(marker), std::string(digits), ""}));
    }
    if (s.size() == 4 && (HasPrefix(s, "19") || HasPrefix(s, "20"))) {
      tags.push_back(NewTag(TagType::Date, nullptr, {"", std::string(s), "", ""}));
    }
    for (Tag& tag : tags) start.push_back(std::move(tag));
    i += match.text.size();
    return true;
  };
  return lexer;
}

LexerPtr NewEpisodeLexer() {
  auto behind = internal::MustCompile(R"(-[\-\._ ]{1,3}$)");
  auto episode = internal::MustCompile(R"(^(\d{1,4})(\b|[\._ ]?[\-\[\]\(\)\{\}]))");
  auto lexer = std::make_unique<TagLexer>();
  lexer->Lex = [behind, episode](std::string_view src, std::string_view, TagList& start, TagList&, std::size_t& i,
                                 std::size_t& n) {
    if (!internal::Search(*behind, src.substr(0, i))) return false;
    internal::Groups groups;
    if (!internal::Search(*episode, src.substr(i, n - i), &groups)) return false;
    const std::string_view digits = groups[1];
    const std::size_t after = i + digits.size();
    if (after < src.size() && src[after] == ',') return false;
    start.push_back(NewTag(TagType::Series, nullptr, {std::string(digits), "", std::string(digits)}));
    if (!groups[2].empty()) {
      start.push_back(NewTag(TagType::Delim, nullptr, {std::string(groups[2]), std::string(groups[2])}));
    }
    i += groups[0].size();
    return true;
  };
  return lexer;
}

LexerPtr NewVersionLexer(const std::vector<std::string>& exprs) {
  auto step = std::make_shared<const internal::NamedCapture>(exprs);
  auto lexer = std::make_unique<TagLexer>();
  lexer->NotFirst = true;
  lexer->Lex = [step](std::string_view src, std::string_view buf, TagList& start, TagList&, std::size_t& i,
                      std::size_t& n) {
    NamedMatch match;
    std::size_t which = 0;
    if (!step->Match(src, buf, i, n, 0, match, which)) return false;
    std::string version;
    for (std::size_t p = 0; p + 1 < match.pairs.size(); p += 2) {
      const std::string_view name = match.pairs[p], value = match.pairs[p + 1];
      if (name == "V") {
        version = value;
      } else if (name == "u") {
        version = "v" + std::string(value);
      } else if (name == "v") {
        std::string text = ToLower(match.text);
        if (HasPrefix(text, "version")) text = text.substr(std::min<std::size_t>(8, text.size()));
        for (char& c : text) {
          if (c == ' ') c = '.';
        }
        version = std::move(text);
      } else {
        internal::UnknownGroup(name);
      }
    }
    start.push_back(NewTag(TagType::Version, nullptr, {std::string(match.text), std::move(version)}));
    i += match.text.size();
    return true;
  };
  return lexer;
}

}  // namespace strev::releasename
