// The raw text rows that follow from a stream's structured values rather than from its stored
// lines: display siblings ("Duration/String", "BitRate/String"), settings and library texts,
// HDR and colour facts. The projection adds each non-empty row whose label the stream does not
// show yet.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "mediaanalyzer/internal/raw_text_tables.h"

namespace strev::mediaanalyzer {

std::vector<RawTextDerivedField> RawTextStructuredDerivations(std::string_view kind, const RawTextValues& values,
                                                              int64_t file_size);
// The codec hint ("XviD", "DivX 5", "MP3", ...), or empty.
std::string RawTextCodecIDHint(const RawTextValues& values);
// Whether the AV1 encoder settings ask for film grain synthesis ("grain=" present, "grain=0"
// nowhere).
bool RawTextAV1UsesFilmGrain(const RawTextValues& values);

}  // namespace strev::mediaanalyzer
