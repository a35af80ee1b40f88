// The small descriptive boxes of an MP4 or QuickTime file: brands, movie and media headers,
// handler names, user data and chapter lists, and the texts the report makes of their values.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"
#include "mediaanalyzer/internal/mp4.h"

namespace strev::mediaanalyzer {

// "Format profile" (from the major brand) and "Codec ID" (major brand with the compatible ones).
std::vector<Field> ParseFtyp(std::span<const uint8_t> payload);

struct MP4MovieHeader {
  uint32_t timescale = 0;
  uint64_t creation = 0;
  uint64_t modification = 0;
  double seconds = 0;
};
std::optional<MP4MovieHeader> ParseMvhdMeta(std::span<const uint8_t> payload);

struct MP4MediaHeader {
  uint64_t durationTicks = 0;
  uint32_t timescale = 0;
  std::string language;  // empty when a letter code lies outside 1–26
  double seconds = 0;
};
std::optional<MP4MediaHeader> ParseMdhdMeta(std::span<const uint8_t> payload);
std::string DecodeMP4Language(uint16_t packed);

// The handler name: a counted or NUL-terminated string from byte 24, trimmed.
std::string ParseHdlrName(std::span<const uint8_t> payload);

// Movie user data readers; each looks its path up anew in the "udta" payload.
std::vector<Field> ParseMP4UserMetadata(std::span<const uint8_t> udta);  // "Title", "Album", "Comment"
std::vector<JsonKV> ParseMP4UnknownUserMetadata(std::span<const uint8_t> udta);
std::string ParseMP4WritingApp(std::span<const uint8_t> udta);
std::string ParseMP4Description(std::span<const uint8_t> udta);
std::string ParseMP4TrackName(std::span<const uint8_t> udta);
std::vector<MP4Chapter> ParseMP4Chpl(std::span<const uint8_t> udta);
std::vector<MP4Chapter> ParseMP4ChplPayload(std::span<const uint8_t> payload);

// "2023-05-01 12:30:00 UTC" for seconds since 1904; empty for 0 and for times before 1970.
std::string FormatMP4UTCTime(uint64_t seconds1904);
std::string FormatMP4ChapterTimeText(int64_t ms);  // hh:mm:ss.mmm
std::string FormatMP4ChapterTimeKey(int64_t ms);   // hh_mm_ss_mmm
std::string Fmt2(int64_t n);
std::string Fmt3(int64_t n);

// Where the top-level boxes lie: bytes before the first media data box, in media data boxes,
// and after the first one.
struct MP4Layout {
  int64_t header = 0;
  int64_t data = 0;
  int64_t footer = 0;
  int64_t mdatCount = 0;
  bool moovFirst = false;
};
// Nothing when no "mdat" box was found; a read error other than end of file is returned.
Result<std::optional<MP4Layout>> MP4TopLevelSizes(MatroskaSource& reader, int64_t size);

}  // namespace strev::mediaanalyzer
