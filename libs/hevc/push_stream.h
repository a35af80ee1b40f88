// The push stream machinery both metadata extractors share: how the bytes of one HEVC track
// reach an extractor.
//
// A caller pushes the elementary stream chunk by chunk, with markers that say where PES
// packets, container samples and the end of the source lie. The core checks the chunks and
// markers, cuts the bytes into NAL units with a nalScanner, checks each unit, keeps what
// picture ordering needs (parameter sets by content, slice-header prefixes, delimiters, end
// units) and hands every SEI unit and every other kept kind above 40 to the extractor's
// `handle`. Everything kept is charged to the stream's retained-storage account first.
//
// What differs between the extractors is a pushPolicy (the flavour, which kinds leave no
// trace, how other layers and marker positions are judged) and the extractor's `handle` for
// its own metadata units. Every failure of push, configure and finish aborts the stream:
// its storage is released and every later call returns the same error. A stream belongs to
// one caller at a time.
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
#include "hevc/clip.h"
#include "hevc/flavour.h"
#include "hevc/limits.h"
#include "hevc/memory.h"
#include "hevc/nal_scanner.h"
#include "hevc/parameter_sets.h"

namespace strev::hevc {

// One marker of a pushed chunk. Its kind is the neutral one; an extractor maps a public kind
// it does not know to a value above markerKind::sourceEnd, which the core refuses.
struct pushMarker {
  timingMarker marker;                 // what is recorded once the marker is accepted
  std::span<const uint8_t> PESHeader;  // the packet's whole PES header, checked and never kept
};

// The neutral form of an extractor's public marker (both name their fields alike).
template <class PublicMarker>
pushMarker pushMarkerOf(const PublicMarker& m, markerKind kind) {
  return pushMarker{.marker = timingMarker{.ESOffset = m.ESOffset,
                                           .Kind = kind,
                                           .PTS = m.PTS,
                                           .DTS = m.DTS,
                                           .SuppressOutput = m.SuppressOutput,
                                           .Modulo33 = m.Modulo33,
                                           .PacketIndex = m.PacketIndex,
                                           .SourceOffset = m.SourceOffset,
                                           .HasSourcePosition = m.HasSourcePosition},
                    .PESHeader = m.PESHeader};
}

// What differs between the extractors' streams, beyond their own metadata units.
struct pushPolicy {
  const Flavour* flavour = nullptr;
  // Base-layer kinds that leave no trace (and whose size an hvcC record does not bound).
  bool (*ignored)(unsigned kind) = nullptr;
  // A unit of another layer fails "multilayer-HEVC" (unsupported) instead of being skipped.
  bool refuseLayers = false;
  // A recorded sample marker strictly inside a unit fails "sample-NAL-boundary".
  bool sampleInsideUnit = false;
  // Only PES timing markers may carry the 33-bit transport clock.
  bool clockOnPESOnly = false;
  // Length-prefixed framing needs an hvcC record at creation ("missing-hvcC", unsupported).
  bool requireRecord = false;
};

// What a finished stream hands over to its clip.
struct pushedClip {
  std::vector<nalEvent> events;
  std::vector<timingMarker> markers;
  std::shared_ptr<accounting> memory;  // every charge that stands for them
  int64_t frames = 0;                  // pictures counted while pushing
};

class pushStream {
 public:
  // `framing` is 0 (Annex B) or 1 (length-prefixed); `limits` are normalized.
  pushStream(const pushPolicy& policy, const Limits& limits, std::shared_ptr<accounting> memory, uint8_t framing,
             int lengthSize);
  pushStream(const pushStream&) = delete;
  pushStream& operator=(const pushStream&) = delete;
  virtual ~pushStream();

  // Checks the framing, charges the stream's base (plus `extraCharge`), and applies the
  // creation's hvcC record when there is one. A failure leaves the account to the caller.
  Result<void> init(std::span<const uint8_t> record, int64_t extraCharge);

