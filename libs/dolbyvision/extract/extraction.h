// The result of a Dolby Vision extraction: the presented pictures in presentation order,
// the RPU records they point at and the source counts; and the presentation edit that cuts
// a single file's pictures to a window of its timeline.
//
// An Extraction owns what it holds: its records are shared by reference count with nothing
// that can change them, so it stays valid after the stream and clip it came from released
// all of their storage.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/result.h"
#include "dolbyvision/analysis.h"
#include "dolbyvision/extract/limits.h"
#include "dolbyvision/rpu.h"
#include "hevc/memory.h"
#include "hevc/resolver.h"

namespace strev::dolbyvision::extract {

// One RPU record.
struct Payload {
  dolbyvision::RPU RPU;
  std::vector<uint8_t> Raw;  // the NAL unit after its two header bytes, as received (KeepRaw only)
};

// The window of a stream's presentation timeline that is kept, and where it moves to.
struct PresentationEdit {
  Timestamp Start;     // first presentation time kept
  Timestamp Duration;  // pictures at Start + Duration or later are dropped
  Timestamp Offset;    // the time Start moves to

  // Every time valid, with a non-zero timescale and a value of 0 or more; else
  // "presentation-edit" (ErrUnsupported).
  Result<void> validate() const;
};

class Extraction {
 public:
  std::vector<std::shared_ptr<const Payload>> Records;  // of the presented pictures, in picture order
  std::vector<Picture> Pictures;                        // in presentation order
  std::string Timeline;
  bool Complete = false;
  uint64_t ObservedRPUs = 0;    // RPU NAL units of the source, presented or not
  uint64_t SuppressedRPUs = 0;  // ObservedRPUs minus the records
  uint64_t TrackID = 0;

  // A self-contained Analysis that shares nothing with the extraction: at most maxRecords
  // records and pictures (0: 2,000,000) within maxBytes (0: 512 MiB), of which 256 per
  // record are set aside and the rest bounds the copy.
  Result<dolbyvision::Analysis> Analysis(int64_t maxRecords, int64_t maxBytes) const;
  // The bytes that the building accounting held, or those of an attached accounting.
  int64_t RetainedBytes() const;
  // Drops records, pictures and charges; a second call does nothing.
  void Release();

 private:
  friend Result<std::unique_ptr<Extraction>> makeExtraction(const Context& ctx,
                                                            const std::vector<hevc::resolvedPicture>& pictures,
                                                            uint64_t observed, hevc::accounting& memory,
                                                            const Limits& limits);
  int64_t retainedBytes_ = 0;
  std::shared_ptr<hevc::accounting> memory_;  // attached by playlist assembly only
};

// Keeps the pictures whose time lies in [Start, Start + Duration) and moves them to
// Offset + (time - Start), in lowest terms, packed at the front of the same list. Without
// an edit the list is unchanged. "edit-timing" for a picture without a valid time,
// "edit-timing-range" for a moved time that does not fit (both ErrUnsupported).
Result<void> applyPresentationEdit(const Context& ctx, std::vector<hevc::resolvedPicture>& pictures,
                                   const std::optional<PresentationEdit>& edit);

// The extraction of the resolver's output pictures; 512 bytes per picture are charged to
// `memory`, which keeps the charge.
Result<std::unique_ptr<Extraction>> makeExtraction(const Context& ctx,
                                                  const std::vector<hevc::resolvedPicture>& pictures,
                                                  uint64_t observed, hevc::accounting& memory,
                                                  const Limits& limits);

// The limits that Analysis hands to Clone for n records and p pictures: the records limit
// and the bytes left after 256 per record.
Result<std::pair<int64_t, int64_t>> analysisLimits(uint64_t records, uint64_t pictures, int64_t maxRecords,
                                                   int64_t maxBytes);

}  // namespace strev::dolbyvision::extract
