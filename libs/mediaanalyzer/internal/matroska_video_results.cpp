// The video probes' facts written into the Matroska video streams after the cluster scan, codec
// by codec: AVC in-band SPS, field order, encoder, slices, GOP, AFD and time code; the MPEG-1/2
// parser and its TMPGEnc library; MPEG-4 Visual; VP9 and AV1 colour; HEVC encoder, in-band SPS
// and time code. The HDR and colour steps shared by every codec follow (matroska_video_hdr).
#include "mediaanalyzer/internal/matroska_video_results.h"

#include <fmt/format.h>

#include <cmath>

#include "base/strings.h"
#include "mediaanalyzer/internal/canonical_seed.h"
#include "mediaanalyzer/internal/h264_annexb.h"
#include "mediaanalyzer/internal/h264_gop.h"
#include "mediaanalyzer/internal/json_values.h"
#include "mediaanalyzer/internal/matroska_inband_sps.h"
#include "mediaanalyzer/internal/matroska_stats.h"
#include "mediaanalyzer/internal/matroska_tracks.h"
#include "mediaanalyzer/internal/matroska_video_appliers.h"
#include "mediaanalyzer/internal/matroska_video_rates.h"
#include "mediaanalyzer/internal/mpeg_ts_canonical.h"
#include "mediaanalyzer/internal/numbers.h"

