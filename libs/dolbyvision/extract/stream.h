// The Dolby Vision push stream: the extractor's only way in.
//
// Callers push the HEVC elementary stream of one video track, chunk by chunk, with markers
// that say where container samples, PES packets and the end of the source lie. The stream
// cuts the bytes into NAL units, checks each, keeps what picture ordering needs (parameter
// sets, slice-header prefixes), parses every RPU NAL unit (type 62), and counts pictures,
// all charged to its retained-storage account before anything is kept. It never decodes a
// picture.
//
// A stream ends either as a Clip (FinishClip), for playlist assembly, or at once as an
// Extraction (Finish), for a single file. Every failure from the fourth step of Push,
// Configure and FinishClip on aborts the stream: its storage is released and every later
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
#include "dolbyvision/extract/errors.h"
#include "dolbyvision/extract/extraction.h"
#include "dolbyvision/extract/limits.h"
#include "hevc/clip.h"
#include "hevc/flavour.h"
#include "hevc/memory.h"
#include "hevc/nal_scanner.h"
#include "hevc/parameter_sets.h"
#include "hevc/push_stream.h"

namespace strev::dolbyvision::extract {

// The flavour every error and bound of the Dolby Vision streams is reported under.
inline const hevc::Flavour& dv() { return hevc::DolbyVisionFlavour(); }

using MarkerKind = uint8_t;
inline constexpr MarkerKind MarkerSample = 0;         // a container sample (one access unit) starts here
inline constexpr MarkerKind MarkerDiscontinuity = 1;  // the source is discontinuous here: always refused
inline constexpr MarkerKind MarkerPESTiming = 2;      // a PES packet's payload starts here
inline constexpr MarkerKind MarkerSourceEnd = 3;      // the source ends here

using Framing = uint8_t;
inline constexpr Framing FramingAnnexB = 0;          // start codes
inline constexpr Framing FramingLengthPrefixed = 1;  // NAL units behind big-endian length fields

struct Marker {
  uint64_t ESOffset = 0;  // within the chunk or exactly at its end
  MarkerKind Kind = MarkerSample;
  Timestamp PTS;
  Timestamp DTS;
  bool SuppressOutput = false;  // the sample is decoded but not presented (sample markers only)
  bool Modulo33 = false;        // 33-bit values of the 90 kHz transport clock
  uint64_t PacketIndex = 0;     // for MarkerSourceEnd: the number of source packets
  uint64_t SourceOffset = 0;
  bool HasSourcePosition = false;
  std::span<const uint8_t> PESHeader;  // the packet's whole PES header, checked and never kept
};

struct Chunk {
  std::span<const uint8_t> Data;  // read only during Push
  uint64_t ESOffset = 0;          // must follow the previous chunk without a gap
  std::span<const Marker> Markers;  // in non-decreasing ESOffset order
};

struct StreamOptions {
  StreamKey Key;
  extract::Framing Framing = FramingAnnexB;
  int LengthSize = 0;                // 0 with Annex B, 1 to 4 with length-prefixed framing
  std::vector<uint8_t> CodecConfig;  // hvcC; required with length-prefixed framing
  std::optional<extract::PresentationEdit> PresentationEdit;  // applied by Finish
  bool KeepRaw = false;              // keep each RPU NAL unit's bytes in Payload.Raw
  extract::Limits Limits;
  std::shared_ptr<MemoryBudget> Budget;  // shared by every charge, may be null
};

// A finished stream waiting for playlist assembly. Its owner releases it; destroying it
// releases it too.
class Clip {
 public:
  StreamKey key;
  std::vector<hevc::nalEvent> events;
  std::vector<hevc::timingMarker> markers;
  std::shared_ptr<hevc::accounting> memory;  // every charge that stands for events, markers and records
  extract::Limits limits;
  uint64_t observed = 0;                     // RPU NAL units parsed
  std::optional<hevc::PacketRange> packetRange;  // set on playlist assembly's working copies only
  bool released = false;
  std::optional<extract::PresentationEdit> edit;

  // Releases every charge and drops events and markers; a second call does nothing.
  void Release();
  hevc::clipView view() const;
};

class Stream;

Result<std::unique_ptr<Stream>> NewStream(StreamOptions opts);

class Stream : private hevc::pushStream {
 public:
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;
  ~Stream();

  // Applies a new hvcC record between NAL units of a length-prefixed stream.
  Result<void> Configure(const Context& ctx, std::span<const uint8_t> record);
  Result<void> Push(const Context& ctx, const Chunk& chunk);
  // Ends the stream into a clip that takes over its events, markers and storage.
  Result<Clip> FinishClip(const Context& ctx);
  // Ends the stream into its extraction: pictures in presentation order, cut by the
  // presentation edit, each with its RPU. Every charge is released when it returns.
  Result<std::unique_ptr<Extraction>> Finish(const Context& ctx);
  // Ends the stream with `err` (none: ErrIncompleteInput) and releases its storage; no
  // effect on an aborted or finished stream.
  void Abort(std::optional<strev::Error> err);

  // Bytes the stream's account holds now (0 once it is finished or aborted).
  int64_t retainedBytes() const { return pushStream::retainedBytes(); }
  // Total length of the distinct parameter-set RBSPs stored.
  int64_t parameterBytes() const { return pushStream::parameterBytes(); }

 private:
  friend Result<std::unique_ptr<Stream>> NewStream(StreamOptions opts);

  Stream(StreamOptions opts, const Limits& limits, std::shared_ptr<hevc::accounting> memory);
  Result<void> init(std::span<const uint8_t> record);
  // An SEI unit (checked, not kept) or an RPU unit (parsed into the event's payload).
  Result<bool> handle(std::span<const uint8_t> stored, const std::vector<uint8_t>& rbsp, hevc::nalEvent& event,
                      hevc::charge& unit) override;
  Result<std::unique_ptr<Extraction>> finishFile(const Context& ctx);
  Result<std::unique_ptr<hevc::resolver>> resolveFile(const Context& ctx, Clip& clip);

  StreamOptions opts_;
  Limits limits_;
  uint64_t observed_ = 0;
};

}  // namespace strev::dolbyvision::extract
