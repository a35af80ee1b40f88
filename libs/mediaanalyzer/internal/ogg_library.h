// The encoder library of an Ogg stream: the vendor text of its comment header split into
// library name, version and date, and the display form of it.
#pragma once

#include <string>
#include <string_view>

namespace strev::mediaanalyzer {

struct OggLibrary {
  std::string Name;     // "libVorbis", "libTheora", "libopus", or empty
  std::string Version;  // empty when unknown
  std::string Date;     // "YYYY-MM-DD" from the first eight-digit word, or empty
  friend bool operator==(const OggLibrary&, const OggLibrary&) = default;
};

// The vendor's library by the stream format ("Vorbis", "Theora", "Opus"); no name for any
// other format or an Opus vendor that does not name opus.
OggLibrary SplitOggLibrary(std::string_view format, std::string_view vendor);

// "name version (date)" with the parts there are; the trimmed vendor when no name applies.
std::string FormatOggLibraryDisplay(std::string_view format, std::string_view vendor);

}  // namespace strev::mediaanalyzer
