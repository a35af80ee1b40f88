// The named-capture matching step shared by the date, series, version and disc lexers, the
// date lexer, and the TagLexer plumbing.
#include "releasename/lexers/named_capture.h"

#include <array>
#include <charconv>

#include "base/strings.h"
#include "releasename/internal/fatal.h"
#include "releasename/internal/regex.h"
#include "releasename/lexer.h"

namespace strev::releasename {

Initialized TagLexer::Initialize(const taginfo::Dictionary& infos, const re2::RE2& delim, const ShortSet& shortTags) {
  if (Init) Init(infos, delim, shortTags);
  return {Lex, Once, NotFirst};
}

namespace internal {

NamedCapture::NamedCapture(const std::vector<std::string>& exprs) {
  for (const std::string& text : exprs) {
    Expr expr;
    expr.re = MustCompile(text);
    const std::vector<std::string> names = GroupNames(*expr.re);
    for (std::size_t g = 1; g < names.size(); ++g) {
      if (names[g].empty()) continue;
      expr.groups.push_back(g);
      expr.names.push_back(names[g]);
    }
    if (!expr.groups.empty()) exprs_.push_back(std::move(expr));
  }
}

bool NamedCapture::Match(std::string_view src, std::string_view buf, std::size_t i, std::size_t n, std::size_t from,
                         NamedMatch& out, std::size_t& which) const {
  Groups groups;
  for (std::size_t k = from; k < exprs_.size(); ++k) {
    const Expr& expr = exprs_[k];
    if (!Search(*expr.re, buf.substr(i, n - i), &groups)) continue;
    out.pairs.clear();
    for (std::size_t j = 0; j < expr.groups.size(); ++j) {
      std::string_view value = groups[expr.groups[j]];
      if (value.empty()) continue;
      out.pairs.push_back(expr.names[j]);
      out.pairs.push_back(value);
    }
    if (out.pairs.empty()) continue;
    out.text = src.substr(i, groups[0].size());
    which = k;
    return true;
  }
  return false;
}

[[noreturn]] void UnknownGroup(std::string_view name) { Fatal("unknown capture group " + Quote(name)); }

}  // namespace internal

NamedCaptureFunc NamedCaptureLexer(const std::vector<std::string>& exprs) {
  auto step = std::make_shared<const internal::NamedCapture>(exprs);
  return [step](std::string_view src, std::string_view buf, std::size_t& i, std::size_t n, NamedMatch& out) {
    std::size_t which = 0;
    if (!step->Match(src, buf, i, n, 0, out, which)) return false;
    i += out.text.size();
    return true;
  };
}

namespace {

constexpr std::array<std::string_view, 12> kMonthAbbrevs = {"jan", "feb", "mar", "apr", "may", "jun",
                                                            "jul", "aug", "sep", "oct", "nov", "dec"};
constexpr std::array<std::string_view, 12> kMonthNames = {"january",   "february", "march",    "april",
                                                          "may",       "june",     "july",     "august",
                                                          "september", "october",  "november", "december"};

bool allDigits(std::string_view text) {
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return !text.empty();
}

int number(std::string_view digits) {
  int value = 0;
  std::from_chars(digits.data(), digits.data() + digits.size(), value);
  return value;
}

int monthIndex(std::string_view text, const std::array<std::string_view, 12>& names) {
  const std::string lower = ToLower(text);
  for (std::size_t m = 0; m < names.size(); ++m) {
    if (lower == names[m]) return static_cast<int>(m) + 1;
  }
  return 0;
}

// Reads the pairs of one date match; false when a value fails its validation.
bool readDate(const NamedMatch& match, int& year, int& month, int& day) {
  bool valid = true;
  for (std::size_t p = 0; p + 1 < match.pairs.size(); p += 2) {
    std::string_view name = match.pairs[p];
    std::string value(match.pairs[p + 1]);
    if (name == "yy") {
      value = "20" + value;
      name = "year";
    }
    if (name == "year") {
      if (value.size() == 4 && allDigits(value)) {
        year = number(value);
      } else {
        valid = false;
      }
    } else if (name == "month") {
      const int m = allDigits(value) && value.size() == 2 ? number(value) : 0;
      if (m >= 1 && m <= 12) {
        month = m;
      } else {
        valid = false;
      }
    } else if (name == "mon" || name == "monthname") {
      const int m = monthIndex(value, name == "mon" ? kMonthAbbrevs : kMonthNames);
      if (m != 0) {
        month = m;
      } else {
        valid = false;
      }
    } else if (name == "day" || name == "dayn") {
      const bool shaped = allDigits(value) && (name == "dayn" ? value.size() <= 2 : value.size() == 2);
      const int d = shaped ? number(value) : 0;
      if (d >= 1 && d <= 31) {
        day = d;
      } else {
        valid = false;
      }
    } else {
      internal::UnknownGroup(name);
    }
  }
  return valid;
}

}  // namespace

// A date match whose values fail validation does not end the attempt at this position: the
// expressions after it are tried, so a day-first date such as 13.05.2019 is read after the
// month-first expression refused month 13.
LexerPtr NewDateLexer(const std::vector<std::string>& exprs) {
  auto step = std::make_shared<const internal::NamedCapture>(exprs);
  auto lexer = std::make_unique<TagLexer>();
  lexer->Lex = [step](std::string_view src, std::string_view buf, TagList& start, TagList&, std::size_t& i,
                      std::size_t& n) {
    NamedMatch match;
    std::size_t from = 0;
    std::size_t which = 0;
    while (step->Match(src, buf, i, n, from, match, which)) {
      int year = 0, month = 0, day = 0;
      if (readDate(match, year, month, day)) {
        start.push_back(NewTag(TagType::Date, nullptr,
                               {std::string(match.text), year != 0 ? std::to_string(year) : std::string(),
                                month != 0 ? fmt::format("{:02}", month) : std::string(),
                                day != 0 ? fmt::format("{:02}", day) : std::string()}));
        i += match.text.size();
        return true;
      }
      from = which + 1;
    }
    return false;
  };
  return lexer;
}

}  // namespace strev::releasename
