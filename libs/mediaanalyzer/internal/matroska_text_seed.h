// The canonical seed of a Matroska subtitle track, and the merge of tag-derived members into a
// stream's "extra" object.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mediaanalyzer/internal/fields.h"

namespace strev::mediaanalyzer {

struct MatroskaTextSeedInput {
  std::string format;
  std::string codecID;
  uint64_t trackNumber = 0;
  uint64_t trackUID = 0;
  uint64_t compressionAlgorithm = 0;
  bool compressed = false;  // the track has a compression ContentEncoding
  bool isDefault = false;
  std::string title;
  std::string language;
  std::string languageTag;
  bool forced = false;
  std::vector<std::string> serviceKinds;
};

std::vector<FieldEntry> MatroskaTextCanonicalSeed(const MatroskaTextSeedInput& in);

// Joins tag members into the stream's "extra" object: a key already there with a different
// text gets " / " and the new text; a new key is appended. Without an "extra" object the
// members are appended as they are; a non-object "extra" is left alone.
void MergeMatroskaDynamicCanonicalExtras(Stream* stream, const std::vector<StructuredMember>& members);

}  // namespace strev::mediaanalyzer
