// The error kinds and failure record of the HDR10+ extractor.
//
// The five kinds it shares with the HEVC core are the core's own values under this
// library's names, so `Is` matches whichever name a caller uses. Structural failures are
// `Error` records (a failure word in Field, the kind in Err) whose text reads
// "HDR10+ %s: %v". Callers classify failures only by testing against the sentinels.
#pragma once

#include "base/error.h"
#include "hdr10plus/metadata.h"
#include "hevc/errors.h"
#include "hevc/flavour.h"

namespace strev::hdr10plus::extract {

inline const strev::Error& ErrInvalidBitstream = hevc::hdr10plus::ErrInvalidBitstream;
inline const strev::Error& ErrIncompleteExtraction = hevc::hdr10plus::ErrIncompleteExtraction;
inline const strev::Error& ErrUnsupportedInput = hevc::hdr10plus::ErrUnsupportedInput;
inline const strev::Error& ErrResourceLimit = hevc::hdr10plus::ErrResourceLimit;
inline const strev::Error& ErrInvalidOptions = hdr10plus::ErrInvalidOptions;
inline const strev::Error& ErrInvalidMetadata = hdr10plus::ErrInvalidMetadata;
// The container offers no single HEVC track to read.
inline const strev::Error ErrAmbiguousTrack = strev::Error::Sentinel("ambiguous HEVC track");
// The stream carried no HDR10+ payload.
inline const strev::Error ErrNoMetadata = strev::Error::Sentinel("no HDR10+ metadata");
// An HDR10+ payload of a version or shape the decoder does not handle.
inline const strev::Error ErrUnsupportedMetadata = strev::Error::Sentinel("unsupported HDR10+ metadata");

// The failure record; recover it with `err.As<Error>()`.
using Error = hevc::ExtractError;

// The flavour every failure and bound of this extractor is reported under.
inline const hevc::Flavour& hdr() { return hevc::HDR10PlusFlavour(); }

}  // namespace strev::hdr10plus::extract
