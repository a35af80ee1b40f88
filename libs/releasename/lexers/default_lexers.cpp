// The default lexers in their order, and their expressions. The order decides ties: at a
// position the first lexer that matches wins.
#include "releasename/lexer.h"

namespace strev::releasename {

const std::vector<std::string>& SeriesExprs() {
  static const std::vector<std::string> exprs = {
      R"((?i)^s(?P<s>[0-8]?\d)[\-\._ ]?(?:e(?P<e>\d{1,5}))?\b)",
      R"((?i)^s(?P<s>[0-8]?\d)(?P<m>(?:[\-\._ ]?e\d{1,5}){1,5})\b)",
      R"((?i)^(?P<S>(?:s[0-8]?\d){2,4})\b)",
      R"((?i)^(?P<s>[0-8]?\d)x(?P<e>\d{1,3})\b)",
      R"((?i)^s(?P<s>[0-8]?\d)[\-\._ ]{1,3}(?P<e>\d{1,5})(?:[\-\._ ]{1,3}(?P<v>v\d+(?:\.\d+){0,2}))?\b)",
      R"((?i)^(?:series|season|s)[\-\._ ]?(?P<s>[0-8]?\d)(?:[\-\._ ]?(?:episode|ep)(?P<e>\d{1,5}))?\b)",
      R"((?i)^vol(?:ume)?[\-\._ ]?(?P<s>\d{1,3})(?:[\-\._ ]?(?:number|no)[\-\._ ]?(?P<e>\d{1,5}))\b)",
      R"((?i)^e(?:p(?:isode)?[\-\._ ]{1,3})?(?P<e>\d{1,5})(?:[\-\._ ]{1,3}\d{1,3})?\b)",
      R"((?i)^(?P<e>\d{1,5})(?P<v>v[\-\._ ]?\d+(?:\.\d){0,2})\b)",
      R"((?i)^(?:series|season|s)[\-\._ ]?(?P<s>[0-8]?\d)[\-\._ ]?(?P<d>(?:disc|disk|dvd|d)[\-\._ ]?(?:\d{1,3}))\b)",
      R"((?i)^s(?P<s>(?:19|20)\d\d)e(?P<e>\d{2,4})\b)",
  };
  return exprs;
}

const std::vector<std::string>& DiscSourceYearExprs() {
  static const std::vector<std::string> exprs = {
      R"((?i)^(?P<d>[2-9])?(?P<s>cd|ep|lp|dvd|vls|vinyl)(?P<y>(?:19|20)\d\d)\b)",
      R"((?i)^(?P<s>web)(?P<y>20\d\d)\b)",
  };
  return exprs;
}

const std::vector<std::string>& DiscExprs() {
  static const std::vector<std::string> exprs = {
      R"((?i)^(?P<t>d)(?:is[ck][\-\._ ])?(?P<c>\d{1,3})\b)",
      R"((?i)^(?P<c>\d{1,3})[\-\._ ]?di(?P<t>s)[ck]s?\b)",
      R"((?i)^(?P<t>cd)[\-\._ ]?(?P<c>\d{1,2})\b)",
      R"((?i)^(?P<t>dvd)[\-\._ ]?(?P<c>[1-46-8]|[12]\d)\b)",
      R"((?i)^(?P<c>\d{1,2})(?P<t>x(?:dvd9))\b)",
      R"((?i)^(?P<c>[2-9])(?P<z>dvd9)\b)",
      R"((?i)^(?P<c>\d{1,2})(?P<t>x(?:cd|ep|lp|dvda|dvd|vls|vinyl)s?)\b)",
      R"((?i)^(?P<c>\d{1,2})(?P<x>(?:cd|ep|lp|dvda|dvd|vls|vinyl)s?)\b)",
      R"((?i)^(?:(?P<x>cd)s)(?P<c>\d{1,2})\b)",
      R"((?i)^(?P<c>[2-9])(?P<x>cds)\b)",
  };
  return exprs;
}

const std::vector<std::string>& DateExprs() {
  static const std::vector<std::string> exprs = {
      R"((?i)^(?P<year>(?:19|20)\d{2})(?:[\-\._ ](?P<month>\d{2})[\-\._ ](?P<day>\d{2}))?\b)",
      R"((?i)^(?P<year>(?:19|20)\d{2})[\-\._ ](?P<month>\d{2})\b)",
      R"((?i)^(?P<month>\d{2})[\-\._ ](?P<day>\d{2})[\-\._ ](?P<year>(?:19|20)\d{2})\b)",
      R"((?i)^(?P<day>\d{2})[\-\._ ](?P<month>\d{2})[\-\._ ](?P<year>(?:19|20)\d{2})\b)",
      R"((?i)^(?:(?P<dayn>\d{1,2})(?:th|st|nd|rd)?[\-\._ ])?(?P<mon>Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)[\-\._ ](?P<year>(?:19|20)\d{2})\b)",
      R"((?i)^(?P<dayn>\d{1,2})[\-\._ ](?P<monthname>January|February|March|April|May|June|July|August|September|October|November|December)[\-\._ ](?P<year>(?:19|20)\d{2})\b)",
      R"((?i)^(?P<mon>Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)[\-\._ ](?P<dayn>\d{1,2})[\-\._ ](?P<year>(?:19|20)\d{2})\b)",
      R"((?i)^(?P<yy>[12]\d)[\-\._ ](?P<month>\d\d?)[\-\._ ](?P<day>\d\d?)\b)",
  };
  return exprs;
}

const std::vector<std::string>& VersionExprs() {
  static const std::vector<std::string> exprs = {
      R"((?i)^(version[\-\._ ])?(?P<v>v[\-\._ ]?\d{1,2}(?:[\._ ]\d{1,2}[a-z]?\d*){0,3})\b)",
      R"((?i)^(version[\-\._ ])?(?P<v>v[\-\._ ]?(?:19|20)\d\d(?:[\-\._ ]?\d\d?){0,2})\b)",
      R"((?i)^(version[\-\._ ])?(?P<v>v[\-\._ ]?\d{4,10})\b)",
      R"((?i)^version[\-\._ ](?P<V>\d{2,}|\d{2}[a-z]{1,2}\d{1,2})\b)",
      R"((?i)^(?P<u>\d{1,3}\.\d{1,3}\.\d{1,16}(\.\d{1,16})?)\b)",
  };
  return exprs;
}

const std::vector<std::string>& MetaForms() {
  static const std::vector<std::string> forms = {
      "",     "[[",  "]]",  R"(([a-zA-Z][a-zA-Z0-9_]{0,15}):\s*([^ \t\]]{1,32}))",
      "req",  "[",   "]",   "(REQ(?:UEST)?)",
      "req",  "(",   ")",   "(REQ(?:UEST)?)",
      "req",  "{",   "}",   "(REQ(?:UEST)?)",
      "sum",  "[",   "]",   "([0-9A-F]{8})",
      "site", "[",   "]",   R"(([^ \t\]]{1,32}))",
      "site", "-={", "}=-", R"(([^ \t\}]{1,32}))",
      "pass", "{{",  "}}",  R"(([^ \t\}]{1,32}))",
  };
  return forms;
}

std::vector<LexerPtr> DefaultLexers() {
  std::vector<LexerPtr> lexers;
  lexers.push_back(NewTrimWhitespaceLexer());
  lexers.push_back(NewExtLexer());
  lexers.push_back(NewMetaLexer(MetaForms()));
  lexers.push_back(NewGroupLexer());
  lexers.push_back(NewRegexpLexer(TagType::Size, true));
  lexers.push_back(NewRegexpLexer(TagType::Platform, true));
  lexers.push_back(NewRegexpLexer(TagType::Arch, true));
  lexers.push_back(NewRegexpLexer(TagType::Source, true));
  lexers.push_back(NewRegexpLexer(TagType::Resolution, true));
  lexers.push_back(NewRegexpSourceLexer(TagType::Collection, true));
  lexers.push_back(NewSeriesLexer(SeriesExprs()));
  lexers.push_back(NewDiscSourceYearLexer(DiscSourceYearExprs()));
  lexers.push_back(NewDiscLexer(DiscExprs()));
  lexers.push_back(NewDateLexer(DateExprs()));
  lexers.push_back(NewVersionLexer(VersionExprs()));
  lexers.push_back(NewRegexpSourceLexer(TagType::Codec, true));
  lexers.push_back(NewRegexpSourceLexer(TagType::HDR, true));
  lexers.push_back(NewRegexpLexer(TagType::BitDepth, true));
  lexers.push_back(NewAudioLexer());
  lexers.push_back(NewRegexpLexer(TagType::Channels, true));
  lexers.push_back(NewRegexpLexer(TagType::Other, true));
  lexers.push_back(NewRegexpLexer(TagType::Cut, true));
  lexers.push_back(NewRegexpLexer(TagType::Edition, true));
  lexers.push_back(NewRegexpLexer(TagType::Language, false));
  lexers.push_back(NewRegexpLexer(TagType::Region, true));
  lexers.push_back(NewRegexpLexer(TagType::Container, true));
  lexers.push_back(NewGenreLexer());
  lexers.push_back(NewIDLexer());
  lexers.push_back(NewEpisodeLexer());
  return lexers;
}

}  // namespace strev::releasename
