// The release record: what a release name says, field by field, as the tag builder fills it.
#pragma once

#include <fmt/format.h>

#include <memory>
#include <string>
#include <vector>

#include "releasename/tag.h"
#include "releasename/type.h"

namespace strev::releasename {

class TagBuilder;
class TagParser;

struct Release {
  releasename::Type Type = releasename::Type::Unknown;
  std::string Artist;
  std::string Title;
  std::string Subtitle;
  std::string Alt;
  std::string Platform;
  std::string Arch;
  std::string Source;
  std::string Resolution;
  std::string Collection;
  int Year = 0;
  int Month = 0;
  int Day = 0;
  int Series = 0;
  int Episode = 0;
  std::string Version;
  std::string Disc;
  std::vector<std::string> Codec;
  std::vector<std::string> HDR;
  std::string BitDepth;
  std::vector<std::string> Audio;
  std::string Channels;
  std::vector<std::string> Other;
  std::vector<std::string> Cut;
  std::vector<std::string> Edition;
  std::vector<std::string> Language;
  std::string Size;
  std::string Region;
  std::string Container;
  std::string Genre;
  std::string ID;
  std::string Group;
  // "key:value" of the meta tags that did not fill Site, Sum, Pass or Req.
  std::vector<std::string> Meta;
  std::string Site;
  std::string Sum;
  std::string Pass;
  bool Req = false;
  std::string Ext;

  // The name as it was parsed: the written text of every tag, in order.
  std::string String() const;
  // 'e', 'o', 's': every tag formatted with the verb, concatenated; 'q': String() quoted.
  std::string Format(char verb) const;

  // The tags the record was built from (start side, then end side), as the builder left them.
  const TagList& Tags() const { return tags_; }
  // The number of tags lexed from the front of the name.
  int End() const { return end_; }
  // Positions of date tags (the date kept first, then the demoted ones).
  const std::vector<int>& Dates() const { return dates_; }
  // Positions of text tags that no title took.
  const std::vector<int>& Unused() const { return unused_; }

 private:
  friend class TagBuilder;
  friend class TagParser;
  TagList tags_;
  std::vector<int> dates_;
  std::vector<int> unused_;
  int end_ = 0;
  // Keeps the parser, whose tables the tags' find functions belong to, alive.
  std::shared_ptr<const void> owner_;
};

}  // namespace strev::releasename

template <>
struct fmt::formatter<strev::releasename::Release> {
  char verb = 's';
  constexpr auto parse(fmt::format_parse_context& ctx) {
    auto it = ctx.begin();
    if (it != ctx.end() && *it != '}') verb = *it++;
    return it;
  }
  auto format(const strev::releasename::Release& release, fmt::format_context& ctx) const {
    std::string text = release.Format(verb);
    return std::copy(text.begin(), text.end(), ctx.out());
  }
};
