// The HDR10+ push stream: how HEVC elementary-stream bytes reach the extractor.
//
// Container readers push the bytes of one video track chunk by chunk, with markers that
// say where PES packets, container samples and the end of the source lie. The stream cuts
// the bytes into NAL units, checks each, keeps what picture ordering needs (parameter sets,
// slice-header prefixes, delimiters, end units) and the HDR10+ payload of every prefix SEI
// unit that carries one, all charged to its retained-storage account before anything is
// kept. Consecutive equal payloads share one record and one charge.
//
// A stream ends as a Clip (Finish). FinalizeStandalone turns the clip of one file or one
// continuous stream into its Extraction; playlist assembly reads clips too. Every failure
// of Push, Configure and Finish aborts the stream: its storage is released and every later
// call returns the same error. A stream belongs to one caller at a time.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/context.h"
#include "base/result.h"
#include "hdr10plus/extract/errors.h"
#include "hdr10plus/extract/extraction.h"
#include "hdr10plus/extract/payload.h"
#include "hevc/clip.h"
#include "hevc/memory.h"
#include "hevc/nal_scanner.h"
#include "hevc/parameter_sets.h"
#include "hevc/push_stream.h"

namespace strev::hdr10plus::extract {

using MarkerKind = uint8_t;
inline constexpr MarkerKind MarkerPESTiming = 0;      // a PES packet's payload starts here
inline constexpr MarkerKind MarkerSample = 1;         // a container sample starts here
inline constexpr MarkerKind MarkerDiscontinuity = 2;  // the source is discontinuous here: always refused
inline constexpr MarkerKind MarkerSourceEnd = 3;      // the source ends here

using Framing = uint8_t;
inline constexpr Framing FramingAnnexB = 0;          // start codes
inline constexpr Framing FramingLengthPrefixed = 1;  // NAL units behind big-endian length fields

struct Marker {
  uint64_t ESOffset = 0;  // within the chunk or exactly at its end
  MarkerKind Kind = MarkerPESTiming;
  Timestamp PTS;
  Timestamp DTS;
  bool Modulo33 = false;     // 33-bit values of the 90 kHz transport clock
  uint64_t PacketIndex = 0;  // for MarkerSourceEnd: the number of source packets
  uint64_t SourceOffset = 0;
  bool HasSourcePosition = false;
  bool SuppressOutput = false;         // the sample is decoded but not presented (sample markers only)
  std::span<const uint8_t> PESHeader;  // the packet's whole PES header, checked and never kept
};

struct Chunk {
  std::span<const uint8_t> Data;    // read only during Push
  uint64_t ESOffset = 0;            // must follow the previous chunk without a gap
  std::span<const Marker> Markers;  // in non-decreasing ESOffset order
};

struct StreamOptions {
  StreamKey Key;
  extract::Framing Framing = FramingAnnexB;
  int LengthSize = 0;                // 0 with Annex B, 1 to 4 with length-prefixed framing
  std::vector<uint8_t> CodecConfig;  // hvcC, optional
  std::optional<extract::PresentationEdit> PresentationEdit;  // travels in the clip to FinalizeStandalone
  bool RetainBoundarySyntax = false;  // the clip may join a playlist
  extract::Limits Limits;
  std::shared_ptr<MemoryBudget> Budget;  // shared by every charge, may be null
};

// The retained content of one finished stream. Its owner releases it (FinalizeStandalone
// does); destroying it releases it too.
class Clip {
 public:
  StreamKey key;
  std::vector<hevc::nalEvent> events;
  std::vector<hevc::timingMarker> markers;
  std::shared_ptr<hevc::accounting> memory;  // every charge that stands for events, markers and payloads
  extract::Limits limits;
  bool boundary = false;
  std::optional<hevc::PacketRange> packetRange;  // set on playlist assembly's working copies only
  int64_t frames = 0;                            // pictures counted while pushing
  bool released = false;
  std::optional<extract::PresentationEdit> edit;

  // Releases every charge and drops events and markers; a second call does nothing.
  void Release();
  hevc::clipView view() const;
};

class Stream;

Result<std::unique_ptr<Stream>> NewStream(StreamOptions opts);

// The extraction of one file or continuous stream from its finished clip: its pictures in
// presentation order, cut by the clip's presentation edit. The clip is released when this
// returns, whatever the outcome (after the argument check); the extraction keeps copies of
// what it needs under an account of its own.
Result<std::unique_ptr<Extraction>> FinalizeStandalone(const Context& ctx, Clip& clip);

class Stream : private hevc::pushStream {
 public:
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;
  ~Stream();

  // Applies a new hvcC record between NAL units of a length-prefixed stream.
  Result<void> Configure(const Context& ctx, std::span<const uint8_t> record);
  Result<void> Push(const Context& ctx, const Chunk& chunk);
  // Ends the stream into a clip that takes over its events, markers and storage.
  Result<Clip> Finish(const Context& ctx);
  // Ends the stream with `err` (none: ErrIncompleteExtraction) and releases its storage; no
  // effect on an aborted or finished stream.
  void Abort(std::optional<strev::Error> err);

  // Bytes the stream's account holds now (0 once it is finished or aborted).
  int64_t retainedBytes() const { return pushStream::retainedBytes(); }

 private:
  friend Result<std::unique_ptr<Stream>> NewStream(StreamOptions opts);

  Stream(StreamOptions opts, const Limits& limits, std::shared_ptr<hevc::accounting> memory);
  Result<void> init(std::span<const uint8_t> record);
  // A prefix or suffix SEI unit: its HDR10+ payload, if it carries one, becomes the event's.
  Result<bool> handle(std::span<const uint8_t> stored, const std::vector<uint8_t>& rbsp, hevc::nalEvent& event,
                      hevc::charge& unit) override;
  void dropOwn() override;

  StreamOptions opts_;
  std::shared_ptr<const Payload> lastPayload_;  // the last distinct payload recorded
};

}  // namespace strev::hdr10plus::extract
