// Encoder texts, encoder settings and languages read from Matroska tags, attributed to the
// streams by format; the FLAC written by Lavc; and the checks by which the reader decides that
// the tags read so far leave nothing to look for elsewhere in the file.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "mediaanalyzer/internal/fields.h"
#include "mediaanalyzer/internal/matroska_tags.h"

namespace strev::mediaanalyzer {

using MatroskaTagTexts = std::map<uint64_t, std::string>;  // track UID (0: the file) → text

void ApplyMatroskaEncoders(std::vector<Stream>& streams, const MatroskaTagTexts& encoders,
                           const MatroskaTagTexts& settings);
// A FLAC stream whose encoder text begins "Lavc" loses its detected bit depth and, for 1, 2 or
// 6 channels, gets the fixed layout and positions.
void NormalizeMatroskaLavcFLAC(Stream* stream, std::string_view encoder);
// The first text whose lower case contains the lower-cased needle; empty when none does.
std::string SelectEncoder(const std::vector<std::string>& texts, std::string_view needle);
// A tag language for each audio (or other non-video, non-text) stream that has none.
void ApplyMatroskaTagLanguages(std::vector<Stream>& streams, const MatroskaTagTexts& languages);

bool MatroskaHasCompleteTagLanguages(const std::vector<Stream>& streams, const MatroskaTagTexts& languages);
bool MatroskaHasCompleteCombinedTagStats(const std::vector<Stream>& streams, const MatroskaTagStatsMap& stats,
                                         const MatroskaTagStatsMap& more);
bool MatroskaHasCompleteTagEncoders(const std::vector<Stream>& streams, const MatroskaTagTexts& encoders,
                                    const MatroskaTagTexts& settings);

}  // namespace strev::mediaanalyzer
