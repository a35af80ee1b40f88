// The EBML element walk, the CRC-32 search, the parsers of a track entry's children and of
// AAC and Vorbis codec private data.
#include <vector>

#include "fuzz_input.h"
#include "mediaanalyzer/internal/ebml.h"
#include "mediaanalyzer/internal/matroska_codec_ids.h"
#include "mediaanalyzer/internal/matroska_codec_private.h"
#include "mediaanalyzer/internal/matroska_track_elements.h"

using namespace strev::mediaanalyzer;

namespace {

// Visits every element of every known master level, as the readers nest their walks.
void Visit(EbmlBytes data, int depth) {
  WalkEbml(data, [&](const EbmlElement& e) {
    switch (e.id) {
      case 0x6D80: (void)ParseMatroskaTrackCompression(e.data); break;
      case 0xE0: (void)ParseMatroskaVideo(e.data); break;
      case 0x55B0: (void)ParseMatroskaColour(e.data); break;
      case 0xE1: (void)ParseMatroskaAudio(e.data); break;
      case 0x63A2:
        (void)ParseMatroskaAACProfile(e.data);
        (void)SplitMatroskaVorbisLibrary(ParseMatroskaVorbisPrivate(e.data).vendor);
        break;
      case 0x86: (void)MapMatroskaFormatInfo(MapMatroskaCodecID(EbmlText(e.data), e.data.size()).format); break;
      default: break;
    }
    if (depth < 8 && MatroskaIsMasterID(e.id)) Visit(e.data, depth + 1);
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  const auto in = strev_fuzz::Split(bytes, size);
  (void)MatroskaHasCRC(in.data);
  (void)MatroskaScanForCRC(in.data, in.options, in.data.size() / 2);
  Visit(in.data, 0);
  return 0;
}
