// The result of an HDR10+ extraction: one frame per presented picture in presentation
// order, the distinct payloads they point at, the scene starts and the HDR10+ profile.
//
// An Extraction owns copies of its payloads and stays charged to its own account (a child
// of the stream's), to that account's parents and to the shared budget until Release, so
// it stays valid after the clip it came from is released.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/result.h"
#include "hdr10plus/extract/payload.h"
#include "hdr10plus/metadata.h"
#include "hevc/errors.h"
#include "hevc/limits.h"
#include "hevc/memory.h"
#include "hevc/picture.h"
#include "hevc/resolver.h"

namespace strev::hdr10plus::extract {

using StreamKey = hevc::StreamKey;
using Timestamp = hevc::Timestamp;
using Limits = hevc::Limits;
using MemoryBudget = hevc::MemoryBudget;

// A budget of `max` bytes shared by several streams.
Result<std::shared_ptr<MemoryBudget>> NewMemoryBudget(int64_t max);

// One presented picture.
struct Picture {
  StreamKey Stream;
  uint64_t AUOrdinal = 0;          // its access unit within its clip, in decoding order
  uint64_t OccurrenceOrdinal = 0;  // the playlist occurrence that decoded it (0 for one file)
  uint64_t DecodeOrdinal = 0;      // its decoding index within one resolver
  int64_t POC = 0;
  Timestamp PTS;              // invalid when no marker gave one
  uint32_t PayloadIndex = 0;  // into Payloads
  friend bool operator==(const Picture&, const Picture&) = default;
};

// The window of a stream's presentation timeline that is kept, and where it moves to.
struct PresentationEdit {
  Timestamp Start;
  Timestamp Duration;
  Timestamp Offset;
};

class Extraction {
 public:
  std::vector<Payload> Payloads;  // distinct payloads, in order of first use
  std::vector<Picture> Frames;    // in presentation order
  std::vector<uint64_t> SceneStarts;  // indices into Frames; the first is 0
  std::string Profile;                // "A", "B" or "N/A"

  // The plot's input, after checking every payload, every frame and the captions.
  Result<Metadata> PlotMetadata() const;
  // Releases the retained storage and empties the lists; a second call does nothing.
  void Release();
  // Bytes the extraction's account holds.
  int64_t RetainedBytes() const { return memory_ ? memory_->used() : 0; }

 private:
  friend Result<std::unique_ptr<Extraction>> makeExtraction(const Context&, const std::vector<hevc::resolvedPicture>&,
                                                            const std::shared_ptr<MemoryBudget>&, bool,
                                                            const std::shared_ptr<hevc::accounting>&, const Limits&);
  std::shared_ptr<hevc::accounting> memory_;
};

// The extraction of the resolver's output pictures (each with its payload), charged to a
// new account under `parent` and `budget`; nothing stays charged when it fails.
// `metadataSeen` tells "no HDR10+ metadata" from a stream whose metadata no output picture
// kept.
Result<std::unique_ptr<Extraction>> makeExtraction(const Context& ctx, const std::vector<hevc::resolvedPicture>& pictures,
                                                  const std::shared_ptr<MemoryBudget>& budget, bool metadataSeen,
                                                  const std::shared_ptr<hevc::accounting>& parent, const Limits& limits);

// Cuts the pictures to the edit's window and moves their times; without an edit the list
// is unchanged.
Result<void> applyPresentationEdit(const Context& ctx, std::vector<hevc::resolvedPicture>& pictures,
                                   const std::optional<PresentationEdit>& edit);

}  // namespace strev::hdr10plus::extract
