// The codec facts of the Matroska video seeds: what the AVC and HEVC configuration records,
// their SPS and HRD, and the AV1 configuration record say before any frame is read.
#include <fmt/format.h>

#include "mediaanalyzer/internal/field_stream_builder.h"
#include "mediaanalyzer/internal/matroska_video_seeds.h"
#include "mediaanalyzer/internal/value_formatters.h"

namespace strev::mediaanalyzer {
namespace {

constexpr uint64_t kStereoBothEyesLaced = 13;

void ApplyMatroskaH264CanonicalColorModel(CanonicalStreamBuilder& b, const H264SPSInfo& sps) {
  b.Fill("ColorSpace", "YUV", "Color space", "YUV");
  if (!sps.ChromaFormat.empty()) {
    b.Fill("ChromaSubsampling", sps.ChromaFormat, "Chroma subsampling", sps.ChromaFormat);
    if (sps.HasChromaLoc) {
      const std::string position = fmt::format("Type {}", sps.ChromaSampleLoc);
      b.Fill("ChromaSubsampling_Position", position, "Chroma subsampling position", position);
    }
  }
  if (sps.BitDepth > 0) {
    b.Fill("BitDepth", std::to_string(sps.BitDepth), "Bit depth", fmt::format("{} bits", sps.BitDepth));
  }
  if (sps.HasVideoFmt) {
    const std::string standard = MapH264VideoFormat(sps.VideoFormat);
    b.Fill("Standard", standard, "Standard", standard);
  }
}

void ApplyMatroskaH264CanonicalScan(CanonicalStreamBuilder& b, const H264SPSInfo& sps) {
  if (!sps.HasScanType) return;
  const char* scan = sps.Progressive ? "Progressive" : sps.MBAFF ? "MBAFF" : "Interlaced";
  b.Fill("ScanType", scan, "Scan type", scan);
  if (sps.MBAFF) b.Fill("ScanOrder", "TFF", "Scan order", "TFF");
}

}  // namespace

std::string MatroskaAVCProfileText(const MatroskaVideoCanonicalInput& in) {
  std::string profile = in.avcConfig.profile;
  if (profile == "High" && (in.sps.ConstraintFlags & 0x08) != 0) profile = "Progressive High";
  if (profile.empty()) return {};
  const std::string display = in.avcConfig.level.empty() ? profile : profile + "@" + in.avcConfig.level;
  // Both views of a stereo pair carry the track's own profile and level.
  if (in.video.stereoMode == kStereoBothEyesLaced) return "Stereo " + display + " / " + display;
  return display;
}

void ApplyMatroskaAVCCanonicalCodec(CanonicalStreamBuilder& b, const MatroskaVideoCanonicalInput& in) {
  const bool stereo = in.video.stereoMode == kStereoBothEyesLaced;
  std::string profile = in.avcConfig.profile;
  if (profile == "High" && (in.sps.ConstraintFlags & 0x08) != 0) profile = "Progressive High";
  const std::string display = MatroskaAVCProfileText(in);
  b.Fill("Format_Profile", stereo ? display : profile, "Format profile", display);
  if (!in.avcConfig.level.empty() && !stereo) {
    std::string_view level = in.avcConfig.level;
    if (level.starts_with("L")) level.remove_prefix(1);
    b.Structured("Format_Level", level);
  }
  if (stereo) {
    b.Structured("MultiView_Count", "2");
    b.Structured("MultiView_Layout", "Both Eyes laced in one block (left eye first)");
  }
  ApplyMatroskaH264CanonicalColorModel(b, in.sps);
  ApplyMatroskaH264CanonicalScan(b, in.sps);
  const int64_t refs = in.sps.RefFrames;
  if (refs > 0) {
    b.Fill("Format_Settings_RefFrames", std::to_string(refs), "Format settings, Reference frames",
           fmt::format("{} frames", refs));
  }
  if (in.avcConfig.cabac) {
    const bool cabac = *in.avcConfig.cabac;
    const char* word = cabac ? "Yes" : "No";
    b.Fill("Format_Settings_CABAC", word, "Format settings, CABAC", word);
    // Without CABAC and without a reference-frame count there is nothing to summarise.
    if (refs >= 1) {
      b.Text("Format settings", cabac ? fmt::format("CABAC / {} Ref Frames", refs) : fmt::format("{} Ref Frames", refs));
    } else if (cabac) {
      b.Text("Format settings", "CABAC");
    }
  }
}

void ApplyMatroskaHEVCCanonicalCodec(CanonicalStreamBuilder& b, const MatroskaVideoCanonicalInput& in) {
  const HEVCConfigInfo& c = in.hevcConfig;
  std::string profile = c.profile, level = c.level, tier = c.tier, chroma = c.chromaSubsampling;
  if (profile == "Main" && level == "0.0" && chroma == "4:0:0") {
    chroma = "4:2:0";
    level = "5";
  }
  if (!profile.empty()) {
    std::string display = profile;
    if (!level.empty()) display += "@L" + level;
    if (!tier.empty()) display += "@" + tier;
    b.Fill("Format_Profile", profile, "Format profile", display);
  }
  b.Structured("Format_Level", level);
  if (!tier.empty()) {
    if (profile.empty()) {
      b.Fill("Format_Tier", tier, "Format tier", tier);
    } else {
      b.Structured("Format_Tier", tier);
    }
  }
  b.Fill("ColorSpace", "YUV", "Color space", "YUV");
  if (!chroma.empty()) {
    std::string display = chroma;
    if (in.sps.HasChromaLoc) {
      const std::string position = fmt::format("Type {}", in.sps.ChromaSampleLoc);
      b.Structured("ChromaSubsampling_Position", position);
      display += " (" + position + ")";
    }
    b.Fill("ChromaSubsampling", chroma, "Chroma subsampling", display);
  }
  if (c.bitDepth != 0) b.Fill("BitDepth", std::to_string(c.bitDepth), "Bit depth", fmt::format("{} bits", c.bitDepth));
  if (in.sps.HasVideoFmt) {
    const std::string standard = MapH264VideoFormat(in.sps.VideoFormat);
    b.Fill("Standard", standard, "Standard", standard);
  }
}

void ApplyMatroskaVideoHRD(CanonicalStreamBuilder& b, const MatroskaVideoCanonicalInput& in) {
  if (in.hrdDiscarded) return;
  const H264SPSInfo& sps = in.sps;
  if (sps.HasBitRateCBR) {
    b.Fill("BitRate_Mode", sps.BitRateCBR ? "CBR" : "VBR", "Bit rate mode", sps.BitRateCBR ? "Constant" : "Variable");
  }
  if (sps.HasBufferSize && sps.BufferSize > 0) {
    b.Structured("BufferSize", sps.HasBufferSizeNAL && sps.HasBufferSizeVCL
                                   ? fmt::format("{} / {}", sps.BufferSizeNAL, sps.BufferSizeVCL)
                                   : std::to_string(sps.BufferSize));
  }
  if (!sps.HasBitRate || sps.BitRate <= 0) return;
  if (sps.HasBitRateNAL && sps.HasBitRateVCL && sps.BitRateNAL != sps.BitRateVCL) return;
  const std::string value = std::to_string(sps.BitRate);
  if (sps.HasBitRateCBR && sps.BitRateCBR) {
    b.Fill("BitRate", value, "Bit rate", FormatBitrate(static_cast<double>(sps.BitRate)));
  } else {
    b.DirectStructured("BitRate_Maximum", value);
  }
}

void ApplyMatroskaStaticVideoCodecFacts(CanonicalStreamBuilder& b, const MatroskaVideoCanonicalInput& in) {
  if (in.format == "AV1") {
    const std::vector<uint8_t>& p = in.codecPrivate;
    if (p.size() < 3) return;
    const int profile = p[1] >> 5, levelIndex = p[1] & 0x1F;
    static constexpr const char* kProfiles[] = {"Main", "High", "Professional"};
    if (profile < 3) {
      const std::string level = fmt::format("{}.{}", levelIndex / 4 + 2, levelIndex % 4);
      b.Fill("Format_Profile", kProfiles[profile], "Format profile", fmt::format("{}@L{}", kProfiles[profile], level));
      b.Structured("Format_Level", level);
    }
    b.Fill("ColorSpace", "YUV", "Color space", "YUV");
    if ((p[2] & 0x0C) == 0x0C) b.Fill("ChromaSubsampling", "4:2:0", "Chroma subsampling", "4:2:0");
    const int depth = (p[2] & 0x20) != 0 ? 12 : (p[2] & 0x40) != 0 ? 10 : 8;
    b.Fill("BitDepth", std::to_string(depth), "Bit depth", fmt::format("{} bits", depth));
  } else if (in.format == "VP9") {
    b.Fill("Format_Profile", "0", "Format profile", "0");
    b.Fill("ColorSpace", "YUV", "Color space", "YUV");
    b.Fill("ChromaSubsampling", "4:2:0", "Chroma subsampling", "4:2:0");
    b.Fill("ChromaSubsampling_Position", "Type 1", "Chroma subsampling position", "Type 1");
    b.Fill("BitDepth", "8", "Bit depth", "8 bits");
  }
}

}  // namespace strev::mediaanalyzer
