// The error kinds of the Dolby Vision extractor and the RPU parser's failure record.
//
// Callers classify failures only by testing the wrapped chain against these sentinels
// (`err.Is(ErrInvalidBitstream)`), never by message text. The first five are the very
// values that the shared HEVC core raises for Dolby Vision, so a failure matches whichever
// library's name a caller uses.
#pragma once

#include <cstdint>
#include <string>

#include "base/error.h"
#include "hevc/flavour.h"

namespace strev::dolbyvision {

inline const Error& ErrInvalidBitstream = hevc::dolbyvision::ErrInvalidBitstream;  // "invalid Dolby Vision bitstream"
inline const Error& ErrUnsupported = hevc::dolbyvision::ErrUnsupported;            // "unsupported syntax or input"
inline const Error& ErrIncompleteInput = hevc::dolbyvision::ErrIncompleteInput;    // "incomplete input"
inline const Error& ErrResourceLimit = hevc::dolbyvision::ErrResourceLimit;        // "resource limit exceeded"
inline const Error& ErrInvalidOptions = hevc::dolbyvision::ErrInvalidOptions;      // "invalid options"
// The L1 plot found no L1 block.
inline const Error ErrNoL1Metadata = Error::Sentinel("no L1 metadata");
// An Analysis or a value handed in by a caller breaks its contract.
inline const Error ErrInvalidCallerMetadata = Error::Sentinel("invalid caller metadata");

// A syntax error inside an RPU payload. Its text is "%s at bit %d (known=%t): %v"; it wraps
// Err, so it matches its sentinel.
struct ParseError {
  std::string Field;       // the syntax element or rule that failed
  int64_t BitOffset = 0;   // counted from the first bit of the payload, the prefix byte included
  bool OffsetKnown = false;
  Error Err = Error::New("");

  Error error() const;
};

}  // namespace strev::dolbyvision
