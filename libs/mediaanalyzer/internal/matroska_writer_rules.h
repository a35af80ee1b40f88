// Corrections of a Matroska report's streams keyed on the tool that wrote the file (the raw
// "Writing application" text): frame-rate ratios of old muxers, variable frame rate and
// durations of some HandBrake and libavformat versions, and two normalisations for every writer.
#pragma once

#include <string_view>
#include <vector>

#include "mediaanalyzer/internal/fields.h"

namespace strev::mediaanalyzer {

struct MatroskaWriterClasses {
  bool handBrake = false;
  bool handBrake133 = false;
  bool lavf = false;
  bool oldLavf = false;
  bool lavf5845100 = false;
  bool lavf5927100 = false;
  bool lavfOrMkvmerge63 = false;
  bool oldMkvmerge = false;
  bool mkvmerge22 = false;
  bool handBrakeHEVC = false;
  bool durationRewrite = false;
};

MatroskaWriterClasses ClassifyMatroskaWriter(std::string_view app, const std::vector<Stream>& streams);
void ApplyLegacyMatroskaFrameRateRatio(std::string_view app, std::vector<Stream>& streams);
// The writer rules, then the two normalisations; `general` may be null.
void ApplyMatroskaWriterRules(std::string_view app, Stream* general, std::vector<Stream>& streams);
void NormalizeMatroskaDeclaredFrameRates(std::vector<Stream>& streams);
void NormalizeMatroskaMPEG4VisualSettings(std::vector<Stream>& streams);
// Sets the duration from a decimal seconds text, printed with `decimals` (0: unchanged).
void ReplaceMatroskaDurationProjection(Stream* stream, std::string_view seconds, int decimals);

}  // namespace strev::mediaanalyzer
