// The title strategies by release type, and the last stage: leftover words become the
// checksum or the release group.

#include <algorithm>

#include "base/strings.h"
#include "releasename/builder.h"
#include "releasename/delim.h"
#include "releasename/internal/lexer_util.h"
#include "releasename/internal/builder_util.h"
#include "releasename/internal/startup.h"
#include "releasename/normalizer.h"

namespace strev::releasename {

using internal::FirstOf;
using internal::TrimLeftBy;
using internal::TrimRightBy;
using TT = TagType;

namespace {

int size(const Release& r) { return static_cast<int>(r.Tags().size()); }

using internal::str;

// Splits `text` at the first or last occurrence of the first separator it holds; false when
// it holds none.
bool splitAt(std::string_view text, std::initializer_list<std::string_view> seps, bool last, std::string_view& before,
             std::string_view& after) {
  for (std::string_view sep : seps) {
    const std::size_t at = last ? text.rfind(sep) : text.find(sep);
    if (at == std::string_view::npos) continue;
    before = text.substr(0, at);
    after = text.substr(at + sep.size());
    return true;
  }
  return false;
}

}  // namespace

int TagBuilder::titles(Release& r) const {
  using RT = releasename::Type;
  int pos = 0;
  bool aka = false;
  switch (r.Type) {
    case RT::App:
    case RT::Game: pos = appTitle(r); break;
    case RT::Audiobook:
    case RT::Book: pos = bookTitles(r); break;
    case RT::Episode:
    case RT::Series:
      pos = episodeTitles(r);
      aka = true;
      break;
    case RT::Movie:
      pos = movieTitles(r);
      aka = true;
      break;
    case RT::Music: pos = musicTitles(r); break;
    default: pos = defaultTitle(r); break;
  }
  if (aka && r.Alt.empty()) {
    const std::vector<std::string_view> parts = Split(r.Title, " AKA ");
    if (parts.size() == 2 && !parts[0].empty() && !parts[1].empty()) {
      r.Alt = str(parts[1]);
      r.Title = str(parts[0]);
    }
  }
  return pos;
}

int TagBuilder::movieTitles(Release& r) const {
  const TagList& tags = r.tags_;
  int start = FirstOf(tags, 0, size(r), TT::Text);
  if (start == -1) start = size(r);
  Span run = title(tags, start, size(r), {TT::Text});
  r.Title = run.text;
  const int date = FirstOf(tags, 0, size(r), TT::Date);
  const int res = FirstOf(tags, 0, size(r), TT::Resolution);
  if (date == -1 || res == -1 || res < date + 3) return boxTitle(r, start, run.taken);

  bool between = true;
  for (int j = date + 1; j < res; ++j) between = between && tags[j].Is(TT::Delim, TT::Text, TT::Cut, TT::Edition);
  if (between) {
    const int s = FirstOf(tags, date + 1, res, TT::Text, TT::Cut, TT::Edition);
    if (s != -1 && s < res - 1) r.Subtitle = title(tags, s, res - 1, {TT::Text, TT::Cut, TT::Edition}).text;
  }
  if (r.Subtitle.empty()) {
    const std::size_t tilde = r.Title.rfind('~');
    if (tilde != std::string::npos) {
      const std::string whole = r.Title;
      r.Title = str(TrimRightBy(std::string_view(whole).substr(0, tilde), isTitleTrimDelim));
      r.Subtitle = str(TrimLeftBy(std::string_view(whole).substr(tilde + 1), isTitleTrimDelim));
    }
  }
  return std::min(start + run.taken, res);
}

int TagBuilder::boxTitle(Release& r, int start, int count) const {
  const TagList& tags = r.tags_;
  const int e = start + count;
  if (e == size(r) || e <= 0 || r.Disc.empty()) return e;
  if (!tags[e].Is(TT::Cut, TT::Edition)) return e;
  int the = -1;
  for (int pos = e - 2; pos > start && pos >= e - 8 && pos >= 0; --pos) {
    if (MustNormalize(tags[pos].Text()) == "the") {
      the = pos;
      break;
    }
  }
  if (the == -1) return e;
  const std::string lead = title(tags, the, e, {TT::Text}).text;
  const Span tail = title(tags, e, size(r), {TT::Text, TT::Cut, TT::Edition});
  if (HasSuffix(r.Title, lead)) r.Title.resize(r.Title.size() - lead.size());
  r.Title = str(TrimRightBy(r.Title, isTitleTrimDelim));
  r.Subtitle = lead + " " + str(TrimRightBy(tail.text, isBreakDelim));
  return e + tail.taken;
}

int TagBuilder::episodeTitles(Release& r) const {
  const int j = movieTitles(r);
  const TagList& tags = r.tags_;
  const TT anchorType = r.Month != 0 && r.Day != 0 ? TT::Date : TT::Series;
  int anchor = -1;
  for (int k = std::max(j, 0); k < size(r); ++k) {
    if (tags[k].Is(anchorType)) {
      anchor = k;
      break;
    }
    if (tags[k].Is(TT::Text)) r.unused_.push_back(k);
  }
  if (anchor == -1) return size(r);
  int i = anchor + 1;
  while (i < size(r) &&
         tags[i].Is(TT::Delim, TT::Source, TT::Resolution, TT::Collection, TT::Date, TT::Series, TT::Version, TT::Disc,
                    TT::Other, TT::Cut, TT::Edition, TT::Language, TT::Container)) {
    ++i;
  }
  if (i == size(r) || !tags[i].Is(TT::Text)) return i;
  const Span episode = title(tags, i, size(r), {TT::Text});
  r.Subtitle = episode.text;
  return i + episode.taken;
}

int TagBuilder::appTitle(Release& r) const {
  int start = FirstOf(r.tags_, 0, size(r), TT::Text, TT::Date);
  if (start == -1) start = size(r);
  const Span run = title(r.tags_, start, size(r), {TT::Text, TT::Date});
  r.Title = run.text;
  return start + run.taken;
}

int TagBuilder::defaultTitle(Release& r) const {
  int start = FirstOf(r.tags_, 0, size(r), TT::Text);
  if (start == -1) start = size(r);
  const Span run = title(r.tags_, start, size(r), {TT::Text});
  r.Title = run.text;
  return start + run.taken;
}

std::pair<std::string, int> TagBuilder::mixTitle(Release& r, int i) const {
  const TagList& tags = r.tags_;
  int start = FirstOf(tags, i, r.end_, TT::Text);
  if (start == -1) start = std::min(std::max(i, r.end_), size(r));
  int stop = start;
  while (stop < r.end_ &&
         (tags[stop].Is(TT::Delim, TT::Text) || (tags[stop].Is(TT::Other) && tags[stop].Other() == "REMiX"))) {
    ++stop;
  }
  Span run = title(tags, start, stop, {TT::Text, TT::Other});
  return {std::move(run.text), start + run.taken};
}

// Music titles stop at the tags lexed from the end: a position there or past it has no date.
TagBuilder::DateCheck TagBuilder::checkDate(Release& r, int i) const {
  if (i >= r.end_) return {i, false, false};
  bool date = false;
  if (r.tags_[i].Is(TT::Date)) {
    ++i;
    date = true;
  }
  return {i, date, i != r.end_ && r.tags_[i].Is(TT::Delim)};
}

int TagBuilder::musicTitles(Release& r) const {
  auto [text, p] = mixTitle(r, 0);
  r.Title = std::move(text);
  std::string_view before, after;
  const std::string whole = r.Title;
  if (splitAt(whole, {" - ", "--", "~", "-"}, true, before, after)) {
    r.Artist = str(TrimRightBy(before, isTitleTrimDelim));
    r.Title = str(TrimLeftBy(after, isBreakDelim));
  }

  DateCheck check = checkDate(r, p);
  int i = check.pos;
  if (check.delim) {
    const std::string d = r.tags_[i].Value(1);
    if (r.Artist.empty() && HasSuffix(d, "(")) {
      auto [first, q] = mixTitle(r, i + 1);
      auto [second, q2] = mixTitle(r, q + 1);
      if (!first.empty() && !second.empty()) {
        r.Artist = r.Title;
        r.Title = "(" + first + ") " + second;
        check = checkDate(r, q2);
        i = check.pos;
        if (!check.delim) return i;
      }
    }
    if (r.Artist.empty() && (check.date || HasPrefix(d, ")"))) {
      auto [next, q] = mixTitle(r, i + 1);
      if (!next.empty()) {
        r.Artist = r.Title;
        r.Title = std::move(next);
        i = q;
      }
    }
    const bool opens = HasSuffix(d, "(") || d == "__" || d.find_first_of("-~") != std::string::npos;
    if (r.Subtitle.empty() && opens && i + 1 < r.end_ && r.tags_[i + 1].Is(TT::Text)) {
      auto [sub, q] = mixTitle(r, i + 1);
      r.Subtitle = std::move(sub);
      i = q;
    }
  }

  if (r.Subtitle.empty() && !r.Artist.empty()) {
    const std::string artist = r.Artist;
    if (splitAt(artist, {" - ", "--", "~"}, true, before, after)) {
      r.Subtitle = r.Title;
      r.Artist = str(TrimRightBy(before, isTitleTrimDelim));
      r.Title = str(TrimLeftBy(after, isBreakDelim));
    }
  }
  return i;
}

int TagBuilder::bookTitles(Release& r) const {
  const TagList& tags = r.tags_;
  int pos = 0;
  while (pos < size(r)) {
    const int j = FirstOf(tags, pos, size(r), TT::Text, TT::Platform, TT::Arch, TT::Other, TT::Region);
    if (j == -1) break;
    std::string segment;
    int step = 1;
    if (tags[j].Is(TT::Other) && tags[j].InfoType() != releasename::Type::Book) {
      step = 1;
    } else if (tags[j].Is(TT::Other) && tags[j].Other() == "Strategy.Guide") {
      segment = tags[j].TextReplace(".", " ", -1);
      step = 2;
    } else {
      Span run = title(tags, j, size(r), {TT::Text, TT::Platform, TT::Arch, TT::Region});
      segment = std::move(run.text);
      step = run.taken;
    }
    if (!r.Title.empty() && !segment.empty()) r.Title += ' ';
    r.Title += segment;
    pos = j + std::max(step, 1);
  }

  std::string_view before, after;
  std::string whole = r.Title;
  if (const std::size_t semi = whole.rfind(';'); semi != std::string::npos) {
    r.Title = str(TrimRightBy(std::string_view(whole).substr(0, semi), isTitleTrimDelim));
    r.Subtitle = str(TrimLeftBy(std::string_view(whole).substr(semi + 1), isTitleTrimDelim));
  }
  whole = r.Title;
  if (r.Artist.empty() && splitAt(whole, {" - ", "--", "~"}, false, before, after)) {
    r.Artist = str(TrimRightBy(before, isTitleTrimDelim));
    r.Title = str(TrimLeftBy(after, isBreakDelim));
  }
  whole = r.Title;
  if (r.Subtitle.empty() && splitAt(whole, {" - ", "--", "~"}, false, before, after)) {
    r.Title = str(TrimRightBy(before, isBreakDelim));
    r.Subtitle = str(TrimLeftBy(after, isTitleTrimDelim));
  }
  whole = r.Title;
  if (r.Artist.empty() && whole.find('-') != std::string::npos) {
    const std::size_t hyphen = whole.rfind('-');
    const std::string_view author = TrimRightBy(std::string_view(whole).substr(0, hyphen), isTitleTrimDelim);
    const std::string_view rest = TrimLeftBy(std::string_view(whole).substr(hyphen + 1), isBreakDelim);
    if (!internal::Search(*digsuf_, author) && !internal::Search(*digpre_, rest)) {
      r.Artist = str(author);
      r.Title = str(rest);
    }
  }
  return size(r);
}

void TagBuilder::unused(Release& r, int pos) const {
  for (int j = std::max(pos, 0); j < size(r); ++j) {
    if (r.tags_[j].Is(TT::Text)) r.unused_.push_back(j);
  }
  if (r.unused_.empty()) return;
  const int last = r.unused_.back();
  const std::string w = r.tags_[last].Text();
  if (r.Sum.empty() && internal::Search(*sum_, w) && w.find_first_of("0123456789") != std::string::npos) {
    r.Sum = w;
    r.unused_.pop_back();
    return;
  }
  if (r.Group.empty() && !internal::Search(*digits_, w)) {
    r.Group = w;
    r.unused_.pop_back();
    widenGroup(r, last);
  }
}

void TagBuilder::widenGroup(Release& r, int g) const {
  std::size_t keep = r.unused_.size();  // entries from here on are taken
  while (keep > 0 && r.unused_[keep - 1] == g - 2 && r.tags_[g - 1].Text() == " ") {
    --keep;
    g = r.unused_[keep];
  }
  if (keep == r.unused_.size()) return;
  std::string joined;
  for (std::size_t k = keep; k < r.unused_.size(); ++k) joined += r.tags_[r.unused_[k]].Text() + " ";
  joined += r.Group;
  if (!internal::FullMatch(internal::PlainWordRegexp(), joined)) return;
  r.Group = std::move(joined);
  r.unused_.resize(keep);
}

}  // namespace strev::releasename
