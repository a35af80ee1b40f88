#include "mediaanalyzer/internal/matroska_codec_ids.h"

#include <array>
#include <utility>

namespace strev::mediaanalyzer {
namespace {

struct CodecIDRow {
  std::string_view id;
  MatroskaCodecKind mapped;
};

constexpr std::array kCodecIDs = {
    CodecIDRow{"V_AV1", {"Video", "AV1"}},
    CodecIDRow{"V_VP8", {"Video", "VP8"}},
    CodecIDRow{"V_VP9", {"Video", "VP9"}},
    CodecIDRow{"V_MPEG2", {"Video", "MPEG Video"}},
    CodecIDRow{"V_MPEG4/ISO/AVC", {"Video", "AVC"}},
    CodecIDRow{"V_MPEGH/ISO/HEVC", {"Video", "HEVC"}},
    CodecIDRow{"V_MS/VFW/FOURCC", {"Video", "Video"}},
    CodecIDRow{"A_AAC", {"Audio", "AAC"}},
    CodecIDRow{"A_AAC-2", {"Audio", "AAC"}},
    CodecIDRow{"A_AC3", {"Audio", "AC-3"}},
    CodecIDRow{"A_EAC3", {"Audio", "E-AC-3"}},
    CodecIDRow{"A_DTS", {"Audio", "DTS"}},
    CodecIDRow{"A_FLAC", {"Audio", "FLAC"}},
    CodecIDRow{"A_OPUS", {"Audio", "Opus"}},
    CodecIDRow{"A_VORBIS", {"Audio", "Vorbis"}},
    CodecIDRow{"A_TRUEHD", {"Audio", "TrueHD"}},
    CodecIDRow{"A_MPEG/L2", {"Audio", "MPEG Audio"}},
    CodecIDRow{"A_MPEG/L3", {"Audio", "MPEG Audio"}},
    CodecIDRow{"A_PCM/INT/BIG", {"Audio", "PCM"}},
    CodecIDRow{"A_PCM/INT/LIT", {"Audio", "PCM"}},
    CodecIDRow{"A_PCM/FLOAT/IEEE", {"Audio", "PCM"}},
    CodecIDRow{"A_MS/ACM", {"Audio", "Audio"}},
    CodecIDRow{"S_TEXT/UTF8", {"Text", "UTF-8"}},
    CodecIDRow{"S_TEXT/ASS", {"Text", "ASS"}},
    CodecIDRow{"S_TEXT/SSA", {"Text", "SSA"}},
    CodecIDRow{"S_TEXT/WEBVTT", {"Text", "S_TEXT/WEBVTT"}},
    CodecIDRow{"D_WEBVTT/SUBTITLES", {"Text", "D_WEBVTT/SUBTITLES"}},
    CodecIDRow{"S_HDMV/PGS", {"Text", "PGS"}},
    CodecIDRow{"S_DVBSUB", {"Text", "DVB Subtitle"}},
    CodecIDRow{"S_VOBSUB", {"Text", "VobSub"}},
};

constexpr std::array<std::pair<std::string_view, std::string_view>, 21> kFormatInfo = {{
    {"AAC", "Advanced Audio Codec"},
    {"AV1", "AOMedia Video 1"},
    {"AVC", "Advanced Video Codec"},
    {"VP8", "Google VP8"},
    {"VP9", "Google VP9"},
    {"DTS", "Digital Theater Systems"},
    {"DTS ES", "Digital Theater Systems"},
    {"DTS XBR", "Digital Theater Systems"},
    {"DTS XLL", "Digital Theater Systems"},
    {"PCM", "PCM"},
    {"HEVC", "High Efficiency Video Coding"},
    {"Opus", "Opus"},
    {"VC-1", "SMPTE VC-1"},
    {"AC-3", "Audio Coding 3"},
    {"FLAC", "Free Lossless Audio Codec"},
    {"TrueHD", "Dolby TrueHD"},
    {"Vorbis", "Vorbis"},
    {"E-AC-3", "Enhanced AC-3"},
    {"E-AC-3 JOC", "Enhanced AC-3 with Joint Object Coding"},
    {"MPEG Audio", "MPEG Audio"},
    {"MPEG Video", "MPEG Video"},
}};

}  // namespace

MatroskaCodecKind MapMatroskaCodecID(std::string_view codecID, uint64_t trackType) {
  // string_view equality compares lengths before bytes, so most rows cost one integer compare.
  for (const CodecIDRow& row : kCodecIDs) {
    if (row.id == codecID) return row.mapped;
  }
  switch (trackType) {
    case 1: return {"Video", "Video"};
    case 2: return {"Audio", "Audio"};
    case 17: return {"Text", "Text"};
    default: return {};
  }
}

std::string_view MapMatroskaFormatInfo(std::string_view format) {
  for (const auto& [name, info] : kFormatInfo) {
    if (name == format) return info;
  }
  return {};
}

}  // namespace strev::mediaanalyzer
