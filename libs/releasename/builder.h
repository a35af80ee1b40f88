// The tag builder: turns the token list of one name into a release record. Building runs
// seven stages in a fixed order: init (re-reads the lexers' guesses in context and demotes
// tags that are words of the title), collect (fills the fields), inspect (decides the kind of
// release), specialDate (a month name before a magazine's year), unset (takes back tags
// foreign to that kind), titles (title, subtitle, alternative title, artist) and unused
// (leftover words become the checksum or the group).
//
// A builder is immutable once made; one builder serves any number of threads at once, each
// build writing only its own release.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "releasename/internal/regex.h"
#include "releasename/parser.h"
#include "releasename/release.h"
#include "releasename/taginfo/taginfo.h"

namespace strev::releasename {

class TagBuilder final : public Builder {
 public:
  // A builder without a table and without find functions.
  TagBuilder();
  // A copy bound to `infos`, with the container and audio find functions over it.
  std::shared_ptr<const TagBuilder> Init(taginfo::Dictionary infos) const;

  Release Build(TagList tags, int end) const override;

 private:
  // Stages.
  void init(Release& r) const;
  void collect(Release& r) const;
  releasename::Type inspect(Release& r, bool retry) const;
  void specialDate(Release& r) const;
  void unset(Release& r) const;
  int titles(Release& r) const;
  void unused(Release& r, int pos) const;

  // Initial fixes.
  void fixFirstDate(Release& r) const;
  void fixFirst(Release& r) const;
  void fixSpecial(Release& r, int p, bool seriesSeen) const;
  void fixBad(Release& r, int a, int b) const;
  void fixNoText(Release& r, int k) const;
  void fixSourceWeb(Release& r) const;
  void fixIsolated(Release& r) const;
  void fixMusic(Release& r) const;

  // Title text.
  struct Span {
    int taken = 0;
    std::string text;
  };
  Span title(const TagList& tags, int from, int to, std::initializer_list<TagType> words) const;
  std::string delim(std::string_view text, const TagList& tags, int from, int to, int i,
                    std::initializer_list<TagType> words) const;

  // Title strategies.
  int movieTitles(Release& r) const;
  int boxTitle(Release& r, int start, int count) const;
  int episodeTitles(Release& r) const;
  int appTitle(Release& r) const;
  int defaultTitle(Release& r) const;
  int musicTitles(Release& r) const;
  int bookTitles(Release& r) const;
  std::pair<std::string, int> mixTitle(Release& r, int i) const;
  struct DateCheck {
    int pos;
    bool date;
    bool delim;
  };
  DateCheck checkDate(Release& r, int i) const;
  void widenGroup(Release& r, int g) const;

  internal::Regex missing_, bad_, fix_, spaces_, ellips_, plus_, sum_, digits_, digpre_, digsuf_;
  std::shared_ptr<const taginfo::Dictionary> infos_;
  FindFunc containerf_;
  FindFunc audiof_;
};

// The builder every parser derives its own from.
TagBuilder NewTagBuilder();

}  // namespace strev::releasename
