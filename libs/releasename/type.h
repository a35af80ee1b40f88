// The two enumerations of the release-name parser: the type of one tag of a name (`TagType`)
// and the kind of release a whole name describes (`Type`).
#pragma once

#include <string>
#include <string_view>

namespace strev::releasename {

enum class TagType : int {
  Whitespace = 0,
  Delim,
  Text,
  Platform,
  Arch,
  Source,
  Resolution,
  Collection,
  Date,
  Series,
  Version,
  Disc,
  Codec,
  HDR,
  BitDepth,
  Audio,
  Channels,
  Other,
  Cut,
  Edition,
  Language,
  Size,
  Region,
  Container,
  Genre,
  ID,
  Group,
  Meta,
  Ext,
};

// The type's name ("Whitespace", "BitDepth" ...); "TagType(<n>)" for a value outside the
// enumeration. The tag table keys a type by this name in lower case.
std::string String(TagType type);

enum class Type : int {
  Unknown = 0,
  App,
  Audiobook,
  Book,
  Comic,
  Education,
  Episode,
  Game,
  Magazine,
  Movie,
  Music,
  Series,
};

inline constexpr int kTypeCount = 12;

// The release-type word ("app", "movie" ...); empty for Unknown and for values outside the
// enumeration. The same words name release types in the tag table.
std::string_view String(Type type);

}  // namespace strev::releasename
