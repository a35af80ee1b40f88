#include "releasename/type.h"

#include <array>

namespace strev::releasename {

namespace {

constexpr std::array<std::string_view, 29> kTagTypeNames = {
    "Whitespace", "Delim", "Text",   "Platform",  "Arch",     "Source", "Resolution", "Collection", "Date", "Series",
    "Version",    "Disc",  "Codec",  "HDR",       "BitDepth", "Audio",  "Channels",   "Other",      "Cut",  "Edition",
    "Language",   "Size",  "Region", "Container", "Genre",    "ID",     "Group",      "Meta",       "Ext",
};

constexpr std::array<std::string_view, kTypeCount> kTypeNames = {
    "", "app", "audiobook", "book", "comic", "education", "episode", "game", "magazine", "movie", "music", "series",
};

}  // namespace

std::string String(TagType type) {
  const int value = static_cast<int>(type);
  if (value < 0 || value >= static_cast<int>(kTagTypeNames.size())) return "TagType(" + std::to_string(value) + ")";
  return std::string(kTagTypeNames[value]);
}

std::string_view String(Type type) {
  const int value = static_cast<int>(type);
  if (value < 0 || value >= kTypeCount) return {};
  return kTypeNames[value];
}

}  // namespace strev::releasename
