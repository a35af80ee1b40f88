// The release-name parser: cuts a directory or file name into typed tags and builds the
// release record from them.
//
// A parser is built once from a tag table and an ordered list of lexers and is only read
// afterwards: any number of threads may call Parse and ParseRelease on one parser at once,
// without locks. Parsing never fails; a name that says nothing gives empty or zero fields.
#pragma once

#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "releasename/lexer.h"
#include "releasename/release.h"
#include "releasename/taginfo/taginfo.h"

namespace strev::releasename {

// Turns the token list of one name into a release.
class Builder {
 public:
  virtual ~Builder() = default;
  // `end` is the number of tags lexed from the front of the name. The list becomes the
  // release's.
  virtual Release Build(TagList tags, int end) const = 0;
};

class Parser {
 public:
  virtual ~Parser() = default;
  // The tags of `src` in text order, and the number of them lexed from the front (the tags
  // from that position on were lexed from the end of the name). The tags refer to this
  // parser's table and stay usable while the parser lives.
  virtual std::pair<TagList, int> Parse(std::string_view src) const = 0;
  // Parse, then the builder. The release keeps the parser alive.
  virtual Release ParseRelease(std::string_view src) const = 0;
};

// A parser over `infos` with `lexers`, each initialised once in the given order.
std::shared_ptr<const Parser> NewTagParser(taginfo::Dictionary infos, std::vector<LexerPtr> lexers);

// A parser over the built-in table and the default lexers.
std::shared_ptr<const Parser> NewDefaultParser();

// The process-wide default parser's ParseRelease and Parse.
Release ParseString(std::string_view text);
std::pair<TagList, int> ParseTagsString(std::string_view text);

}  // namespace strev::releasename
