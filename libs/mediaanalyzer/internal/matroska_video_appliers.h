// The small appliers through which the Matroska video probe results reach a stream: the HRD
// facts of an in-band H.264 SPS, the colour description found in a VP9, AV1 or HEVC bitstream,
// the MPEG-4 Visual configuration and the MPEG-1/2 parser's facts, and the bits per pixel and
// frame that the driver adds for every Matroska video stream. Each does nothing for a null
// stream.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mediaanalyzer/internal/fields.h"
#include "mediaanalyzer/internal/h264.h"
#include "mediaanalyzer/internal/mpeg2_video.h"
#include "mediaanalyzer/internal/mpeg4_visual.h"

namespace strev::mediaanalyzer {

// Bit-rate mode, buffer size and bit rate (CBR, when the stream has none yet) or maximum bit
// rate; no rate when the NAL and VCL HRDs state different ones.
void ApplyMatroskaInBandH264HRD(Stream* stream, const H264SPSInfo& sps);

// Colour facts of the bitstream: a missing structured value is filled (source "Stream"), an
// equal one has its source confirmed, a different container value stands. The text lines of
// values the container already gave are not touched.
void ApplyMatroskaProbedColor(Stream* stream, bool present, std::string_view range, std::string_view primaries,
                              std::string_view transfer, std::string_view matrix);

void ApplyMatroskaMPEG4VisualProbe(Stream* stream, const MPEG4VisualInfo& info);

// The MPEG-1/2 parser's final facts (finalised here, without the share-of-progressive-pictures
// rule). Nothing when the parser saw no sequence header.
void ApplyMatroskaMPEG2Probe(Stream* stream, MPEG2VideoParser* parser);
// "HH:MM:SS:FF" (or with ";") in seconds, the frames counted at `frameRate` when it is
// positive; nullopt unless there are exactly four decimal fields.
std::optional<double> MPEG2TimeCodeSeconds(std::string_view timeCode, double frameRate);

// "Bits/(Pixel*Frame)" for every video stream that has a bit rate (else a nominal one), a size
// and a frame rate, and no such line yet.
void ApplyMatroskaBitsPerPixelFrame(std::vector<Stream>& streams);

}  // namespace strev::mediaanalyzer
