// The canonical seeds of Matroska audio tracks: the ordered facts an audio stream starts with,
// one builder per codec family, all fed one record of the track entry's facts. Every seed
// writes the common audio fields (ID, muxing mode, codec ID, unique ID, duration, bit rate,
// channels, sampling rate, delays, library, title, language, service kind, default, forced) the
// same way; each builder adds its own and leaves out what its input lacks.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "mediaanalyzer/internal/fields.h"
#include "mediaanalyzer/internal/flac_metadata.h"
#include "mediaanalyzer/internal/matroska_codec_private.h"

namespace strev::mediaanalyzer {

class CanonicalStreamBuilder;

// What the track entry knows of an audio track. One record serves every builder; each reads
// the members its codec needs and ignores the others.
struct MatroskaAudioSeedInput {
  std::string format;  // the mapped format ("AC-3", "Audio" ...), read by the builders that print it
  std::string codecID;
  std::string codecName;
  std::string title;
  std::string language;     // the normalised code, stored as the value
  std::string languageTag;  // the raw language the display name is made from
  uint64_t trackNumber = 0;
  uint64_t trackUID = 0;
  uint64_t compression = 0;  // ContentCompAlgo; 3 is header stripping
  uint64_t channels = 0;
  bool channelsDeclared = false;  // the track itself stated the channel count
  double samplingRate = 0;        // the output sampling frequency when there is one
  double coreSamplingRate = 0;    // the SamplingFrequency element
  uint64_t bitDepth = 0;
  uint64_t bitRate = 0;
  uint64_t defaultDuration = 0;  // nanoseconds per frame
  double duration = 0;           // seconds
  double displayDuration = 0;    // MPEG audio: the duration whose display text is shown
  int durationPrecision = 0;
  bool isDefault = false;
  bool forced = false;
  std::vector<std::string> serviceKinds;
  // AAC
  std::string profile, sbr, ps;
  // FLAC
  bool zeroChannelMask = false;
  FLACStreamInfo flac;
  std::string flacVendor;
  // Vorbis
  MatroskaVorbisPrivate vorbis;
};

std::vector<FieldEntry> MatroskaAACCanonicalSeed(const MatroskaAudioSeedInput& in);
std::vector<FieldEntry> MatroskaPCMCanonicalSeed(const MatroskaAudioSeedInput& in);
std::vector<FieldEntry> MatroskaFLACCanonicalSeed(const MatroskaAudioSeedInput& in);
std::vector<FieldEntry> MatroskaMPEGAudioCanonicalSeed(const MatroskaAudioSeedInput& in);
std::vector<FieldEntry> MatroskaOpusCanonicalSeed(const MatroskaAudioSeedInput& in);
std::vector<FieldEntry> MatroskaFallbackAudioCanonicalSeed(const MatroskaAudioSeedInput& in);
std::vector<FieldEntry> MatroskaAC3CanonicalSeed(const MatroskaAudioSeedInput& in);
std::vector<FieldEntry> MatroskaDTSCanonicalSeed(const MatroskaAudioSeedInput& in);
std::vector<FieldEntry> MatroskaTrueHDCanonicalSeed(const MatroskaAudioSeedInput& in);
std::vector<FieldEntry> MatroskaVorbisCanonicalSeed(const MatroskaAudioSeedInput& in);

// The shared pieces of the seeds, also used by the video and text seeds.
namespace matroska_seed {

// The rate with the fewest digits that read back as the same number ("48000", "22050.5").
std::string ShortestDecimal(double value);
// The channel layout and positions of the common table ("M"/"Front: C" ... 8 channels).
std::string_view CommonChannelLayout(uint64_t channels);
std::string_view CommonChannelPositions(uint64_t channels);

void FillTrackHead(CanonicalStreamBuilder& b, uint64_t trackNumber, uint64_t compression, std::string_view codecID);
void FillUniqueID(CanonicalStreamBuilder& b, uint64_t uid);
// "Duration" in milliseconds with 3 decimals (rounded to whole milliseconds) for a precision
// up to 3, else 9; the display is of `displaySeconds` (of `seconds` when 0).
void FillDuration(CanonicalStreamBuilder& b, double seconds, int precision, double displaySeconds = 0);
void FillConstantBitRate(CanonicalStreamBuilder& b, uint64_t bitRate);
void FillChannelCount(CanonicalStreamBuilder& b, uint64_t channels);
void FillSamplingRate(CanonicalStreamBuilder& b, double rate);
void FillAudioDelays(CanonicalStreamBuilder& b);
void FillLavcLibrary(CanonicalStreamBuilder& b, std::string_view codecName);
// Title, Language, ServiceKind, Default and Forced.
void FillTrackTrailer(CanonicalStreamBuilder& b, std::string_view title, std::string_view language,
                      std::string_view languageTag, const std::vector<std::string>& serviceKinds, bool isDefault,
                      bool forced);
std::string JoinServiceKinds(const std::vector<std::string>& kinds);
// The finished stream's seed (no skip flags).
std::vector<FieldEntry> SeedOf(CanonicalStreamBuilder& b);

}  // namespace matroska_seed

}  // namespace strev::mediaanalyzer
