// The playlist reader: one MPLS file read into its clips (one per play item and per extra
// angle, bound to the clip's information and stream file records), the streams it declares,
// its chapters, angle tables, sizes and bit rates, and whether it counts as valid.
//
// The disc scan makes one PlaylistFile per playlist file, calls Scan once the clip information
// is read, lets the stream file scan count bytes and packets into the clips and streams, then
// calls Initialize and finally UpdateGraphicsCaptions. One playlist's operations never run at
// the same time; different playlists run concurrently and only read the shared stream file and
// clip information records.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"
#include "discscanner/internal/bdrom/streamfile.h"
#include "discscanner/internal/bdrom/timeline.h"
#include "discscanner/internal/settings/settings.h"
#include "discscanner/internal/stream/stream.h"

namespace strev::discscanner::bdrom {

// One play item's clip, or one extra angle of it. Times in seconds.
struct StreamClip {
  settings::Settings Settings;
  int AngleIndex = 0;  // 0 for the play item's own clip
  std::string Name;    // the stream file name, "00001.M2TS"
  double TimeIn = 0;
  double TimeOut = 0;
  double RelativeTimeIn = 0;   // start inside the playlist
  double RelativeTimeOut = 0;
  double Length = 0;           // TimeOut - TimeIn
  double RelativeLength = 0;   // Length over the length of the clips before it; 0 for the first
  uint64_t FileSize = 0;
  uint64_t InterleavedFileSize = 0;
  uint64_t PayloadBytes = 0;
  uint64_t PacketCount = 0;
  double PacketSeconds = 0;
  std::vector<double> Chapters;  // raw times of the chapter marks on this clip
  std::shared_ptr<bdrom::StreamFile> StreamFile;          // may be absent
  std::shared_ptr<bdrom::StreamClipFile> StreamClipFile;

  // PacketCount × 192.
  uint64_t PacketSize() const;
  // PacketSize × 8 / PacketSeconds, halves to even; 0 without seconds.
  uint64_t PacketBitRate() const;
  // The interleaved file's name when SSIF is enabled and the stream file has one, else Name.
  std::string DisplayName() const;
};

std::shared_ptr<StreamClip> NewStreamClip(std::shared_ptr<StreamFile> stream_file,
                                          std::shared_ptr<StreamClipFile> clip_file, const settings::Settings& settings);

// A clip reference: clips with equal keys are one play item repeated.
struct clipRefKey {
  std::string name;
  double timeIn = 0;
  double timeOut = 0;
  int angle = 0;
  bool operator==(const clipRefKey&) const = default;
};
clipRefKey newClipRefKey(const StreamClip& clip);

struct PlaylistFile {
  bool CaptureTimeline = false;
  std::vector<TimelineItem> TimelineItems;
  uint64_t TimelineDuration45 = 0;
  std::optional<Error> TimelineErr;  // why timeline capture failed; never fails Scan
  fs::FileInfoPtr FileInfo;
  std::string Name;
  std::string FileType;
  bool IsInitialized = false;
  settings::Settings Settings;
  bool HasHiddenTracks = false;
  bool HasLoops = false;
  bool IsCustom = false;
  bool MVCBaseViewR = false;
  std::vector<double> Chapters;  // seconds from the start of the playlist
  StreamTable Streams;
  StreamTable PlaylistStreams;
  std::vector<std::shared_ptr<StreamClip>> StreamClips;
  std::vector<StreamTable> AngleStreams;
  std::vector<std::map<double, std::shared_ptr<StreamClip>>> AngleClips;
  int AngleCount = 0;
  std::vector<stream::Info> SortedStreams;
  std::vector<std::shared_ptr<stream::VideoStream>> VideoStreams;
  std::vector<std::shared_ptr<stream::AudioStream>> AudioStreams;
  std::vector<std::shared_ptr<stream::TextStream>> TextStreams;
  std::vector<std::shared_ptr<stream::GraphicsStream>> GraphicsStreams;

  // Reads the file; the tables map upper-case file names to the disc's records and are only
  // read. A failure leaves what was built so far, with IsInitialized false.
  Result<void> Scan(const StreamFileTable& stream_files, const StreamClipFileTable& clip_files);
  // Merges what the stream file scan found, rebuilds the stream lists and detects loops.
  void Initialize();
  bool IsValid() const;
  uint64_t FileSize() const;
  uint64_t MainAngleFileSize() const;
  uint64_t TotalSize() const;
  double TotalLength() const;
  uint64_t TotalBitRate() const;
  void UpdateGraphicsCaptions();

  void loadStreamClips();
  void updateVBRBitrates();
  // The clips in order, the first of each clip reference only.
  std::vector<std::shared_ptr<StreamClip>> uniqueClipRefs() const;
};

std::unique_ptr<PlaylistFile> NewPlaylistFile(fs::FileInfoPtr file, const settings::Settings& settings);

// Reads the STN stream entry at `position` and moves the position past it: the record, or
// null for a coding type that declares none.
Result<stream::Info> createPlaylistStream(std::span<const uint8_t> data, int64_t& position);

// Orders of a playlist's typed stream lists: negative when a goes first.
int compareVideoStreams(const stream::VideoStream& a, const stream::VideoStream& b);
int compareAudioStreams(const stream::AudioStream& a, const stream::AudioStream& b);
int compareGraphicsStreams(const stream::GraphicsStream& a, const stream::GraphicsStream& b);
int compareTextStreams(const stream::TextStream& a, const stream::TextStream& b);
int streamTypeSortIndex(stream::StreamType type);

}  // namespace strev::discscanner::bdrom
