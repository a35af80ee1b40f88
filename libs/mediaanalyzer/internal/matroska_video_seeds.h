// The canonical seeds of Matroska video tracks: one record describes the track as the track
// entry found it, and one of five builders (AVC, HEVC, VP8/VP9/AV1, VC-1, any other) turns it
// into the ordered facts the stream starts with. The steps the builders share are declared
// here too: the codec facts from the configuration records, and the geometry and timing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mediaanalyzer/internal/fields.h"
#include "mediaanalyzer/internal/h264.h"
#include "mediaanalyzer/internal/hevc.h"
#include "mediaanalyzer/internal/matroska_track_elements.h"
#include "mediaanalyzer/internal/vc1.h"

namespace strev::mediaanalyzer {

class CanonicalStreamBuilder;

struct MatroskaVideoCanonicalInput {
  std::string format;
  std::string codecID;
  std::string codecName;              // read only for "Lavc"
  std::vector<uint8_t> codecPrivate;  // VP8, VP9 and AV1 only
  std::string title;
  std::string language;     // normalised code
  std::string languageTag;  // as stored, for the display name
  uint64_t trackNumber = 0;
  uint64_t trackUID = 0;
  uint64_t compressionAlgorithm = 0;
  uint64_t defaultDuration = 0;  // nanoseconds
  uint64_t timestampScale = 0;   // 0 stands for 1,000,000
  double durationSeconds = 0;
  int durationPrecision = 0;
  uint64_t bitRate = 0;
  MatroskaVideoInfo video;
  VC1SequenceInfo vc1;
  H264SPSInfo sps;        // the configuration's SPS (AVC with the HRD facts cleared when discarded)
  H264SPSInfo configSPS;  // carried unchanged
  AVCConfigInfo avcConfig;
  HEVCConfigInfo hevcConfig;
  bool hrdDiscarded = false;  // AVC: the SPS stated a bit rate below 10,000 and it was dropped
  std::string hdrFormat;      // HEVC: the Dolby Vision text
  bool isDefault = false;
  bool forced = false;
  std::vector<std::string> serviceKinds;
};

std::vector<FieldEntry> MatroskaAVCCanonicalSeed(const MatroskaVideoCanonicalInput& in);
std::vector<FieldEntry> MatroskaHEVCCanonicalSeed(const MatroskaVideoCanonicalInput& in);
std::vector<FieldEntry> MatroskaStaticVideoCanonicalSeed(const MatroskaVideoCanonicalInput& in);
std::vector<FieldEntry> MatroskaProbedVideoCanonicalSeed(const MatroskaVideoCanonicalInput& in);
std::vector<FieldEntry> MatroskaVC1CanonicalSeed(const MatroskaVideoCanonicalInput& in);

// The "Format profile" of an AVC track: "Progressive High" for High with constraint_set4,
// followed by "@" and the level; for StereoMode 13 (both eyes in one block) "Stereo " and that
// text, " / " and that text again. Empty without a profile.
std::string MatroskaAVCProfileText(const MatroskaVideoCanonicalInput& in);

// Codec facts (each writes through the builder).
void ApplyMatroskaAVCCanonicalCodec(CanonicalStreamBuilder& b, const MatroskaVideoCanonicalInput& in);
void ApplyMatroskaHEVCCanonicalCodec(CanonicalStreamBuilder& b, const MatroskaVideoCanonicalInput& in);
void ApplyMatroskaVideoHRD(CanonicalStreamBuilder& b, const MatroskaVideoCanonicalInput& in);
void ApplyMatroskaStaticVideoCodecFacts(CanonicalStreamBuilder& b, const MatroskaVideoCanonicalInput& in);

// Geometry and timing.
struct MatroskaVideoDimensions {
  uint64_t width = 0, height = 0, storedWidth = 0, storedHeight = 0;
};
MatroskaVideoDimensions MatroskaCanonicalVideoDimensions(const MatroskaVideoCanonicalInput& in);
void ApplyMatroskaStaticVideoGeometry(CanonicalStreamBuilder& b, const MatroskaVideoCanonicalInput& in);
void ApplyMatroskaStaticVideoTiming(CanonicalStreamBuilder& b, const MatroskaVideoCanonicalInput& in);
void ApplyMatroskaStaticVideoBitRateDensity(CanonicalStreamBuilder& b, const MatroskaVideoCanonicalInput& in);

}  // namespace strev::mediaanalyzer
