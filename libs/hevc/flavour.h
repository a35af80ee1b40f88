// The HEVC syntax core serves two metadata extractors, Dolby Vision and HDR10+. They run the
// same framing, bit reading, parameter-set and slice-header code; a Flavour names what
// differs: the sentinel errors (and so their texts), the text of the failure record, the
// bounds on limits, and whether NAL unit type 62 (the Dolby Vision RPU) is kept whole.
//
// The sentinels of both extractors are declared here, once, so that the extractor libraries
// re-export the very same values: identity comparison then succeeds whichever name a caller
// uses. Flavours are immutable and live for the whole program.
#pragma once

#include <string_view>

#include "base/error.h"

namespace strev::hevc {

// The platform's unexpected-end-of-data error: the innermost cause of every truncation.
inline const Error ErrUnexpectedEOF = Error::Sentinel("unexpected EOF");

namespace dolbyvision {
inline const Error ErrInvalidBitstream = Error::Sentinel("invalid Dolby Vision bitstream");
inline const Error ErrUnsupported = Error::Sentinel("unsupported syntax or input");
inline const Error ErrIncompleteInput = Error::Sentinel("incomplete input");
inline const Error ErrResourceLimit = Error::Sentinel("resource limit exceeded");
inline const Error ErrInvalidOptions = Error::Sentinel("invalid options");
}  // namespace dolbyvision

namespace hdr10plus {
inline const Error ErrInvalidBitstream = Error::Sentinel("invalid bitstream");
inline const Error ErrUnsupportedInput = Error::Sentinel("unsupported extraction input");
inline const Error ErrIncompleteExtraction = Error::Sentinel("incomplete extraction");
inline const Error ErrResourceLimit = Error::Sentinel("extraction resource limit");
inline const Error ErrInvalidOptions = Error::Sentinel("invalid HDR10+ plot options");
}  // namespace hdr10plus

// How a failure record prints.
enum class ErrorText {
  // "Dolby Vision %s (offset=%d known=%t AU=%d known=%t): %v"
  Positioned,
  // "HDR10+ %s: %v"
  FieldOnly,
};

struct Flavour {
  std::string_view name;  // "Dolby Vision" or "HDR10+": the first words of every failure text
  ErrorText text = ErrorText::FieldOnly;

  // The roles every failure of the core maps to.
  Error invalidBitstream;  // malformed syntax or a value outside its bound
  Error unsupported;       // valid syntax that the extractor does not follow
  Error incomplete;        // the data ended inside a structure
  Error resourceLimit;     // a limit or a retained-storage ceiling was reached
  Error invalidOptions;    // a refused option, limit or argument

  // Limits: every field at most 2^59 - 1 and MaxFrames at most 2^32 - 1.
  bool boundedLimits = false;
  // NAL unit type 62 is stored whole under the SEI limit (true) or as its two header bytes.
  bool keepsType62 = false;
};

const Flavour& DolbyVisionFlavour();
const Flavour& HDR10PlusFlavour();

}  // namespace strev::hevc
