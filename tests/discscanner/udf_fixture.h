// The standard disc tree of the UDF and file-system tests, and small helpers over images.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "discscanner/udf_image.h"

namespace strev::discscanner::testing {

// Writes the children of `node` into the existing folder `dir`, leaving out deleted entries.
void WriteTree(const std::string& dir, const UdfNode& node);

// Deterministic bytes of the given size, distinct per seed.
std::string Pattern(size_t size, uint8_t seed);

// A Blu-ray-like tree: BDMV with index, PLAYLIST, CLIPINF (an embedded file), STREAM (a file of
// several extents), an embedded CERTIFICATE directory, a Latin-1 and a 16-bit name, a deleted
// entry.
UdfNode StandardTree();

// The byte offset of the identifier named `name` in the identifiers at `dir_offset` (as the
// writer laid them out), or 0.
size_t FindIdentifier(const std::vector<uint8_t>& image, size_t dir_offset, const std::string& raw_name);

void Store16(std::vector<uint8_t>& b, size_t at, uint16_t v);
void Store32(std::vector<uint8_t>& b, size_t at, uint32_t v);
void Store64(std::vector<uint8_t>& b, size_t at, uint64_t v);

}  // namespace strev::discscanner::testing
