// The failure record of the extractors and the helpers that build it.
//
// Every structural failure is an ExtractError payload: a short failure word naming the
// syntax element or rule in `Field`, and the wrapped cause in `Err`, which carries the
// flavour's sentinels. Callers classify failures only by `Is` against those sentinels, never
// by text. The record's text is rendered when it is made, in the flavour's format.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"
#include "hevc/flavour.h"

namespace strev::hevc {

// The identity of one video stream: a file reader fills only TrackID.
struct StreamKey {
  std::string SourceID;
  std::string ClipID;
  uint64_t TrackID = 0;
  friend bool operator==(const StreamKey&, const StreamKey&) = default;
};

// The extract packages' failure record (their `Error`). Container and Stream are carried
// for callers that inspect the error; neither flavour prints them.
struct ExtractError {
  std::string Container;
  StreamKey Stream;
  uint64_t Offset = 0;
  bool OffsetKnown = false;
  uint64_t AU = 0;
  bool AUKnown = false;
  std::string Field;
  Error Err = Error::New("");

  // The record's text in the flavour's format.
  std::string Text(const Flavour& flavour) const;
};

// An error carrying the record; it wraps `record.Err`, so every sentinel inside matches.
Error extractError(const Flavour& flavour, ExtractError record);

// The common named failure: only Field and Err set.
Error fieldError(const Flavour& flavour, std::string_view field, Error cause);

// "%w: <text>": the cause's text first, then the detail; the cause stays matchable.
Error detail(Error cause, std::string_view text);

// "%w: %w" and "%w: %w: %w": the causes' texts joined by ": ", each cause still matchable.
Error joinCauses(Error first, Error second);
Error joinCauses(Error first, Error second, Error third);

// The cause of a truncation found by a syntax parser: invalid, incomplete, unexpected EOF.
Error truncation(const Flavour& flavour);

}  // namespace strev::hevc
