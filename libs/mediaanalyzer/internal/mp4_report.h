// The MPEG-4 / QuickTime branch of the analysis driver: the reader's result turned into the
// General stream's facts and one report stream per track.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "mediaanalyzer/internal/field_stream_builder.h"
#include "mediaanalyzer/internal/mp4.h"
#include "mediaanalyzer/internal/stream_stats.h"
#include "mediaanalyzer/internal/x264.h"

namespace strev::mediaanalyzer {

struct MP4BranchResult {
  std::vector<Stream> streams;
  ContainerInfo container;
};

// Nothing added when the file has no usable movie; a read error other than end of file is
// returned, so a failing disk never yields a report that looks complete.
Result<MP4BranchResult> AssembleMP4Report(MatroskaSource& file, int64_t fileSize, Stream& general);

// Appends an object node's members after those of the object at `target` (or makes it the
// target's node); returns a copy of the node. Nothing for a missing target or a non-object node.
StructuredNode MergeStructuredExtraNode(std::optional<StructuredNode>* target, const StructuredNode& node);

// What the per-track steps share across tracks.
struct MP4BranchState {
  int64_t fileSize = 0;
  double overallDuration = 0;
  std::string writingApplication;  // the General "Writing application", or empty
  X264Info x264;                   // the x264 texts found in the file's head or tail
  bool libraryDone = false;        // the first AVC video track took the writing library
  bool x264Done = false;           // the first AVC video track had the nominal-rate check
};

// One track under way: its builder, facts and derived timing.
struct MP4TrackRun {
  const MP4Track* track = nullptr;
  CanonicalStreamBuilder builder;
  MP4StructuredFacts facts;
  std::vector<Field> lookup;  // the track's text fields, "Format" reading as the track's format
  double d = 0;               // selected duration, seconds
  double s = 0;               // source duration, seconds
  double u = 0;               // bit-rate basis, bits per second
  std::optional<StructuredNode> extra;
  std::string lib;  // the writing library and settings for the AVC steps
  std::string set;
};

MP4TrackRun StartMP4Track(const MP4Track& track, const MP4BranchState& state);
bool MP4ShouldExposeMediaHeaderDuration(const MP4Track& track, std::string_view writingApplication);
void MP4TrackIdentity(MP4TrackRun& run);
void MP4TextCodecIdentity(MP4TrackRun& run);
void MP4VideoRotation(MP4TrackRun& run);
void MP4TrackDates(MP4TrackRun& run);
void MP4StructuredLanguage(MP4TrackRun& run);
void MP4DurationAndBitRate(MP4TrackRun& run);
void MP4StreamSize(MP4TrackRun& run, const MP4BranchState& state);
void MP4AlternateGroupAndDefault(MP4TrackRun& run);
void MP4SourceDelay(MP4TrackRun& run);
void MP4TimingExtras(MP4TrackRun& run, const MP4BranchState& state);
// Video frame rate, mode, bit rate and frame count; the first video track's count also goes to
// `generalFrameCount` when that is still empty.
void MP4VideoFrameFacts(MP4TrackRun& run, std::string* generalFrameCount);
void MP4TextFrameFacts(MP4TrackRun& run);
void MP4PictureFacts(MP4TrackRun& run);
// Facts of the first AC-3 sample, read directly (at most 65,536 bytes).
Result<void> MP4AC3FirstSample(MP4TrackRun& run, MatroskaSource& file, int64_t fileSize);
Result<void> MP4AC3ProbeStep(MP4TrackRun& run, MatroskaSource& file);
Result<void> MP4HEVCProbeStep(MP4TrackRun& run, MatroskaSource& file);
// Time code and GOP of an AVC video track; chooses the library and settings of the later steps.
Result<void> MP4AVCProbeStep(MP4TrackRun& run, MatroskaSource& file, const MP4BranchState& state);
void MP4WritingLibrary(MP4TrackRun& run, MP4BranchState& state);
void MP4X264NominalBitRate(MP4TrackRun& run, MP4BranchState& state);
void MP4OpusFirstFrame(MP4TrackRun& run);
void MP4AudioFinishing(MP4TrackRun& run);
// Applies the facts and the extra node and takes the stream.
Stream FinishMP4Track(MP4TrackRun& run);

// The Menu stream of the movie's chapter list.
Stream BuildMP4MovieChapterMenu(const std::vector<MP4Chapter>& chapters);

}  // namespace strev::mediaanalyzer
