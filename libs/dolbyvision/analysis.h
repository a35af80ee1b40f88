// The Analysis envelope: the self-contained result of one Dolby Vision extraction, and the
// gate every caller passes before trusting one (`preflight`), whether it was just extracted
// or read back from storage.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "dolbyvision/rpu.h"
#include "hevc/picture.h"

namespace strev::dolbyvision {

using StreamKey = hevc::StreamKey;
using Timestamp = hevc::Timestamp;
using Picture = hevc::Picture;

// How Pictures relate to Records.
inline constexpr std::string_view kPresentationFrames = "presentation_frames";  // one stream
inline constexpr std::string_view kPlaylistFrames = "playlist_frames";          // a Blu-ray playlist
inline constexpr std::string_view kRPUSequence = "rpu_sequence";                // records alone

inline constexpr int64_t kDefaultMaxRecords = 2'000'000;
inline constexpr int64_t kDefaultMaxAnalysisBytes = 536'870'912;

struct Analysis {
  int SchemaVersion = 0;  // 1, or 2 exactly for "playlist_frames"
  std::string Timeline;
  bool Complete = false;
  uint64_t TrackID = 0;          // 0 for playlists and RPU sequences
  std::vector<RPU> Records;      // in the order pictures reference them
  std::vector<Picture> Pictures;  // in presentation order; empty for "rpu_sequence"
  uint64_t ObservedRPUs = 0;
  uint64_t SuppressedRPUs = 0;  // ObservedRPUs minus the records

  // Checks the envelope, every record and how pictures bind to records, and returns the
  // estimate of the memory the analysis holds. maxRecords 0 means 2,000,000 and maxBytes 0
  // means 512 MiB; a negative limit is ErrInvalidOptions. Changes nothing.
  Result<int64_t> preflight(int64_t maxRecords, int64_t maxBytes) const;
  // A deep copy after preflight with the same limits.
  Result<Analysis> Clone(int64_t maxRecords, int64_t maxBytes) const;
};

// A record is consistent: the parser's rules, restated on the parsed values.
bool validateRecord(const RPU& rpu);
// A block's level, declared length and values are consistent.
bool validBlock(uint8_t level, uint16_t length, std::span<const int64_t> values);

// The envelope of an analysis whose records are held elsewhere (an extraction's shared
// payloads): preflight over it is preflight of the analysis it describes.
struct analysisView {
  int SchemaVersion = 0;
  std::string_view Timeline;
  bool Complete = false;
  uint64_t TrackID = 0;
  size_t records = 0;
  std::function<const RPU&(size_t)> record;
  std::span<const Picture> Pictures;
  uint64_t ObservedRPUs = 0;
  uint64_t SuppressedRPUs = 0;
};
Result<int64_t> preflightView(const analysisView& view, int64_t maxRecords, int64_t maxBytes);

}  // namespace strev::dolbyvision
