// EBML, the element format of Matroska and WebM, read out of buffers already in memory: the
// variable-length IDs and sizes, the payload values, the element walk every Matroska reader
// repeats, and the detection of CRC-32 elements.
//
// Nothing here reports errors. An invalid ID or size ends the walk of that level, an element
// that runs past its buffer is shortened to the buffer's end (and ends the walk), and a
// payload of an impossible length is simply not a value.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace strev::mediaanalyzer {

using EbmlBytes = std::span<const uint8_t>;

// The size of an element whose size field has every value bit set: no size given.
inline constexpr uint64_t kEbmlUnknownSize = UINT64_MAX;

// The length of the variable-length integer that starts with this byte (1 to 8), 0 for 0x00.
int EbmlVintLength(uint8_t first);

struct EbmlVint {
  uint64_t value = 0;
  int length = 0;
  bool ok = false;
};

// An element ID with its marker bits kept (the Segment ID is 0x18538067).
EbmlVint ReadEbmlID(EbmlBytes buffer, size_t position);
// An element size without its marker bit; the reserved all-ones value gives kEbmlUnknownSize.
EbmlVint ReadEbmlSize(EbmlBytes buffer, size_t position);

// Big-endian payload values of 1 to 8 bytes (floats: 4 or 8 bytes); nothing for other lengths.
std::optional<uint64_t> ReadEbmlUnsigned(EbmlBytes payload);
std::optional<int64_t> ReadEbmlSigned(EbmlBytes payload);
std::optional<double> ReadEbmlFloat(EbmlBytes payload);

// The payload bytes as text, unchanged.
inline std::string EbmlText(EbmlBytes payload) { return std::string(payload.begin(), payload.end()); }

struct EbmlElement {
  uint64_t id = 0;
  EbmlBytes data;           // the payload, shortened to the buffer when the element is incomplete
  size_t headerOffset = 0;  // offset of the ID within the walked buffer
  size_t dataOffset = 0;    // offset of the payload within the walked buffer
  bool incomplete = false;  // unknown size, or a size larger than the bytes left
};

// Steps through the elements of one level of a buffer.
class EbmlWalker {
 public:
  explicit EbmlWalker(EbmlBytes buffer, size_t start = 0) : buffer_(buffer), position_(start) {}
  // The next element, or false when the level ends (end of buffer, invalid ID or size, or
  // after an incomplete element).
  bool Next(EbmlElement& element);

 private:
  EbmlBytes buffer_;
  size_t position_;
  bool done_ = false;
};

// Calls `visit(const EbmlElement&)` for every element of one level of the buffer.
template <typename Visit>
void WalkEbml(EbmlBytes buffer, Visit&& visit) {
  EbmlWalker walker(buffer);
  EbmlElement element;
  while (walker.Next(element)) visit(element);
}

// The label of the file's error detection: "Per level 1" to "Per level 3" for the values 1 to
// 3, the payload as text otherwise, empty for an empty payload.
std::string MatroskaErrorDetectionLabel(EbmlBytes payload);

// Whether the ID is one of the master elements the CRC-32 search descends into.
bool MatroskaIsMasterID(uint64_t id);

// Whether a CRC-32 element (0xBF) lies in the buffer's elements from `from` to `to`, searched
// through the known master elements at any depth. The search keeps its own stack, so deeply
// nested input costs heap, not call depth.
bool MatroskaScanForCRC(EbmlBytes buffer, size_t from, size_t to);
inline bool MatroskaHasCRC(EbmlBytes buffer) { return MatroskaScanForCRC(buffer, 0, buffer.size()); }

}  // namespace strev::mediaanalyzer
