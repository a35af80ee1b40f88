#include "releasename/parser.h"

#include <algorithm>

#include "base/strings.h"
#include "releasename/builder.h"
#include "releasename/delim.h"
#include "releasename/internal/regex.h"
#include "releasename/internal/startup.h"
#include "releasename/reutil/reutil.h"

namespace strev::releasename {

class TagParser final : public Parser, public std::enable_shared_from_this<TagParser> {
 public:
  TagParser(taginfo::Dictionary infos, std::vector<LexerPtr> lexers);

  std::pair<TagList, int> Parse(std::string_view src) const override;
  Release ParseRelease(std::string_view src) const override;

 private:
  // One step of the scan at position i; returns the new position.
  std::size_t next(std::string_view src, std::string_view buf, std::size_t i, std::size_t n, TagList& start,
                   TagList& end, bool& notFirst) const;

  std::shared_ptr<const TagBuilder> builder_;
  internal::Regex delim_;
  ShortSet short_;
  std::vector<LexFunc> once_;
  std::vector<LexFunc> multi_;
  std::vector<bool> notFirst_;
};

namespace {

constexpr std::string_view kEllipsis = "...";

ShortSet shortTags(const taginfo::Dictionary& infos) {
  ShortSet set;
  for (const auto& [type, entries] : infos) {
    if (type == "hdr") continue;
    for (const taginfo::Entry& entry : entries) {
      const std::string& tag = entry->Tag();
      std::size_t pos = 0;
      while (pos < tag.size()) {
        std::size_t stop = pos;
        while (stop < tag.size() && !isAnyDelim(static_cast<unsigned char>(tag[stop]))) ++stop;
        std::string_view piece = std::string_view(tag).substr(pos, stop - pos);
        if (!piece.empty() && piece.size() < 5 && piece.find('$') == std::string_view::npos) {
          set.insert(ToUpper(piece));
        }
        pos = stop + 1;
      }
    }
  }
  return set;
}

std::string delimPattern() {
  std::vector<std::string> chars;
  for (int c = 0; c < 255; ++c) {
    if (isAnyDelim(static_cast<char32_t>(c))) chars.emplace_back(1, static_cast<char>(c));
  }
  return "^((?:" + reutil::Join(true, chars) + ")+)";
}

}  // namespace

TagParser::TagParser(taginfo::Dictionary infos, std::vector<LexerPtr> lexers)
    : delim_(internal::MustCompile(delimPattern())), short_(shortTags(infos)) {
  for (const LexerPtr& lexer : lexers) {
    Initialized init = lexer->Initialize(infos, internal::Raw(*delim_), short_);
    if (init.once) {
      once_.push_back(std::move(init.lex));
    } else {
      multi_.push_back(std::move(init.lex));
      notFirst_.push_back(init.notFirst);
    }
  }
  builder_ = internal::DefaultBuilder().Init(std::move(infos));
}

// Token boundaries are decided on the source text. Every delimiter is a single ASCII byte, so
// "the delimiter-run expression matches here" is "the byte here is a delimiter".
std::size_t TagParser::next(std::string_view src, std::string_view buf, std::size_t i, std::size_t n, TagList& start,
                            TagList& end, bool& notFirst) const {
  if (n - i >= kEllipsis.size() && src.substr(i, kEllipsis.size()) == kEllipsis) {
    start.push_back(NewTag(TagType::Delim, nullptr, {std::string(kEllipsis), std::string(kEllipsis)}));
    return i + kEllipsis.size();
  }
  auto isDelim = [&](std::size_t k) { return isAnyDelim(static_cast<unsigned char>(src[k])); };
  if (isDelim(i)) {
    std::size_t j = i;
    while (j < n && isDelim(j)) ++j;
    std::string run(src.substr(i, j - i));
    start.push_back(NewTag(TagType::Delim, nullptr, {run, run}));
    return j;
  }
  for (std::size_t k = 0; k < multi_.size(); ++k) {
    if (notFirst_[k] && !notFirst) continue;
    const std::size_t startSize = start.size(), endSize = end.size();
    std::size_t pos = i, stop = n;
    if (!multi_[k](src, buf, start, end, pos, stop)) continue;
    if (pos <= i) {
      // A lexer that reports a match without moving on would stall the scan: it counts as no
      // match and whatever it added is dropped.
      start.resize(startSize);
      end.resize(endSize);
      continue;
    }
    if (start.size() != startSize) notFirst = true;
    return pos;
  }
  std::size_t j = i;
  while (j < n && !isDelim(j)) ++j;
  notFirst = true;
  std::string word(src.substr(i, j - i));
  start.push_back(NewTag(TagType::Text, nullptr, {word, word}));
  return j;
}

std::pair<TagList, int> TagParser::Parse(std::string_view src) const {
  std::string buf(src);
  std::replace_if(
      buf.begin(), buf.end(), [](char c) { return c == '_' || c == ',' || c == '+'; }, ' ');
  TagList start, end;
  std::size_t i = 0, n = buf.size();
  for (const LexFunc& lex : once_) lex(src, buf, start, end, i, n);
  bool notFirst = false;
  while (i < n) i = next(src, buf, i, n, start, end, notFirst);
  const int count = static_cast<int>(start.size());
  start.reserve(start.size() + end.size());
  std::move(end.rbegin(), end.rend(), std::back_inserter(start));
  return {std::move(start), count};
}

Release TagParser::ParseRelease(std::string_view src) const {
  auto [tags, end] = Parse(src);
  Release release = builder_->Build(std::move(tags), end);
  release.owner_ = shared_from_this();
  return release;
}

std::shared_ptr<const Parser> NewTagParser(taginfo::Dictionary infos, std::vector<LexerPtr> lexers) {
  return std::make_shared<TagParser>(std::move(infos), std::move(lexers));
}

std::shared_ptr<const Parser> NewDefaultParser() { return NewTagParser(taginfo::All(), DefaultLexers()); }

namespace {

const Parser& defaultParser() {
  static const std::shared_ptr<const Parser> parser = NewDefaultParser();
  return *parser;
}

}  // namespace

Release ParseString(std::string_view text) { return defaultParser().ParseRelease(text); }

std::pair<TagList, int> ParseTagsString(std::string_view text) { return defaultParser().Parse(text); }

namespace internal {

const Expr& PlainWordRegexp() {
  static const Regex re = MustCompile("(?i)^[a-z_ ]{2,10}$");
  return *re;
}

const TagBuilder& DefaultBuilder() {
  static const TagBuilder builder = NewTagBuilder();
  return builder;
}

}  // namespace internal

}  // namespace strev::releasename