  // Applies a new hvcC record between NAL units of a length-prefixed stream.
  Result<void> configure(const Context& ctx, std::span<const uint8_t> record);
  // One chunk: its bytes follow the previous chunk's, its markers are in ESOffset order.
  Result<void> push(const Context& ctx, std::span<const uint8_t> data, uint64_t esOffset,
                    std::span<const pushMarker> markers);
  // Ends the stream; the result takes over its events, markers and account.
  Result<pushedClip> finish(const Context& ctx);
  // Ends the stream with `err` (none: the flavour's incomplete error) and releases its
  // storage; no effect on an aborted or finished stream.
  void abort(std::optional<Error> err);
  // Makes `err` the answer of every later call unless the stream already has one.
  void setTerminal(const Error& err) {
    if (!terminal_) terminal_ = err;
  }

  // Bytes the stream's account holds now (0 once it is finished or aborted).
  int64_t retainedBytes() const { return memory_ ? memory_->used() : 0; }
  // Total length of the distinct parameter-set RBSPs stored.
  int64_t parameterBytes() const { return parameterBytes_; }
  // Pictures counted so far.
  int64_t frames() const { return frames_; }

 protected:
  // A base-layer unit of kind 39, 40 or a kept kind above 40, charged as `unit` and
  // unescaped into `rbsp`: the extractor's own. Whether it leaves `event`; a failure
  // releases `unit`.
  virtual Result<bool> handle(std::span<const uint8_t> stored, const std::vector<uint8_t>& rbsp, nalEvent& event,
                              charge& unit) = 0;
  // Drops the extractor's own state with the stream's (on finish and abort).
  virtual void dropOwn() {}

  Error fail(std::string_view field, const Error& cause) const;
  const Flavour& flavour() const { return *policy_.flavour; }
  const Limits& limits() const { return limits_; }
  accounting& memory() { return *memory_; }

 private:
  struct activePPS {
    sharedBytes rbsp;  // the tile reader of `set` points into it
    pictureSet set;
  };

  Result<void> config(std::span<const uint8_t> record);
  Result<void> pushChunk(const Context& ctx, std::span<const uint8_t> data, uint64_t esOffset,
                         std::span<const pushMarker> markers);
  Result<void> acceptMarker(std::span<const pushMarker> markers, size_t index, uint64_t chunkOffset, uint64_t end);
  Error sampleBoundary() const;
  Result<void> nal(std::span<const uint8_t> stored, uint64_t offset, uint64_t size);
  Result<bool> keepUnit(std::span<const uint8_t> stored, nalEvent& event, charge& kept);
  Result<void> parameter(unsigned kind, unsigned temporal, const sharedBytes& rbsp);
  Result<bool> slicePrefix(std::span<const uint8_t> stored);
  Result<void> growBuffer(uint64_t capacity);
  Result<void> appendEvent(nalEvent event);
  void dropState();

  pushPolicy policy_;
  Limits limits_;
  std::shared_ptr<accounting> memory_;
  uint8_t framing_;
  int lengthSize_;
  std::unique_ptr<nalScanner> scanner_;
  charge bufferCharge_;
  charge eventsCharge_;
  charge markersCharge_;
  std::vector<nalEvent> events_;
  size_t eventsCapacity_ = 0;
  std::vector<timingMarker> markers_;
  size_t markersCapacity_ = 0;
  int64_t frames_ = 0;
  uint64_t nextOffset_ = 0;
  std::optional<Error> terminal_;
  bool finished_ = false;
  bool sourceEnded_ = false;
  std::array<std::shared_ptr<const sequence>, 16> sequences_{};
  std::array<std::shared_ptr<const activePPS>, 64> pictures_{};
  std::array<charge, 16> sequenceCharges_{};
  // Distinct VPS, SPS and PPS RBSPs by content; the keys view the stored bytes.
  std::array<std::unordered_map<std::string_view, sharedBytes>, 3> parameters_;
  int64_t parameterBytes_ = 0;
};

}  // namespace strev::hevc