namespace strev::mediaanalyzer {

namespace {

void Fill(Stream& s, std::string_view key, std::string_view value, std::string_view label = {}) {
  ReplaceCanonicalSeedFill(&s, key, value, label, label.empty() ? std::string_view() : value);
}

std::optional<double> VideoResultsDouble(std::string_view text) {
  const auto v = ParseFloat(text);
  if (!v || !std::isfinite(*v)) return std::nullopt;
  return v;
}

// "x264 core ..." → "x264 - core ..." (and the same for x265).
std::string DashedLibrary(const std::string& text, std::string_view encoder) {
  const std::string plain = std::string(encoder) + " ";
  const std::string dashed = std::string(encoder) + " - ";
  if (text.starts_with(plain) && !text.starts_with(dashed)) return dashed + text.substr(plain.size());
  return text;
}

void ApplyAVCLibrary(Stream& s, const MatroskaVideoProbe& p) {
  if (p.writingLib.empty()) return;
  const std::string current = MatroskaStreamDisplay("Writing library", s);
  const std::string lower = ToLower(current);
  if (current.empty() || current == "AVC Coding" || current.starts_with("Lavc") ||
      lower.find("ffmpeg") != std::string::npos || lower.find("libx264") != std::string::npos) {
    const std::string structured = DashedLibrary(p.writingLib, "x264");
    ReplaceCanonicalSeedFill(&s, "Encoded_Library", structured, "Writing library", p.writingLib);
    const auto [name, version] = SplitEncodedLibrary(structured);
    if (!name.empty()) {
      OverrideCanonicalSeedStructured(&s, "Encoded_Library_Name", name);
      if (!version.empty()) OverrideCanonicalSeedStructured(&s, "Encoded_Library_Version", version);
    }
  }
}

void ApplyAVC(Stream& s, const MatroskaVideoProbe& p) {
  H264SPSInfo sps = p.h264SPS;
  std::string timeCode = p.timeCode;
  if (const H264AnnexBDetails details = ParseH264AnnexBDetails(p.avcAnnexB); details.ok) {
    sps = details.sps;
    const bool mismatch = p.h264SPS.HasScanType && p.h264SPS.MBAFF != details.sps.MBAFF;
    ApplyMatroskaInBandH264SPS(&s, mismatch, details.sps);
    if (timeCode.empty()) timeCode = H264TimeCodeFromAnnexB(p.avcAnnexB, details.sps);
  }
  if (const auto order = H264FirstFieldOrder(p.avcAnnexB, sps)) {
    Fill(s, "ScanOrder", *order, "Scan order");
    ApplyMatroskaAVCFieldCadence(&s, sps);
  }
  if (const std::string method = H264FieldPictureStoreMethod(p.avcAnnexB, sps); !method.empty()) {
    ReplaceCanonicalSeedText(&s, "Scan type, store method", method);
  }
  if (p.activeFormat > 0) {
    Fill(s, "ActiveFormatDescription", std::to_string(p.activeFormat));
    if (p.activeFormat == 8 && MatroskaAFD8MatchesCinemaGeometry(s)) {
      Fill(s, "PixelAspectRatio", "0.999");
      Fill(s, "DisplayAspectRatio", "2.350");
    }
  }
  ApplyAVCLibrary(s, p);
  if (!p.encoding.empty() && MatroskaStreamDisplay("Encoding settings", s).empty()) {
    Fill(s, "Encoded_Library_Settings", p.encoding, "Encoding settings");
  }
  if (p.sliceCount > 1) Fill(s, "Format_Settings_SliceCount", std::to_string(p.sliceCount));
  if (const auto gop = InferH264GOP(p.avcAnnexB, {sps})) {
    const bool tooFew = p.targetPackets > 0 && gop->n > 0 && 5 * gop->n >= p.packetCount;
    if (!tooFew) {
      const std::string text =
          gop->m != 0 ? fmt::format("M={}, N={}", gop->m, gop->n) : fmt::format("N={}", gop->n);
      Fill(s, "Format_Settings_GOP", text, "Format settings, GOP");
    }
  }
  if (!timeCode.empty() && MatroskaCarryStereoMode(s) != 13) {
    Fill(s, "TimeCode_FirstFrame", timeCode, "Time code of first frame");
  }
  if (const std::string library = MatroskaStreamDisplay("Writing library", s); !library.empty()) {
    const std::string normalised = CanonicalEncodedLibrary(library);
    ReplaceCanonicalSeedFill(&s, "Encoded_Library", normalised, "Writing library", library);
    const auto [name, version] = SplitEncodedLibrary(normalised);
    if (!name.empty()) OverrideCanonicalSeedStructured(&s, "Encoded_Library_Name", name);
    if (!version.empty()) OverrideCanonicalSeedStructured(&s, "Encoded_Library_Version", version);
  }
  if (const std::string settings = MatroskaStreamDisplay("Encoding settings", s); !settings.empty()) {
    Fill(s, "Encoded_Library_Settings", settings, "Encoding settings");
  }
}

void ApplyMPEGVideo(Stream& s, MatroskaVideoProbe& p) {
  static constexpr std::string_view kTMPGEnc = "encoded by TMPGEnc ";
  ApplyMatroskaMPEG2Probe(&s, &p.mpeg2);
  if (p.writingLib.empty()) return;
  std::string library = p.writingLib;
  if (library.find("Video Mastering Works") != std::string::npos && !library.starts_with(kTMPGEnc)) {
    library = std::string(kTMPGEnc) + library;
  }
  Fill(s, "Encoded_Library", library, "Writing library");
  if (library.starts_with(kTMPGEnc)) {
    Fill(s, "Encoded_Library_Name", "TMPGEnc");
    Fill(s, "Encoded_Library_Version", std::string_view(library).substr(kTMPGEnc.size()));
  }
}

void ApplyVP9(Stream& s, const VP9FrameInfo& v) {
  Fill(s, "Format_Profile", std::to_string(v.profile), "Format profile");
  Fill(s, "ColorSpace", v.colorSpace, "Color space");
  Fill(s, "ChromaSubsampling", v.chroma, "Chroma subsampling");
  if (v.bitDepth > 0) {
    ReplaceCanonicalSeedFill(&s, "BitDepth", std::to_string(v.bitDepth), "Bit depth",
                             fmt::format("{} bits", v.bitDepth));
  }
  if (v.chroma == "4:2:0") Fill(s, "ChromaSubsampling_Position", "Type 1", "Chroma subsampling position");
  ApplyMatroskaProbedColor(&s, false, v.colorRange, "", "", v.matrixCoefficients);
}

void ApplyAV1(Stream& s, const AV1SequenceInfo& a) {
  ApplyMatroskaProbedColor(&s, a.descriptionPresent, a.colorRange, a.colorPrimaries, a.transferCharacteristics,
                           a.matrixCoefficients);
  if (a.filmGrainPresent) ReplaceCanonicalSeedText(&s, "Format settings", "Film Grain Synthesis");
}

void ApplyHEVC(Stream& s, const MatroskaVideoProbe& p) {
  const HEVCHDRInfo& h = p.hdrInfo;
  if (!h.x265Library.empty()) {
    const std::string structured = DashedLibrary(h.x265Library, "x265");
    ReplaceCanonicalSeedFill(&s, "Encoded_Library", structured, "Writing library", h.x265Library);
    Fill(s, "Encoded_Library_Name", "x265");
    const auto [name, version] = SplitEncodedLibrary(structured);
    if (!version.empty()) {
      Fill(s, "Encoded_Library_Version", version);
    } else {
      ClearCanonicalSeedField(&s, "Encoded_Library_Version", "");
    }
    if (!h.x265Settings.empty()) Fill(s, "Encoded_Library_Settings", h.x265Settings, "Encoding settings");
  }
  if (p.hevcSPS.Width != 0 && p.hevcSPS.Height != 0) ApplyMatroskaInBandHEVCSPS(&s, p.hevcSPS);
  if (h.x265Library.empty() && !h.encoderLibrary.empty()) {
    Fill(s, "Encoded_Library", h.encoderLibrary, "Writing library");
    if (!h.encoderName.empty()) Fill(s, "Encoded_Library_Name", h.encoderName);
    if (!h.encoderVersion.empty()) Fill(s, "Encoded_Library_Version", h.encoderVersion);
  }
  if (!h.timeCode.empty()) Fill(s, "TimeCode_FirstFrame", h.timeCode, "Time code of first frame");
}

}  // namespace

int64_t MatroskaCarryStereoMode(const Stream& stream) {
  return stream.mkvTrack ? static_cast<int64_t>(stream.mkvTrack->stereoMode) : 0;
}

bool MatroskaAFD8MatchesCinemaGeometry(const Stream& stream) {
  const auto dar = VideoResultsDouble(MatroskaStreamScalar("DisplayAspectRatio", stream));
  if (dar && std::fabs(*dar - 2.35) < 0.01) return true;
  const auto w = VideoResultsDouble(MatroskaStreamScalar("Width", stream));
  const auto h = VideoResultsDouble(MatroskaStreamScalar("Height", stream));
  return w && h && *w > 0 && *h > 0 && std::fabs(*w / *h - 2.35) < 0.01;
}

void ApplyMatroskaAVCFieldCadence(Stream* stream, const H264SPSInfo& sps) {
  if (stream == nullptr || sps.FrameRate <= 0) return;
  Stream& s = *stream;
  const auto rate = VideoResultsDouble(MatroskaStreamScalar("FrameRate", s));
  if (!rate || std::fabs(*rate - 2 * sps.FrameRate) >= 0.001) return;
  ReplaceCanonicalSeedFill(&s, "FrameRate_Mode", "VFR", "Frame rate mode", "Variable");
  const std::string container = fmt::format("{:.3f}", *rate);
  ReplaceCanonicalSeedFill(&s, "FrameRate", container, *rate > 0 ? "Frame rate" : "",
                           *rate > 0 ? fmt::format("{} FPS", container) : "");
  Fill(s, "FrameRate_Original", fmt::format("{:.3f}", sps.FrameRate));
  if (const MatroskaRateRatio ratio = MatroskaFrameRateRatio(*rate); ratio.num > 0 && ratio.den > 0) {
    Fill(s, "FrameRate_Num", std::to_string(ratio.num));
    Fill(s, "FrameRate_Den", std::to_string(ratio.den));
  }
}

void ApplyMatroskaVideoProbes(std::vector<Stream>& streams, MatroskaVideoProbes& probes) {
  if (probes.empty()) return;
  for (Stream& s : streams) {
    if (s.Kind != "Video") continue;
    const auto it = probes.find(StreamTrackNumber(s));
    if (it == probes.end()) continue;
    MatroskaVideoProbe& p = it->second;
    if (p.codec == "AVC") ApplyAVC(s, p);
    if (p.codec == "MPEG Video") ApplyMPEGVideo(s, p);
    if (p.codec == "MPEG-4 Visual" && p.mpeg4Seen) ApplyMatroskaMPEG4VisualProbe(&s, p.mpeg4Visual);
    if (p.codec == "VP9" && p.vp9Seen) ApplyVP9(s, p.vp9);
    if (p.codec == "AV1" && p.av1Seen) ApplyAV1(s, p.av1);
    if (p.codec == "HEVC") ApplyHEVC(s, p);
    ApplyMatroskaVideoHDR(s, p.hdrInfo);
  }
}

}  // namespace strev::mediaanalyzer
