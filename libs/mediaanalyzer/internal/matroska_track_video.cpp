// The video half of the TrackEntry parse: codec ID and format refined from the private data,
// the configuration records, the colour merge of container and parameter sets, and the video
// text view, deferred facts and seed.
#include <fmt/format.h>

#include <cmath>

#include "base/strings.h"
#include "mediaanalyzer/internal/canonical_seed.h"
#include "mediaanalyzer/internal/dolby_vision.h"
#include "mediaanalyzer/internal/hevc_annexb.h"
#include "mediaanalyzer/internal/hevc_sei.h"
#include "mediaanalyzer/internal/json_values.h"
#include "mediaanalyzer/internal/matroska_track_parse.h"
#include "mediaanalyzer/internal/matroska_video_rates.h"
#include "mediaanalyzer/internal/matroska_video_seeds.h"
#include "mediaanalyzer/internal/value_formatters.h"

namespace strev::mediaanalyzer::matroska_track {
namespace {

constexpr double kExactNTSCFilm = 24000.0 / 1001.0;
constexpr uint64_t kStereoLacedPair = 13;

bool HasField(const std::vector<Field>& fields, std::string_view name) {
  for (const Field& f : fields) {
    if (f.Name == name) return true;
  }
  return false;
}

bool HasValuedField(const std::vector<Field>& fields, std::string_view name) {
  for (const Field& f : fields) {
    if (f.Name == name && !f.Value.empty()) return true;
  }
  return false;
}

std::string FieldValue(const std::vector<Field>& fields, std::string_view name) {
  for (const Field& f : fields) {
    if (f.Name == name) return f.Value;
  }
  return {};
}

MatroskaVideoCanonicalInput SeedInput(const TrackState& t) {
  MatroskaVideoCanonicalInput in;
  in.format = t.format;
  in.codecID = t.codecID;
  in.codecName = t.v.codecName;
  if (t.format == "VP8" || t.format == "VP9" || t.format == "AV1") {
    in.codecPrivate.assign(t.v.codecPrivate.begin(), t.v.codecPrivate.end());
  }
  in.title = t.v.name;
  in.language = t.languageCode;
  in.languageTag = t.rawLanguage;
  in.trackNumber = t.v.trackNumber;
  in.trackUID = t.v.trackUID;
  in.compressionAlgorithm = t.v.compressionAlgorithm;
  in.defaultDuration = t.v.defaultDuration;
  in.timestampScale = t.timecodeScale;
  in.durationSeconds = t.durationSeconds;
  in.durationPrecision = t.durationPrecision;
  in.bitRate = t.v.bitRate;
  in.video = t.v.video;
  in.vc1 = t.vc1;
  in.sps = t.sps;
  in.configSPS = t.parsedSPS;
  in.avcConfig = t.avcConfig;
  in.hevcConfig = t.hevcConfig;
  in.hrdDiscarded = t.lowBitRate;
  in.hdrFormat = t.dolbyVisionText;
  in.isDefault = t.isDefault;
  in.forced = t.isForced;
  in.serviceKinds = t.serviceKinds;
  return in;
}

void ReadVideoForWindows(TrackState& t) {
  const EbmlBytes p = t.v.codecPrivate;
  if (t.codecID != "V_MS/VFW/FOURCC" || p.size() < 20) return;
  std::string fourcc(p.begin() + 16, p.begin() + 20);
  while (!fourcc.empty() && (fourcc.back() == '\0' || fourcc.back() == ' ')) fourcc.pop_back();
  const std::string upper = ToUpper(fourcc);
  if (upper == "WVC1") {
    t.codecID += " / WVC1";
    t.format = "VC-1";
    t.vc1 = ParseVC1AnnexBMeta(p).value_or(VC1SequenceInfo{});
  } else if (upper == "XVID" || upper == "DIVX" || upper == "DX50") {
    t.codecID += " / " + upper;
    t.format = "MPEG-4 Visual";
  }
}

void ReadAVC(TrackState& t) {
  const EbmlBytes p = t.v.codecPrivate;
  if (t.codecID != "V_MPEG4/ISO/AVC" || p.empty()) return;
  AVCConfigDetails details = ParseAVCConfigDetails(p);
  t.codecFields = std::move(details.fields);
  t.parsedSPS = details.sps;
  t.sps = details.sps;
  t.avcConfig = std::move(details.config);
  if (t.sps.HasBitRate && t.sps.BitRate < 10000) {
    t.sps.HasBitRate = t.sps.HasBitRateCBR = false;
    t.sps.HasBufferSize = t.sps.HasBufferSizeNAL = t.sps.HasBufferSizeVCL = false;
    t.lowBitRate = true;
  }
  t.carry.nalLengthSize = p.size() >= 5 ? (p[4] & 3) + 1 : 0;
  if (t.v.video.stereoMode == kStereoLacedPair) {
    MatroskaVideoCanonicalInput in;
    in.avcConfig = t.avcConfig;
    in.sps = t.sps;
    in.video.stereoMode = t.v.video.stereoMode;
    if (const std::string profile = MatroskaAVCProfileText(in); !profile.empty()) {
      t.codecFields = SetFieldValue(std::move(t.codecFields), "Format profile", profile);
    }
  }
}

void ReadAV1(TrackState& t) {
  const EbmlBytes p = t.v.codecPrivate;
  if (t.codecID != "V_AV1" || p.size() < 3) return;
  static constexpr const char* kProfiles[] = {"Main", "High", "Professional"};
  const int profile = p[1] >> 5, level = p[1] & 0x1F;
  if (profile < 3) {
    t.codecFields.push_back({"Format profile", fmt::format("{}@L{}.{}", kProfiles[profile], (level >> 2) + 2, level & 3)});
  }
  const int depth = (p[2] & 0x20) != 0 ? 12 : (p[2] & 0x40) != 0 ? 10 : 8;
  t.codecFields.push_back({"Color space", "YUV"});
  if ((p[2] & 0x0C) == 0x0C) t.codecFields.push_back({"Chroma subsampling", "4:2:0"});
  t.codecFields.push_back({"Bit depth", fmt::format("{} bits", depth)});
}

void AppendVC1Fields(TrackState& t) {
  if (t.format != "VC-1") return;
  const VC1SequenceInfo& vc1 = t.vc1;
  t.codecFields.push_back({"Format profile", vc1.Profile.empty() ? "Advanced" : vc1.Profile});
  t.codecFields.push_back({"Format level", vc1.Level == 0 ? "3" : std::to_string(vc1.Level)});
  t.codecFields.push_back({"Color space", "YUV"});
  t.codecFields.push_back({"Chroma subsampling", vc1.ChromaSubsampling.empty() ? "4:2:0" : vc1.ChromaSubsampling});
  t.codecFields.push_back({"Bit depth", "8 bits"});
  t.codecFields.push_back({"Scan type", vc1.ScanType.empty() ? "Progressive" : vc1.ScanType});
  t.codecFields.push_back({"Compression mode", "Lossy"});
}

void ReadDolbyVision(TrackState& t, EbmlBytes p) {
  t.dolbyVisionText = ParseDolbyVisionConfigFromPrivate(p);
  EbmlBytes source = p;
  if (t.dolbyVisionText.empty()) {
    // A block-addition mapping carries the record elsewhere in the TrackEntry.
    t.dolbyVisionText = ParseDolbyVisionConfigFromPrivate(t.entry);
    source = t.entry;
  }
  if (!t.dolbyVisionText.empty()) {
    const DolbyVisionParse raw = ParseDolbyVisionConfigFromPrivateRaw(source);
    t.carry.dolbyVision = raw.config;
    t.carry.hasDolbyVision = raw.ok;
    t.carry.dolbyVisionCount = raw.ok ? 1 : 0;
  }
  const std::vector<DolbyVisionConfig> all = ParseDolbyVisionConfigsFromPrivate(t.entry);
  if (!all.empty()) {
    t.carry.dolbyVision = all.front();
    t.dolbyVisionText = FormatDolbyVisionHDR(all.front());
    t.carry.dolbyVisionCount = static_cast<int>(all.size());
    t.carry.hasDolbyVision = true;
  }
}

void ReadHEVC(TrackState& t) {
  const EbmlBytes p = t.v.codecPrivate;
  if (t.codecID != "V_MPEGH/ISO/HEVC" || p.empty()) return;
  HEVCConfigResult r = ParseHEVCConfig(p);
  t.codecFields = std::move(r.fields);
  t.hevcConfig = r.config;
  t.parsedSPS = r.config.sps;
  t.carry.nalLengthSize = r.config.nalLengthSize;
  HEVCHDRInfo hdr;
  ParseHEVCConfigSEI(p, &hdr);
  if (!hdr.x265Library.empty()) {
    t.carry.hevcX265Library = hdr.x265Library;
    t.carry.hevcX265Settings = hdr.x265Settings;
  }
  const H264SPSInfo& s = t.parsedSPS;
  if (s.Width != 0 || s.CodedWidth != 0 || !s.ColorPrimaries.empty()) t.sps = s;
  ReadDolbyVision(t, p);
  if (FieldValue(t.codecFields, "Format profile") == "Main@L0.0" &&
      FieldValue(t.codecFields, "Chroma subsampling") == "4:0:0") {
    t.codecFields = SetFieldValue(std::move(t.codecFields), "Format profile", "Main@L5");
    t.codecFields = SetFieldValue(std::move(t.codecFields), "Chroma subsampling", "4:2:0");
  }
}

bool AnySourceContains(const MatroskaVideoInfo& v, std::string_view word) {
  for (const std::string* s : {&v.colourRangeSource, &v.colourPrimariesSource, &v.transferSource, &v.matrixSource}) {
    if (TextContains(*s, word)) return true;
  }
  return false;
}

}  // namespace

void RefineVideo(TrackState& t) {
  ReadVideoForWindows(t);
  ReadAVC(t);
  ReadAV1(t);
  AppendVC1Fields(t);
  ReadHEVC(t);
  t.carry.h264SPS = t.sps;
}

void MergeVideoColour(TrackState& t) {
  MatroskaVideoInfo& v = t.v.video;
  const H264SPSInfo& s = t.sps;
  if (s.CodedWidth != 0) v.storedWidth = s.CodedWidth;
  if (s.CodedHeight != 0) v.storedHeight = s.CodedHeight;
  if (v.displayWidth == 0 && s.Width != 0) v.displayWidth = s.Width;
  if (v.displayHeight == 0 && s.Height != 0) v.displayHeight = s.Height;
  const auto merge = [&](const std::string& stream, std::string& value, std::string& source, bool matrix) {
    if (stream.empty()) return;
    if (!value.empty()) {
      if (TextContains(source, "Container") && value == stream) source = "Container / Stream";
      return;
    }
    value = stream;
    source = matrix && AnySourceContains(v, "Container") ? "Container / Stream" : "Stream";
  };
  merge(s.ColorRange, v.colourRange, v.colourRangeSource, false);
  merge(s.ColorPrimaries, v.colourPrimaries, v.colourPrimariesSource, false);
  merge(s.TransferCharacteristics, v.transfer, v.transferSource, false);
  merge(s.MatrixCoefficients, v.matrix, v.matrixSource, true);
  if (v.colourPrimaries == "SMPTE 170M") v.colourPrimaries = "BT.601 NTSC";
  if (v.matrix == "SMPTE 170M") v.matrix = "BT.601";
  t.width = s.Width != 0 ? s.Width : v.pixelWidth;
  t.height = s.Height != 0 ? s.Height : v.pixelHeight;
  t.storedWidth = s.CodedWidth != 0 ? s.CodedWidth : t.width;
  t.storedHeight = s.CodedHeight != 0 ? s.CodedHeight : t.height;
}

void AppendVideoText(TrackState& t) {
  std::vector<Field>& f = t.fields;
  f.insert(f.end(), t.codecFields.begin(), t.codecFields.end());
  const MatroskaVideoInfo& v = t.v.video;
  const H264SPSInfo& s = t.sps;
  if (t.width != 0) f.push_back({"Width", FormatPixels(t.width)});
  if (t.height != 0) f.push_back({"Height", FormatPixels(t.height)});
  uint64_t num = v.displayWidth, den = v.displayHeight;
  if (num == 0 || den == 0 ||
      (t.width != 0 && t.height != 0 &&
       std::abs(static_cast<double>(t.width) / t.height - static_cast<double>(num) / den) < 0.005)) {
    num = t.width, den = t.height;
  }
  if (s.HasSAR && s.SARWidth != 0 && s.SARHeight != 0 && !(s.SARWidth == 1 && s.SARHeight == 1)) {
    num = t.width * s.SARWidth, den = t.height * s.SARHeight;
  }
  if (const std::string dar = FormatAspectRatio(num, den); !dar.empty()) f.push_back({"Display aspect ratio", dar});
  if (!HasField(f, "Standard") && t.width == 720) {
    if (t.height == 480) f.push_back({"Standard", "NTSC"});
    if (t.height == 576) f.push_back({"Standard", "PAL"});
  }
  const uint64_t dd = t.v.defaultDuration;
  if (dd != 0) {
    const double fps = 1e9 / static_cast<double>(dd);
    t.frameRate = fps;
    f.push_back({"Frame rate mode", "Constant"});
    std::string text = FormatFrameRateWithRatio(fps);
    if (t.lowBitRate) text = FormatFrameRate(fps);
    const double ps = s.FrameRate;
    if (std::abs(ps - 24) < 1e-9 && std::abs(fps - kExactNTSCFilm) < 0.005) text = FormatFrameRate(kExactNTSCFilm);
    if (ps > 0 && std::abs(ps - 23.976) >= 1e-9 && std::abs(ps - 23.976) < 0.001 &&
        std::abs(ps - kExactNTSCFilm) >= 1e-9) {
      text = FormatFrameRate(ps);
    }
    f.push_back({"Frame rate", text});
    if (t.durationSeconds > 0) {
      const double rounded = std::round(fps * 1000) / 1000;
      t.frameCount = rounded == 0 ? 0 : static_cast<int64_t>(std::round(rounded * t.durationSeconds));
    }
  }
  const uint64_t bitRate = t.v.bitRate;
  if (bitRate != 0) {
    f.push_back({"Bit rate", FormatBitrate(static_cast<double>(bitRate))});
    if (s.HasBitRateCBR) f.push_back({"Bit rate mode", s.BitRateCBR ? "Constant" : "Variable"});
    if (dd != 0 && t.storedWidth != 0 && t.storedHeight != 0) {
      const std::string bpf =
          FormatBitsPerPixelFrame(t.storedWidth, t.storedHeight, static_cast<double>(bitRate), t.frameRate);
      if (!bpf.empty()) f.push_back({"Bits/(Pixel*Frame)", bpf});
    }
  }
  if (s.HasBitRateCBR && !HasField(f, "Bit rate mode")) f.push_back({"Bit rate mode", s.BitRateCBR ? "Constant" : "Variable"});
  const std::pair<const char*, const std::string*> colour[] = {{"Color range", &v.colourRange},
                                                               {"Color primaries", &v.colourPrimaries},
                                                               {"Transfer characteristics", &v.transfer},
                                                               {"Matrix coefficients", &v.matrix}};
  for (const auto& [label, value] : colour) {
    if (!value->empty() && !HasValuedField(f, label)) f.push_back({label, *value});
  }
  if (v.masteringPresent) {
    if (!v.masteringPrimaries.empty() && !HasValuedField(f, "Mastering display color primaries")) {
      f.push_back({"Mastering display color primaries", v.masteringPrimaries});
    }
    if (v.masteringLuminanceMin > 0 && v.masteringLuminanceMax > 0 && !HasValuedField(f, "Mastering display luminance")) {
      f.push_back({"Mastering display luminance", FormatMasteringLuminance(v.masteringLuminanceMin, v.masteringLuminanceMax)});
    }
  }
  if (v.maxCLL != 0 && !HasField(f, "Maximum Content Light Level")) {
    f.push_back({"Maximum Content Light Level", fmt::format("{} cd/m2", v.maxCLL)});
  }
  if (v.maxFALL != 0 && !HasField(f, "Maximum Frame-Average Light Level")) {
    f.push_back({"Maximum Frame-Average Light Level", fmt::format("{} cd/m2", v.maxFALL)});
  }
  if (!t.dolbyVisionText.empty() && !HasField(f, "HDR format")) {
    f = InsertFieldBefore(std::move(f), "HDR format", t.dolbyVisionText, "Codec ID");
  }
  const bool anyColour = !v.colourRange.empty() || !v.colourPrimaries.empty() || !v.transfer.empty() || !v.matrix.empty();
  if (!HasField(f, "Color space") && (t.codecID == "V_MPEG4/ISO/AVC" || t.codecID == "V_MPEGH/ISO/HEVC" ||
                                      (anyColour && AnySourceContains(v, "Stream")))) {
    f.push_back({"Color space", "YUV"});
  }
}

void SetVideoDeferredFacts(TrackState& t) {
  MatroskaDeferredFacts& d = t.deferred;
  const MatroskaVideoInfo& v = t.v.video;
  const H264SPSInfo& s = t.sps;
  const bool avc = t.codecID == "V_MPEG4/ISO/AVC";
  if (v.stereoMode == kStereoLacedPair) {
    d.Set("MultiView_Count", "2");
    d.Set("MultiView_Layout", "Both Eyes laced in one block (left eye first)");
  }
  uint64_t storedHeight = t.storedHeight;
  if (avc && storedHeight == t.height && t.height % 16 != 0) storedHeight = (t.height + 15) / 16 * 16;
  if (t.storedWidth != 0 && t.width != 0 && t.storedWidth != t.width) d.Set("Stored_Width", Decimal(t.storedWidth));
  if (storedHeight != 0 && t.height != 0 && storedHeight != t.height) d.Set("Stored_Height", Decimal(storedHeight));
  if (s.HasSAR && s.SARWidth != 0 && s.SARHeight != 0 && s.SARWidth != s.SARHeight && t.width != 0 && t.height != 0) {
    const double par = static_cast<double>(s.SARWidth) / s.SARHeight;
    const bool storedDiffers = t.storedWidth != t.width || t.storedHeight != t.height;
    const bool displayStated =
        v.displayWidthPresent && v.displayHeightPresent && v.displayWidth != 0 && v.displayHeight != 0;
    if (storedDiffers && displayStated &&
        std::abs(static_cast<double>(v.displayWidth) / v.displayHeight - par * t.width / t.height) > 1e-9) {
      d.Set("PixelAspectRatio", FormatMatroskaRatio(t.height * v.displayWidth, t.width * v.displayHeight));
      d.Set("PixelAspectRatio_Original", FormatMatroskaRatio(s.SARWidth, s.SARHeight));
      d.Set("DisplayAspectRatio", FormatMatroskaRatio(v.displayWidth, v.displayHeight));
      d.Set("DisplayAspectRatio_Original", FormatMatroskaRatio(s.SARWidth * t.width, s.SARHeight * t.height));
    } else {
      d.Set("PixelAspectRatio", FormatJSONFloat(par));
      if (!storedDiffers && std::abs(par - 1) < 0.01) {
        d.Set("PixelAspectRatio", "1.000");
        d.Set("DisplayAspectRatio", FormatJSONFloat(static_cast<double>(t.width) / t.height));
      }
    }
  }
  const uint64_t dd = t.v.defaultDuration;
  if (std::abs(s.FrameRate - 24) < 1e-9 && dd != 0 && std::abs(1e9 / static_cast<double>(dd) - kExactNTSCFilm) < 0.005) {
    d.Set("FrameRate_Num", "23976");
    d.Set("FrameRate_Den", "1000");
    d.Set("FrameRate_Original", "24.000");
  }
  if (s.HasFixedFrameRate && !s.FixedFrameRate && FieldValue(t.fields, "Frame rate mode") == "Constant") {
    d.Set("FrameRate_Mode_Original", "VFR");
  }
  if (avc && s.FrameRate > 0 && std::abs(s.FrameRate - kExactNTSCFilm) < 1e-9) {
    d.Set("FrameRate_Num", "24000");
    d.Set("FrameRate_Den", "1001");
  }
  const bool anyColour = !v.colourRange.empty() || !v.colourPrimaries.empty() || !v.transfer.empty() || !v.matrix.empty();
  if (anyColour) {
    const std::string label = !AnySourceContains(v, "Stream")     ? "Container"
                              : AnySourceContains(v, "Container") ? "Container / Stream"
                                                                  : "Stream";
    if (!v.colourPrimaries.empty() || !v.transfer.empty() || !v.matrix.empty()) {
      d.Set("colour_description_present", "Yes");
      d.Set("colour_description_present_Source", label);
      if (v.transfer.empty() && TextContains(label, "Stream")) d.Set("transfer_characteristics_Source", label);
      if (v.colourPrimaries.empty() && TextContains(label, "Stream")) d.Set("colour_primaries_Source", label);
    }
    const std::tuple<const char*, const std::string*, const std::string*> values[] = {
        {"colour_range", &v.colourRange, &v.colourRangeSource},
        {"colour_primaries", &v.colourPrimaries, &v.colourPrimariesSource},
        {"transfer_characteristics", &v.transfer, &v.transferSource},
        {"matrix_coefficients", &v.matrix, &v.matrixSource}};
    for (const auto& [key, value, source] : values) {
      if (value->empty()) continue;
      d.Set(key, *value);
      d.Set(std::string(key) + "_Source", source->empty() ? label : *source);
    }
  }
  if (!s.HasBitRate || s.BitRate >= 10000) {
    if (s.HasBufferSize && s.BufferSize >= 1) {
      d.Set("BufferSize", s.HasBufferSizeNAL && s.HasBufferSizeVCL
                              ? fmt::format("{} / {}", s.BufferSizeNAL, s.BufferSizeVCL)
                              : std::to_string(s.BufferSize));
    }
    const bool split = s.HasBitRateNAL && s.HasBitRateVCL && s.BitRateNAL != s.BitRateVCL;
    if (!split && s.HasBitRate && s.BitRate >= 1) {
      if (s.HasBitRateCBR && s.BitRateCBR) {
        t.fields = SetFieldValue(std::move(t.fields), "Bit rate", FormatBitrate(static_cast<double>(s.BitRate)));
        d.Set("BitRate", std::to_string(s.BitRate));
        const uint64_t measured = t.v.bitRate;
        const double nominal = static_cast<double>(s.BitRate);
        const bool merges = measured > 0 && nominal > 0.95 * static_cast<double>(measured) &&
                            nominal < 1.05 * static_cast<double>(measured);
        if (measured != 0 && !merges) {
          t.fields = SetFieldValue(std::move(t.fields), "Bit rate", FormatBitrate(static_cast<double>(measured)));
          t.fields = SetFieldValue(std::move(t.fields), "Nominal bit rate", FormatBitrate(nominal));
          d.Set("BitRate", Decimal(measured));
          d.Set("BitRate_Nominal", std::to_string(s.BitRate));
        }
      } else {
        d.Set("BitRate_Maximum", std::to_string(s.BitRate));
      }
    }
  }
  if (t.frameCount >= 1 && d.Value("FrameCount").empty()) d.Set("FrameCount", std::to_string(t.frameCount));
}

std::vector<FieldEntry> VideoSeed(const TrackState& t) {
  const MatroskaVideoCanonicalInput in = SeedInput(t);
  const std::string& f = t.format;
  if (f == "VP8" || f == "VP9" || f == "AV1") return MatroskaStaticVideoCanonicalSeed(in);
  if (f == "VC-1") return MatroskaVC1CanonicalSeed(in);
  if (f == "AVC") return MatroskaAVCCanonicalSeed(in);
  if (f == "HEVC") return MatroskaHEVCCanonicalSeed(in);
  return MatroskaProbedVideoCanonicalSeed(in);
}

void AdjustVideoSeedAfterBuild(const TrackState& t, Stream& stream) {
  if (t.format != "AVC" || !t.avcConfig.containerProfileMismatch) return;
  std::string text = t.avcConfig.containerProfile;
  if (!text.empty() && !t.avcConfig.containerLevel.empty()) text += "@" + t.avcConfig.containerLevel;
  const std::string value = "Container profile=" + text;
  ReplaceCanonicalSeedFill(&stream, "MuxingMode", value, "", "");
  InsertCanonicalSeedTextBefore(&stream, "Muxing mode", value, {"Codec ID"});
}

}  // namespace strev::mediaanalyzer::matroska_track
