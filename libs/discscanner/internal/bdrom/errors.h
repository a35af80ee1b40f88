// The error values of the video hook and the playlist timeline, matched by identity through any
// wrapping (`err.Is(errSourceMapping)`).
#pragma once

#include "base/error.h"
#include "discscanner/pkg/disctally/video/video.h"

namespace strev::discscanner::bdrom {

// The transport packets of a video stream are damaged.
inline const Error errTransportDamage = Error::Sentinel("invalid video transport");
// The data describes a mapping of video to packets that the hook cannot represent.
inline const Error errSourceMapping = disctally::video::ErrUnsupportedSourceMapping;
// Data that the mapping needs is missing or short.
inline const Error errIncompleteInput = Error::Sentinel("incomplete video input");

}  // namespace strev::discscanner::bdrom
