// The canonical field seeds of MP4 video and audio sample entries: the ordered entries that bind
// each fact of an entry to its structured key, text label and display value.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "mediaanalyzer/internal/fields.h"
#include "mediaanalyzer/internal/flac_metadata.h"
#include "mediaanalyzer/internal/h264.h"
#include "mediaanalyzer/internal/hevc.h"
#include "mediaanalyzer/internal/mp4.h"

namespace strev::mediaanalyzer {

class CanonicalStreamBuilder;

// The value of the first field of the label; empty when there is none.
std::string MP4LookupField(const std::vector<Field>& fields, std::string_view label);
inline std::string MP4FirstNonEmpty(std::string_view a, std::string_view b) {
  return std::string(a.empty() ? b : a);
}
inline std::string MP4YesNo(bool flag) { return flag ? "Yes" : "No"; }

// The summary of one visual sample entry.
struct MP4VisualSample {
  std::string sampleEntryType;
  uint64_t width = 0;
  uint64_t height = 0;
  bool hasAVCConfig = false;
  AVCConfigInfo avcConfig;
  bool isHEVC = false;
  HEVCConfigInfo hevcConfig;
  H264SPSInfo sps;
  std::string x265Library;
  std::string x265Settings;
};

// Every field with a value that maps to no structured key of the kind, as a text-only line.
void AppendMP4TextOnlyFields(CanonicalStreamBuilder* builder, std::string_view kind, const std::vector<Field>& fields);

// The "Video" stream's seed of a visual entry. The bit-rate facts of the SPS may replace those
// already in `facts`.
std::vector<FieldEntry> CanonicalMP4VisualSampleSeed(const std::vector<Field>& fields, MP4StructuredFacts& facts,
                                                     const MP4VisualSample& visual);

// The "Audio" stream's seed of an audio entry. `rate16` is the 16.16 sample rate; `streamInfo`
// is the FLAC STREAMINFO of a "dfLa" box, or null.
std::vector<FieldEntry> CanonicalMP4AudioSampleSeed(const std::vector<Field>& fields, const MP4StructuredFacts& facts,
                                                    std::string_view type, std::string_view codecID,
                                                    uint64_t channels, std::string_view esdsBitRate, uint64_t rate16,
                                                    const FLACStreamInfo* streamInfo, std::string_view vendor);

}  // namespace strev::mediaanalyzer
