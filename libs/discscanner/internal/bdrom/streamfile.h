// The records of a disc's clip information, stream (M2TS) and interleaved (SSIF) files, made
// by the disc scan when it opens the disc and keyed everywhere by their Name, the file name in
// upper case.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/error.h"
#include "discscanner/internal/fs/fs.h"
#include "discscanner/internal/stream/stream.h"
#include "discscanner/pkg/disctally/video/video.h"

namespace strev::discscanner::bdrom {

struct PlaylistFile;

// Streams by PID.
using StreamTable = std::map<uint16_t, stream::Info>;

// One clip information (CLPI) file.
struct StreamClipFile {
  bool CaptureTimeline = false;  // also collect the timeline facts when scanning
  std::vector<disctally::video::STCSequence> STCSequences;
  // Why the timeline facts of this clip are unusable; only with timeline capture.
  std::optional<Error> SequenceErr;
  fs::FileInfoPtr FileInfo;
  std::string Name;
  std::string FileType;  // the first 8 bytes, "HDMV0200"
  bool IsValid = false;
  StreamTable Streams;
  std::vector<uint16_t> StreamOrder;  // PIDs in the order first declared

  // Reads the file and fills FileType, Streams, StreamOrder and, with CaptureTimeline, the
  // STC sequences and SequenceErr. Timeline problems never fail the scan.
  Result<void> Scan();
};

// One interleaved (SSIF) file.
struct InterleavedFile {
  fs::FileInfoPtr FileInfo;
  std::string Name;
  int64_t Size = 0;  // the length read when the disc was opened
};

// One closed diagnostics window of a video stream.
struct StreamDiagnostics {
  uint64_t Bytes = 0;
  uint64_t Packets = 0;
  double Marker = 0;    // seconds: the timestamp that closed the window
  double Interval = 0;  // seconds since the stream's previous timestamp
  std::string Tag;      // picture type: "I", "P", "B", "BI" or empty
};

// One stream (M2TS) file.
struct StreamFile {
  disctally::video::Factory VideoConsumer;  // empty: no video hook
  std::vector<disctally::video::StreamResult> Collection;
  int PacketSize = 0;  // 188 or 192 once settled
  fs::FileInfoPtr FileInfo;
  std::string Name;
  int64_t Size = 0;      // bytes of the source scanned
  double Length = 0;     // seconds between the smallest and largest video timestamp
  std::shared_ptr<bdrom::InterleavedFile> InterleavedFile;
  StreamTable Streams;
  std::vector<uint16_t> StreamOrder;
  std::map<uint16_t, std::vector<bdrom::StreamDiagnostics>> StreamDiagnostics;

  // Reads the file (or its interleaved twin when the first playlist enables SSIF) once from
  // start to end: packet size, stream order, length, the byte, packet, second and bit-rate
  // figures of the file's streams and of the clips and streams of `playlists` (the playlists
  // that play the file), diagnostics windows, the codec probes, and the video hook when
  // VideoConsumer is set. `progress` gets the byte count of every run of whole packets
  // handled. With `shared_updates`, every write into the playlists' clip and stream records
  // happens under that lock, so several files of one playlist may be scanned at once.
  //
  // A read error after the first packets ends the reading but not the scan: the partial
  // figures are finalised and the error is returned. Cancellation returns the context's
  // error without finalising.
  Result<void> ScanWithProgress(const Context& ctx, std::span<PlaylistFile* const> playlists, bool probe_all,
                                const std::function<void(uint64_t)>& progress, std::mutex* shared_updates = nullptr);
};

std::shared_ptr<StreamClipFile> NewStreamClipFile(fs::FileInfoPtr file);
std::shared_ptr<StreamFile> NewStreamFile(fs::FileInfoPtr file);
std::shared_ptr<InterleavedFile> NewInterleavedFile(fs::FileInfoPtr file);

// The disc's tables from upper-case file name to record.
using StreamFileTable = std::map<std::string, std::shared_ptr<StreamFile>>;
using StreamClipFileTable = std::map<std::string, std::shared_ptr<StreamClipFile>>;

// The file's path from its BDMV directory on, "/"-separated: the last directory component
// equal to "BDMV" (ignoring case) starts it. Without a file, `prefix` alone; without such a
// component, `prefix` followed by the file's name.
std::string containerPath(const fs::FileInfoPtr& file, std::string_view prefix);

// Where the packets of a stream file are read: the M2TS file ("m2ts"), or with `use_ssif` and a
// bound interleaved file that file ("ssif"). LogicalClip is the stream file's Name.
disctally::video::Source streamSource(const StreamFile& file, bool use_ssif);

}  // namespace strev::discscanner::bdrom
