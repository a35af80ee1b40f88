// The inside of the TrackEntry parse, shared by its common, video and audio halves.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "mediaanalyzer/internal/ebml.h"
#include "mediaanalyzer/internal/fields.h"
#include "mediaanalyzer/internal/flac_metadata.h"
#include "mediaanalyzer/internal/hevc.h"
#include "mediaanalyzer/internal/matroska_codec_private.h"
#include "mediaanalyzer/internal/matroska_track_elements.h"
#include "mediaanalyzer/internal/matroska_tracks.h"
#include "mediaanalyzer/internal/vc1.h"

namespace strev::mediaanalyzer::matroska_track {

// The values of the TrackEntry's children; the last readable occurrence of each wins.
struct EntryValues {
  uint64_t trackType = 0, trackNumber = 0, trackUID = 0;
  std::string name, language, languageBCP47, codecID, codecName;
  bool hasLanguage = false, hasLanguageBCP47 = false;
  EbmlBytes codecPrivate;
  uint64_t codecDelay = 0, seekPreRoll = 0;
  uint64_t compressionAlgorithm = 0;
  std::vector<uint8_t> compressionSettings;
  bool hasCompression = false;
  std::optional<bool> flagDefault, flagForced;
  bool hearingImpaired = false, original = false, commentary = false;
  int64_t trackOffset = 0;
  uint64_t bitRate = 0;
  uint64_t defaultDuration = 0;
  MatroskaVideoInfo video;
  uint64_t channels = 0, bitDepth = 0;
  double samplingRate = 0, baseSamplingRate = 0;
  bool channelsKnown = false;
};

EntryValues ReadEntryValues(EbmlBytes entry);

// Everything the parse derives on the way to the stream.
struct TrackState {
  EntryValues v;
  EbmlBytes entry;
  int durationPrecision = 0;
  uint64_t timecodeScale = 0;
  double durationSeconds = 0;
  std::string kind, format, codecID;
  std::string rawLanguage, languageCode, displayLanguage;
  bool isDefault = true, isForced = false;
  std::vector<std::string> serviceKinds;
  std::vector<Field> fields;
  MatroskaDeferredFacts deferred;
  double trackDuration = 0;         // what the "Duration" fact states
  double roundedTrackDuration = 0;  // milliseconds precision for three decimals
  MatroskaTrackCarry carry;
  bool omitFLACLayout = false;

  // Video
  std::vector<Field> codecFields;  // the configuration's own fields, appended in their order
  H264SPSInfo sps;                 // as adjusted and kept
  H264SPSInfo parsedSPS;           // as parsed
  AVCConfigInfo avcConfig;
  HEVCConfigInfo hevcConfig;
  VC1SequenceInfo vc1;
  bool lowBitRate = false;
  std::string dolbyVisionText;
  uint64_t width = 0, height = 0, storedWidth = 0, storedHeight = 0;
  double frameRate = 0;
  int64_t frameCount = 0;

  // Audio
  uint64_t acmBitRate = 0;
  FLACStreamInfo flac;
  std::string flacEncoder;
  MatroskaVorbisPrivate vorbis;
  std::string aacProfile, sbr, ps;
  int aacObjectType = 0;
  int64_t aacCoreSamplingFrequency = 0;
};

void RefineVideo(TrackState& t);       // codec ID, format and codec facts from the private data
void MergeVideoColour(TrackState& t);  // the container's and the parameter sets' colour
void AppendVideoText(TrackState& t);
void SetVideoDeferredFacts(TrackState& t);
std::vector<FieldEntry> VideoSeed(const TrackState& t);
void AdjustVideoSeedAfterBuild(const TrackState& t, Stream& stream);

void RefineAudio(TrackState& t);
void AppendAudioCodecText(TrackState& t);  // commercial names and AAC texts
void AppendAudioText(TrackState& t);
void SetAudioDepthAndPCMFacts(TrackState& t);
void SetOpusLayoutFacts(TrackState& t);
void SetAACFacts(TrackState& t);
void SetFLACAndVorbisFacts(TrackState& t);
std::vector<FieldEntry> AudioSeed(const TrackState& t);

bool TextContains(std::string_view text, std::string_view part);
std::string Decimal(uint64_t n);

}  // namespace strev::mediaanalyzer::matroska_track
