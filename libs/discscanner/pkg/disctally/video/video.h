// The video hook: how a disc scan hands the main-video payload of every scanned stream file to
// consumers.
//
// A caller supplies a Factory. For every stream file it scans, the scanner asks the Factory
// for one Consumer per selected video PID (in ascending PID order, before any packet of the
// file is read, each with its own deep copy of the StreamInfo), feeds it the elementary-stream
// payload with a record of every PES start, reports breaks as numbered discontinuities and
// ends with Finish. The caller gets one StreamResult per selected PID.
//
// What a consumer can rely on:
//  - A Factory result with neither consumer nor error declines the PID: nothing more happens.
//    An error fails the PID; a consumer returned together with it receives only Finish (not
//    CleanEOF, the Factory's error, SourcePacketCount 0).
//  - An accepted consumer receives Consume and Discontinuity calls in stream order and then,
//    exactly once and last, Finish, also when the scan fails or is cancelled.
//  - Chunk offsets are contiguous over the whole file, never reset (not at discontinuities);
//    Data is PES payload only. Every PES start is delivered once, in order, inside its chunk
//    (an empty chunk carries starts at its own offset); a start exactly at the end of a full
//    batch comes with the next chunk.
//  - Before a Discontinuity all buffered payload has been delivered; Segment counts up from 1.
//    After one with DataLoss, payload resumes at the next PES start.
//  - Data, Starts and each Header are valid only during the Consume call: copy what you keep.
//  - An error from Consume or Discontinuity stops the stream; Finish still comes with it.
//  - All calls for the streams of one stream file come from one task, one at a time, but
//    several files may be scanned at once: the Factory and anything consumers share must be
//    safe for concurrent use.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"

namespace strev::disctally::video {

// A mapping of video to packets that the hook and the timeline cannot follow; found by
// identity through any wrapping.
inline const Error ErrUnsupportedSourceMapping = Error::Sentinel("unsupported video source mapping");

// The MPEG-2 transport stream_type of a video stream. The hook treats 0x01, 0x02, 0x1B, 0x20
// (MVC dependent view), 0x24 and 0xEA as video.
using Codec = uint8_t;

// What a video mapping is for.
using Role = std::string;
inline const Role kRolePrimary = "primary";      // a primary video entry of the play item
inline const Role kRoleSecondary = "secondary";  // a secondary video entry
inline const Role kRoleUnknown = "unknown";      // any other entry, and occurrences without one

// The outcome of one selected stream.
using Status = std::string;
inline const Status kStatusComplete = "complete";      // all delivered cleanly and accepted
inline const Status kStatusIncomplete = "incomplete";  // input damaged, unfinished or cut short
inline const Status kStatusDeclined = "declined";      // the Factory returned neither consumer nor error
inline const Status kStatusFailed = "failed";          // the Factory, a call, Finish or the mapping failed
inline const Status kStatusCanceled = "canceled";      // the scan was cancelled or ran out of time

// The container file a stream is read from.
struct Source {
  std::string Path;         // from the BDMV directory on, "/"-separated: "BDMV/STREAM/00001.m2ts"
  std::string Kind;         // "m2ts" or "ssif"
  std::string LogicalClip;  // the stream file's name as playlists use it: "00001.M2TS"
};

// A video stream's place in a play item, from the play item's stream table.
struct Mapping {
  uint16_t PID = 0;
  video::Codec Codec = 0;  // coding type of the stream attributes
  video::Role Role;
  uint8_t EntryType = 0;  // 1 own clip, 2 sub-path sub-clip, 3 and 4 sub-path
  uint8_t Subpath = 0;
  uint8_t Subclip = 0;
  bool HasSubclip = false;
};

// One system-time-clock sequence of a clip. Times are 45 kHz ticks, packets 192-byte source
// packets.
struct STCSequence {
  int ATCIndex = 0;
  uint32_t ATCStartPacket = 0;
  uint8_t ID = 0;
  uint16_t PCRPID = 0;
  uint32_t StartPacket = 0;
  uint64_t EndPacket = 0;  // first packet after the sequence, when HasEndPacket
  bool HasEndPacket = false;
  uint32_t PresentationStart45 = 0;
  uint32_t PresentationEnd45 = 0;
};

// One place where a selected stream is used.
struct Occurrence {
  std::string Playlist;
  int Index = 0;  // play item
  int Angle = 0;
  uint8_t STCID = 0;
  video::Mapping Mapping;
  std::optional<STCSequence> STC;           // the sequence the play item refers to
  std::optional<Error> AssociationError;    // why this place cannot be tied to the packets
};

// A selected stream. Copies are deep: every holder has its own occurrences and sequences.
struct StreamInfo {
  video::Source Source;
  uint16_t PID = 0;
  video::Codec Codec = 0;
  std::vector<Occurrence> Occurrences;
};

// One PES packet start inside the delivered payload.
struct PESStart {
  std::span<const uint8_t> Header;  // 9 + PES_header_data_length bytes, at most 264
  uint64_t Offset = 0;              // payload position of the packet's first payload byte
  uint64_t PacketIndex = 0;         // source packet, from 0 in file order
  uint64_t SourceOffset = 0;        // PacketIndex times the packet size
  uint64_t PTS = 0;                 // 90 kHz, when HasPTS
  uint64_t DTS = 0;                 // 90 kHz, when HasDTS
  bool HasPTS = false;
  bool HasDTS = false;
  uint64_t Segment = 0;
};

struct Chunk {
  uint64_t Offset = 0;              // payload position of Data's first byte
  std::span<const uint8_t> Data;    // at most 65,536 bytes; may be empty
  std::span<const PESStart> Starts; // at most 256
};

struct Discontinuity {
  uint64_t Offset = 0;  // payload delivered so far: where delivery resumes
  uint64_t PacketIndex = 0;
  uint64_t SourceOffset = 0;
  uint64_t Segment = 0;  // the new segment number
  std::string Reason;
  bool DataLoss = false;
};

struct End {
  bool CleanEOF = false;
  std::optional<Error> Err;
  uint64_t SourcePacketCount = 0;
};

struct StreamResult {
  StreamInfo Info;
  video::Status Status;
  uint64_t DeliveredBytes = 0;
  uint64_t Boundaries = 0;
  uint64_t Discontinuities = 0;
  uint64_t Segment = 0;
  bool CleanEOF = false;
  std::optional<Error> Err;
  uint64_t SourcePacketCount = 0;
};

class Consumer {
 public:
  virtual ~Consumer() = default;
  virtual Result<void> Consume(const Context& ctx, const Chunk& chunk) = 0;
  virtual Result<void> Discontinuity(const Context& ctx, const video::Discontinuity& discontinuity) = 0;
  virtual Result<void> Finish(const End& end) = 0;
};

// What a Factory gives for one PID: a consumer, an error, both, or neither (declined).
struct FactoryResult {
  std::shared_ptr<Consumer> consumer;
  std::optional<Error> err;
};

using Factory = std::function<FactoryResult(const Context& ctx, const StreamInfo& info)>;

}  // namespace strev::disctally::video
