#include "mediaanalyzer/internal/mpeg_ts_facts.h"

#include <cmath>
#include <fmt/format.h>

#include "mediaanalyzer/internal/canonical_seed.h"
#include "mediaanalyzer/internal/dts.h"
#include "mediaanalyzer/internal/json_values.h"
#include "mediaanalyzer/internal/matroska_codec_ids.h"
#include "mediaanalyzer/internal/matroska_probes.h"
#include "mediaanalyzer/internal/matroska_track_elements.h"
#include "mediaanalyzer/internal/mpeg_ps_canonical.h"
#include "mediaanalyzer/internal/mpeg_ts_audio.h"
#include "mediaanalyzer/internal/mpeg_ts_dolby.h"
#include "mediaanalyzer/internal/mpeg_ts_pes.h"
#include "mediaanalyzer/internal/numbers.h"
#include "mediaanalyzer/internal/stream_stats.h"
#include "mediaanalyzer/internal/truehd.h"
#include "mediaanalyzer/internal/value_formatters.h"

namespace strev::mediaanalyzer {
namespace mpeg_ts_facts_detail {

constexpr int64_t k64MiB = 64 * 1024 * 1024;

int64_t Nearest(double x) { return static_cast<int64_t>(RoundHalfAwayFromZero(x)); }
std::string Dec(int64_t v) { return std::to_string(v); }
std::string F3(double v) { return fmt::format("{:.3f}", v); }

void Add(std::vector<Field>& fields, std::string_view label, std::string_view value) {
  if (!value.empty()) fields.push_back({std::string(label), std::string(value)});
}

bool HasField(const std::vector<Field>& fields, std::string_view label) {
  for (const Field& f : fields) {
    if (f.Name == label) return true;
  }
  return false;
}

bool IsMLP(const TSStream& s, bool bdav) { return bdav && (s.hasTrueHD || s.streamType == 0x83); }
bool IsDependentEAC3(const TSStream& s, bool bdav) {
  return bdav && s.format == "E-AC-3" && s.ac3Info.hasEAC3Dependent;
}

// The colour keys of an SPS, each with its source.
void ColourFacts(MPEGTSStructuredFacts& f, const H264SPSInfo& sps) {
  if (!sps.HasColorRange && !sps.HasColorDescription) return;
  f.Set("colour_description_present", "Yes");
  f.Set("colour_description_present_Source", "Stream");
  const std::pair<const char*, const std::string*> keys[] = {{"colour_range", &sps.ColorRange},
                                                             {"colour_primaries", &sps.ColorPrimaries},
                                                             {"transfer_characteristics", &sps.TransferCharacteristics},
                                                             {"matrix_coefficients", &sps.MatrixCoefficients}};
  for (const auto& [key, value] : keys) {
    if (value->empty()) continue;
    f.Set(key, *value);
    f.Set(std::string(key) + "_Source", "Stream");
  }
}

std::vector<JsonKV> BluRayVideoExtra(const TSStream& s, MPEGTSStructuredFacts& f) {
  std::vector<JsonKV> extra = {{"format_identifier", "HDMV"}};
  if (s.format == "AVC" && s.hasH264SPS) {
    const H264SPSInfo& sps = s.h264SPS;
    if (sps.HasBitRate && sps.BitRate > 0) f.Set("BitRate_Maximum", Dec(sps.BitRate));
    const bool nal = sps.HasBufferSizeNAL && sps.BufferSizeNAL > 0;
    const bool vcl = sps.HasBufferSizeVCL && sps.BufferSizeVCL > 0;
    if (nal && vcl) {
      f.Set("BufferSize", fmt::format("{} / {}", sps.BufferSizeNAL, sps.BufferSizeVCL));
    } else if (nal || vcl) {
      f.Set("BufferSize", Dec(nal ? sps.BufferSizeNAL : sps.BufferSizeVCL));
    }
    ColourFacts(f, sps);
  }
  if (s.format == "HEVC") {
    if (s.hasHEVCSPS) ColourFacts(f, s.hevcSPS);
    const HEVCHDRInfo& h = s.hevcHDR;
    if (!h.masteringPrimaries.empty()) {
      f.Set("HDR_Format", "SMPTE ST 2086");
      f.Set("HDR_Format_Compatibility", "HDR10");
      f.Set("MasteringDisplay_ColorPrimaries", h.masteringPrimaries);
      f.Set("MasteringDisplay_ColorPrimaries_Source", "Stream");
    }
    if (h.hasMastering) {
      f.Set("MasteringDisplay_Luminance", FormatMasteringLuminance(h.masteringLuminanceMin, h.masteringLuminanceMax));
      f.Set("MasteringDisplay_Luminance_Source", "Stream");
      f.Set("MasteringDisplay_Luminance_Min", FormatHDRLuminance(h.masteringLuminanceMin));
      f.Set("MasteringDisplay_Luminance_Max", FormatHDRLuminanceMaximum(h.masteringLuminanceMax));
    }
    if (h.maxCLL != 0) {
      f.Set("MaxCLL", Dec(static_cast<int64_t>(h.maxCLL)));
      f.Set("MaxCLL_Source", "Stream");
    }
    if (h.maxFALL != 0) {
      f.Set("MaxFALL", Dec(static_cast<int64_t>(h.maxFALL)));
      f.Set("MaxFALL_Source", "Stream");
    }
    f.Set("TimeCode_FirstFrame", h.timeCode);
  }
  return extra;
}

std::string HeadFormat(const TSStream& s, bool bdav) {
  if (IsMLP(s, bdav)) return "MLP FBA";
  if (IsDependentEAC3(s, bdav)) return "AC-3";
  if (bdav && s.format == "DTS" && s.dtsHD) return DTSHDFormatLabels(&s).format;
  if (s.kind == "Audio" && s.format == "E-AC-3" && AC3HasJOCInfo(s.ac3Info)) return "E-AC-3 JOC";
  if (s.kind == "Audio" && !s.audioProfile.empty()) return "AAC " + s.audioProfile;
  return s.format;
}

void Head(const TSStream& s, int position, const TSDescribeInput& in, TSStreamDescription& d) {
  const TSScanState& scan = *in.scan;
  const bool bdav = scan.isBDAV;
  MPEGTSStructuredFacts& f = d.facts;
  const PTSTracker& video = scan.videoPTS;

  f.Set("ID", Dec(s.pid));
  f.Set("StreamOrder", fmt::format("0-{}", position));
  if (!bdav && scan.hasMPEG2Video && !scan.windowed && s.bytes > 0 && (s.kind == "Video" || s.kind == "Audio")) {
    f.Set("StreamSize", Dec(static_cast<int64_t>(s.bytes)));
  }
  if (s.programNumber != 0) f.Set("MenuID", Dec(s.programNumber));
  if (s.pts.ok && !(s.kind == "Text" && bdav && (s.streamType != 0x90 || s.pts.first == 0))) {
    f.Set("Delay", fmt::format("{:.9f}", static_cast<double>(s.pts.first) / 90000.0));
    f.Set("Delay_Source", "Container");
  }
  if (s.kind == "Audio" && video.ok && s.pts.ok) {
    f.Set("Video_Delay", F3(TSAudioVideoDelay(s.hasAC3, s.pts.first, video.first)));
  }
  if (s.kind == "Text" && video.ok && s.pts.ok && (!bdav || s.streamType == 0x90)) {
    const double delay = RoundHalfAwayFromZero(static_cast<double>(s.pts.first) / 90.0) / 1000.0 -
                         RoundHalfAwayFromZero(static_cast<double>(video.first) / 90.0) / 1000.0;
    if (delay != 0) f.Set("Video_Delay", F3(delay));
  }
  if (bdav && s.kind == "Text" && s.pts.ok) {
    uint64_t ticks = 0;
    if (s.pts.resets > 0) {
      ticks = s.pts.DurationTotalTicks();
    } else if (s.pts.first < s.pts.last) {
      ticks = s.pts.last - s.pts.first;
    }
    const double seconds = static_cast<double>(ticks / 90) / 1000.0;
    if (seconds > 0) f.Set("Duration", F3(seconds));
  }
  if (s.kind == "Video" && s.height != 0) {
    uint64_t storedWidth = s.hasH264SPS ? s.h264SPS.CodedWidth : 0;
    if (s.format == "AVC" && storedWidth == 0 && s.width % 16 != 0) storedWidth = (s.width + 15) / 16 * 16;
    uint64_t storedHeight = s.storedHeight != 0 ? s.storedHeight : s.height;
    if (s.format == "AVC" && storedHeight == s.height && s.height % 16 != 0) storedHeight = (s.height + 15) / 16 * 16;
    if (storedWidth != 0 && storedWidth != s.width) f.Set("Stored_Width", Dec(static_cast<int64_t>(storedWidth)));
    if (storedHeight != 0 && storedHeight != s.height) f.Set("Stored_Height", Dec(static_cast<int64_t>(storedHeight)));
  }
  if (bdav && s.kind == "Video" && (s.format == "AVC" || s.format == "HEVC")) {
    d.extra = StructuredObjectFromKVs(BluRayVideoExtra(s, f));
  }

  std::vector<Field>& t = d.fields;
  Add(t, "ID", FormatStreamID(s.pid));
  if (s.programNumber != 0) Add(t, "Menu ID", FormatID(s.programNumber));
  Add(t, "Format", HeadFormat(s, bdav));

  if (s.kind == "Video" && s.format == "MPEG Video" && scan.hasMPEG2Video && s.hasMPEG2Info) {
    MPEG2VideoInfo info = s.mpeg2Info;
    const TSGOPTexts gop = ProjectTSGOP(bdav, info);
    Add(t, "Commercial name", MPEG2CommercialNameTS(info));
    Add(t, "Format version", info.Version);
    Add(t, "Format profile", info.Profile);
    if (info.BVOP) {
      if (*info.BVOP) Add(t, "Format settings", "BVOP");
      Add(t, "Format settings, BVOP", *info.BVOP ? "Yes" : "No");
    }
    Add(t, "Format settings, Matrix", info.Matrix);
    if (info.Matrix == "Custom" && !info.MatrixData.empty()) f.Set("Format_Settings_Matrix_Data", info.MatrixData);
    Add(t, "Format settings, GOP", gop.setting);
    if (bdav) f.Set("Format_Settings_GOP", gop.setting);
    if (info.ScanType == "Interlaced") Add(t, "Format settings, Picture structure", info.PictureStructure);
    Add(t, "GOP, Open/Closed", gop.openClosed);
    f.Set("Gop_OpenClosed", gop.openClosed);
    Add(t, "GOP, Open/Closed of first frame", gop.firstClosed);
    f.Set("Gop_OpenClosed_FirstFrame", gop.firstClosed);
  }
  if (s.kind == "Video") {
    Add(t, "Format/Info", MapMatroskaFormatInfo(s.format));
    if (s.hasVideoFields) t.insert(t.end(), s.videoFields.begin(), s.videoFields.end());
    if (s.format == "AVC") {
      Add(t, "Time code of first frame", s.h264TimeCode);
      f.Set("TimeCode_FirstFrame", s.h264TimeCode);
      if (const int k = BDAVH264SliceCount(s, bdav); k > 0) {
        Add(t, "Format settings, Slice count", fmt::format("{} slices per frame", k));
        f.Set("Format_Settings_SliceCount", Dec(k));
      }
    }
    if (s.streamType != 0) Add(t, "Codec ID", FormatTSCodecID(s.streamType));
  }
  if (s.kind == "Audio") {
    const bool joc = s.format == "E-AC-3" && AC3HasJOCInfo(s.ac3Info);
    if (IsMLP(s, bdav)) {
      Add(t, "Muxing mode", "Stream extension");
    } else if (s.format == "AAC" && s.streamType == 0x11) {
      Add(t, "Muxing mode", "LATM");
    } else if (s.audioProfile == "LC") {
      Add(t, "Format/Info", "Advanced Audio Codec Low Complexity");
      Add(t, "Format version", s.audioMPEGVersion == 2 ? "Version 2" : "Version 4");
      Add(t, "Muxing mode", "ADTS");
    } else {
      Add(t, "Format/Info", MapMatroskaFormatInfo(s.format));
    }
    if (joc) {
      t = SetFieldValue(std::move(t), "Format/Info", "Enhanced AC-3 with Joint Object Coding");
      Add(t, "Commercial name", "Dolby Digital Plus with Dolby Atmos");
      if (bdav) {
        Add(t, "Format profile", "Blu-ray Disc");
        Add(t, "Muxing mode", "Stream extension");
      }
      f.Set("Format_AdditionalFeatures", "JOC");
    }
    if (s.streamType != 0) {
      std::string id = FormatTSCodecID(s.streamType);
      if (s.format == "DTS") id = bdav && s.dtsHD ? "134" : "130";
      if (s.audioObject > 0) {
        id += "-" + Dec(s.audioObject);
      } else if (s.streamType == 0x11) {
        id += "-2";
      }
      Add(t, "Codec ID", id);
    }
  }
}

void Video(const TSStream& s, const TSDescribeInput& in, TSStreamDescription& d) {
  const TSScanState& scan = *in.scan;
  const bool bdav = scan.isBDAV;
  MPEGTSStructuredFacts& f = d.facts;
  std::vector<Field>& t = d.fields;
  const bool mpeg2 = scan.hasMPEG2Video && s.format == "MPEG Video" && s.hasMPEG2Info;
  const MPEG2VideoInfo& m = s.mpeg2Info;

  if (s.format == "VC-1" && s.vc1Parsed) {
    Add(t, "Format profile", s.vc1Profile);
    f.Set("Format_Profile", s.vc1Profile);
    if (s.vc1Level > 0) {
      Add(t, "Format level", Dec(s.vc1Level));
      f.Set("Format_Level", Dec(s.vc1Level));
    }
    Add(t, "Color space", "YUV");
    f.Set("ColorSpace", "YUV");
    Add(t, "Chroma subsampling", s.vc1ChromaSubsampling);
    f.Set("ChromaSubsampling", s.vc1ChromaSubsampling);
    Add(t, "Bit depth", "8 bits");
    f.Set("BitDepth", "8");
    Add(t, "Scan type", s.vc1ScanType);
    f.Set("ScanType", s.vc1ScanType);
    Add(t, "Compression mode", "Lossy");
    f.Set("Compression_Mode", "Lossy");
    if (s.vc1PixelAspectRatio > 0) f.Set("PixelAspectRatio", F3(s.vc1PixelAspectRatio));
    if (s.vc1BufferSize > 0) f.Set("BufferSize", Dec(s.vc1BufferSize));
    d.extra = StructuredObjectFromKVs({{"format_identifier", "VC-1"}});
    if (s.vc1FrameRateNum > 0 && s.vc1FrameRateDen > 0) {
      f.Set("FrameRate_Num", Dec(s.vc1FrameRateNum));
      f.Set("FrameRate_Den", Dec(s.vc1FrameRateDen));
    }
  }
  if (!bdav && s.format == "AVC" && s.hasH264SPS) ColourFacts(f, s.h264SPS);

  const TSVideoDuration vd = TSVideoStreamDuration(s, in);
  const double D = vd.seconds;
  if ((bdav || !scan.windowed) && s.format == "AVC" && s.h264GOPM > 0 && s.h264GOPN > 0 && (!bdav || D >= 120)) {
    f.Set("Format_Settings_GOP", fmt::format("M={}, N={}", s.h264GOPM, s.h264GOPN));
  }
  if (D > 0) {
    t = AddStreamDuration(std::move(t), D);
    if (bdav) {
      double d3 = D;
      const double k = 1000 * D;
      if ((s.format == "HEVC" && D >= 3600) || std::fabs(k - std::floor(k) - 0.5) < 1e-7) d3 = std::floor(k) / 1000;
      f.Set("Duration", F3(d3));
      if (vd.frames > 0) {
        f.Set("FrameCount", Dec(vd.frames));
      } else if (s.videoFrameRate > 0) {
        f.Set("FrameCount", Dec(Nearest(s.videoFrameRate * D)));
      }
    } else if (scan.hasMPEG2Video && s.format == "MPEG Video") {
      f.Set("Duration", F3(D));
    }
  }
  if (!bdav && s.videoFrameRate > 0 && s.format != "MPEG Video") {
    Add(t, "Frame rate", FormatFrameRate(s.videoFrameRate));
    if (D > 0) f.Set("Duration", F3(D));
    f.Set("FrameRate", F3(s.videoFrameRate));
    const FrameRateRatio r = RationalizeFrameRate(s.videoFrameRate);
    if (r.Numerator > 0 && r.Denominator > 0) {
      f.Set("FrameRate_Num", Dec(r.Numerator));
      f.Set("FrameRate_Den", Dec(r.Denominator));
    }
    if (D > 0) f.Set("FrameCount", Dec(Nearest(D * s.videoFrameRate)));
  }
  if (bdav && s.videoFrameRate > 0) Add(t, "Frame rate", FormatFrameRateWithRatio(s.videoFrameRate));

  const double fps = m.FrameRateNumer != 0 && m.FrameRateDenom != 0
                         ? static_cast<double>(m.FrameRateNumer) / m.FrameRateDenom
                         : m.FrameRate;
  if (mpeg2 && D > 0) {
    std::vector<JsonKV> pairs;
    if (m.IntraDCPrecision > 0) {
      const int precision = bdav && D <= 30 && m.IntraDCPrecisionFirst > 0 ? m.IntraDCPrecisionFirst : m.IntraDCPrecision;
      pairs.push_back({"intra_dc_precision", Dec(precision)});
    }
    if (bdav) pairs.push_back({"format_identifier", "HDMV"});
    if (!pairs.empty()) d.extra = StructuredObjectFromKVs(pairs);
    Add(t, "Bit rate mode", "Variable");
    t = AddStreamBitrate(std::move(t), static_cast<double>(s.bytes) * 8 / D);
    if (m.MaxBitRateKbps > 0) {
      Add(t, "Maximum bit rate", FormatBitrate(static_cast<double>(m.MaxBitRateKbps) * 1000));
      f.Set("BitRate_Maximum", Dec(m.MaxBitRateKbps * 1000));
    }
    if (m.ColourDescriptionPresent) {
      f.Set("colour_description_present", "Yes");
      f.Set("colour_description_present_Source", "Stream");
    }
    const std::pair<const char*, const std::string*> colours[] = {
        {"colour_primaries", &m.ColourPrimaries},
        {"transfer_characteristics", &m.TransferCharacteristics},
        {"matrix_coefficients", &m.MatrixCoefficients}};
    for (const auto& [key, value] : colours) {
      if (value->empty()) continue;
      f.Set(key, *value);
      f.Set(std::string(key) + "_Source", "Stream");
    }
    if (m.BufferSize > 0) f.Set("BufferSize", Dec(m.BufferSize));
    const double dm = RoundHalfAwayFromZero(D * 1000) / 1000;
    if (dm > 0) f.Set("BitRate", Dec(Nearest(static_cast<double>(s.bytes) * 8 / dm)));
    int64_t frames = s.videoFrameCount;
    if (scan.windowed && fps > 0) frames = Nearest(fps * D);
    if (frames > 0) f.Set("FrameCount", Dec(frames));
    if (m.GOPDropFrame) {
      f.Set("Delay_Original", "0.000");
      f.Set("Delay_Original_Source", "Stream");
      f.Set("Delay_DropFrame", *m.GOPDropFrame ? "Yes" : "No");
      f.Set("Delay_Original_DropFrame", *m.GOPDropFrame ? "Yes" : "No");
    }
  }
  if (bdav && s.format == "AVC") Add(t, "Bit rate mode", "Variable");

  if (s.width != 0) Add(t, "Width", FormatPixels(s.width));
  if (s.height != 0) Add(t, "Height", FormatPixels(s.height));
  if (s.format == "MPEG Video" && s.hasMPEG2Info && !m.AspectRatio.empty()) {
    Add(t, "Display aspect ratio", m.AspectRatio);
    if (const auto r = ParseRatioFloat(m.AspectRatio); r && *r > 0 && s.width != 0 && s.height != 0) {
      const double par = *r / (static_cast<double>(s.width) / static_cast<double>(s.height));
      if (par > 0) f.Set("PixelAspectRatio", F3(par));
    }
  } else {
    Add(t, "Display aspect ratio", FormatAspectRatio(s.width, s.height));
  }

  if (mpeg2) {
    if (m.FrameRateNumer != 0 && m.FrameRateDenom != 0) {
      Add(t, "Frame rate", FormatFrameRateRatio(m.FrameRateNumer, m.FrameRateDenom));
    } else if (m.FrameRate > 0) {
      Add(t, "Frame rate", FormatFrameRate(m.FrameRate));
    }
    Add(t, "Color space", m.ColorSpace);
    Add(t, "Chroma subsampling", m.ChromaSubsampling);
    Add(t, "Bit depth", m.BitDepth);
    Add(t, "Scan type", m.ScanType);
    Add(t, "Scan order", m.ScanOrder);
    if (bdav || !MPEG2CommercialNameTS(m).empty()) Add(t, "Standard", MapMPEG2Standard(m.FrameRate));
    Add(t, "Compression mode", "Lossy");
    if (D > 0 && s.width != 0 && s.height != 0 && s.videoFrameRate > 0) {
      Add(t, "Bits/(Pixel*Frame)",
          FormatBitsPerPixelFrame(s.width, s.height, static_cast<double>(s.bytes) * 8 / D, s.videoFrameRate));
    }
    Add(t, "Time code of first frame", m.TimeCode);
    if (const auto seconds = ParseMPEGTimecodeSeconds(m.TimeCode, m.FrameRateNumer, m.FrameRateDenom, m.FrameRate)) {
      f.Set("Delay_Original", F3(*seconds));
      f.Set("Delay_Original_Source", "Stream");
    }
    Add(t, "Time code source", m.TimeCodeSource);
    if (s.bytes != 0 && scan.size > 0) Add(t, "Stream size", FormatStreamSize(static_cast<int64_t>(s.bytes), scan.size));
  }
}

double AudioDuration(const TSStream& s, const TSDescribeInput& in) {
  const TSScanState& scan = *in.scan;
  const bool mlp = IsMLP(s, scan.isBDAV);
  double d = PTSDuration(s.pts);
  if (s.hasAC3 && !mlp && !scan.firstPMTInfo.hasCaptionServices && s.ac3Info.sampleRate > 0 && s.ac3Info.spf > 0 &&
      d > 0) {
    d += s.ac3Info.spf / s.ac3Info.sampleRate;
  }
  if (s.format == "AAC" && s.audioRate > 0 && s.audioSpf > 0 && d > 0) {
    uint64_t n = 1;
    if (scan.size > k64MiB && s.hasAudioFramesAtLastPTS && s.audioFramesAtLastPTS < s.audioFrames) {
      n = s.audioFrames - s.audioFramesAtLastPTS;
    }
    d += static_cast<double>(n) * s.audioSpf / s.audioRate;
    if (scan.size > k64MiB) d = std::floor(d * 1000) / 1000;
  }
  if (s.format == "DTS" && !s.dtsHD && s.audioRate > 0 && s.audioSpf > 0 && d > 0) d += s.audioSpf / s.audioRate;
  if (!(d > 0) && !mlp && !scan.windowed) {
    if (s.hasAC3 && s.ac3Info.sampleRate > 0 && s.ac3Info.spf > 0 && s.audioFrames != 0) {
      const auto r = static_cast<int64_t>(s.ac3Info.sampleRate);
      if (r > 0) d = static_cast<double>(static_cast<int64_t>(s.ac3Info.spf) * static_cast<int64_t>(s.audioFrames) * 1000 / r) / 1000;
    } else if (s.audioRate > 0 && s.audioFrames != 0 && s.audioSpf > 0 && !(scan.isBDAV && s.format == "DTS")) {
      const auto r = static_cast<int64_t>(s.audioRate);
      if (r > 0) d = static_cast<double>(static_cast<int64_t>(s.audioFrames) * s.audioSpf * 1000 / r) / 1000;
    }
  }
  d = NormalizeBDAVDTSDuration(scan.isBDAV, s.format, d, in.videoReference);
  if (mlp && d > 0) d = std::ceil(d * 1000) / 1000;
  return d;
}

void Audio(const TSStream& s, const TSDescribeInput& in, TSStreamDescription& desc) {
  const TSScanState& scan = *in.scan;
  const bool bdav = scan.isBDAV;
  const bool mlp = IsMLP(s, bdav);
  const bool aac = s.format.starts_with("AAC");
  MPEGTSStructuredFacts& f = desc.facts;
  std::vector<Field>& t = desc.fields;

  const double d = AudioDuration(s, in);
  if (d > 0) {
    t = AddStreamDuration(std::move(t), d);
    f.Set("Duration", bdav ? F3(d) : FormatJSONSeconds(d));
  }
  const int64_t kbps = s.audioBitRateKbps;
  const int64_t ms = Nearest(d * 1000);
  const auto estimate = [&]() -> int64_t { return Nearest(static_cast<double>(kbps * 1000) * static_cast<double>(ms) / 8000); };
  if (bdav && d > 0 && kbps > 0 && s.format != "DTS") {
    if (ms > 0 && estimate() > 0) f.Set("StreamSize", Dec(estimate()));
    if (s.audioRate > 0 && s.audioSpf > 0 && s.audioRate / s.audioSpf > 0 && !aac) {
      f.Set("FrameCount", Dec(Nearest(s.audioRate / s.audioSpf * d)));
    }
  } else if (!bdav && scan.hasMPEG2Video && d > 0 && kbps > 0) {
    if (ms > 0 && estimate() > 0) f.Set("StreamSize", Dec(estimate()));
    if (s.audioRate > 0 && s.audioSpf > 0) {
      f.Set("FrameCount", Dec(Nearest(s.audioRate / s.audioSpf * d)));
    } else if (s.hasAC3 && s.ac3Info.sampleRate > 0 && s.ac3Info.spf > 0) {
      f.Set("FrameCount", Dec(Nearest(s.ac3Info.sampleRate / s.ac3Info.spf * d)));
    }
  }

  if (bdav && s.format == "PCM" && s.audioRate > 0 && s.audioChannels != 0 && s.audioBitDepth > 0) {
    const auto c = static_cast<int64_t>(s.audioChannels);
    const int64_t b = s.audioBitDepth;
    const int64_t R = Nearest(s.audioRate);
    desc.extra = StructuredObjectFromKVs({{"format_identifier", "HDMV"}});
    double d3 = d;
    if (d > 0) {
      d3 = RoundHalfAwayFromZero(d * 1000) / 1000;
      f.Set("Duration", F3(d3));
    }
    const int64_t B = R * c * b;
    const int64_t E = R * ((c + 1) / 2 * 2) * b;
    Add(t, "Bit rate mode", "Constant");
    Add(t, "Bit rate", FormatBitrate(static_cast<double>(B)));
    Add(t, "Channel(s)", FormatChannels(s.audioChannels));
    Add(t, "Channel layout", PCMVOBChannelLayout(s.pcmChanAssign));
    Add(t, "Sampling rate", FormatSampleRate(s.audioRate));
    Add(t, "Bit depth", fmt::format("{} bits", b));
    f.Set("ChannelPositions", PCMVOBChannelPositions(s.pcmChanAssign));
    f.Set("Format_Settings_Endianness", "Big");
    f.Set("Format_Settings_Sign", "Signed");
    f.Set("MuxingMode", "Blu-ray");
    if (E > 0) f.Set("BitRate_Encoded", Dec(E));
    if (d3 > 0) {
      if (const int64_t n = Nearest(d3 * s.audioRate); n > 0) f.Set("SamplingCount", Dec(n));
      if (const int64_t n = Nearest(d3 * static_cast<double>(B) * 0.125); B > 0 && n > 0) f.Set("StreamSize", Dec(n));
      if (const int64_t n = Nearest(static_cast<double>(E) * d3 * 0.125); E > 0 && n > 0) f.Set("StreamSize_Encoded", Dec(n));
    }
  } else if (s.audioRate > 0 && s.audioChannels != 0) {
    std::string mode = s.audioBitRateMode.empty() ? "Variable" : s.audioBitRateMode;
    if (mlp || (bdav && s.format == "DTS" && s.dtsHD)) {
      f.Set("BitRate_Mode", "VBR");
      mode = "Variable";
    }
    Add(t, "Bit rate mode", mode);
    if (kbps > 0) Add(t, "Bit rate", FormatBitrate(static_cast<double>(kbps) * 1000));
    if (s.maximumBitRate > 0) {
      Add(t, "Maximum bit rate", FormatBitrate(static_cast<double>(s.maximumBitRate)));
      f.Set("BitRate_Maximum", Dec(s.maximumBitRate));
    }
    // The count the stream showed: a parsed TrueHD channel map, else the counted channels
    // (a Blu-ray TrueHD or DTS stream is neither raised nor lowered to a guessed count).
    const bool map = mlp && s.hasTrueHDInfo && s.trueHDInfo.channelMap != 0;
    const uint64_t ch = map ? static_cast<uint64_t>(TrueHDChannels(s.trueHDInfo.channelMap)) : s.audioChannels;
    Add(t, "Channel(s)", FormatChannels(ch));
    std::string L = ChannelLayout(ch);
    if (map) L = TrueHDChannelLayout(s.trueHDInfo.channelMap);
    if (!mlp && s.format == "AC-3" && s.audioChannels == 6) L = "L R C LFE Ls Rs";
    if (s.format == "E-AC-3" && !s.ac3Info.layout.empty()) L = s.ac3Info.layout;
    if (bdav && s.format == "DTS" && ch == 6) L = "C L R Ls Rs LFE";
    std::string P;
    if (mlp) P = map ? TrueHDChannelPositions(s.trueHDInfo.channelMap) : ChannelPositionsFromCount(Dec(static_cast<int64_t>(ch)));
    if (bdav && s.format == "DTS" && s.dtsHD) {
      if (s.hasDTSSpeakerMask) {
        L = NormalizeDTSHDChannelLayout(DTSHDSpeakerActivityMaskChannelLayout(s.dtsSpeakerMask));
        P = DTSHDSpeakerActivityMask(s.dtsSpeakerMask);
        if (s.dtsHDX) {
          L = DTSXChannelLayout(L);
          P += ", Objects";
        }
      } else {
        L.clear();
      }
    }
    Add(t, "Channel layout", L);
    if (mlp) {
      f.Set("ChannelLayout", L);
      f.Set("ChannelPositions", P);
    } else if (s.format == "E-AC-3") {
      f.Set("ChannelLayout", L);
      if (IsDependentEAC3(s, bdav) && ch == 8) f.Set("ChannelPositions", "Front: L C R, Side: L R, Back: L R, LFE");
    } else if (bdav && s.format == "DTS") {
      f.Set("ChannelLayout", L);
      if (!P.empty()) {
        f.Set("ChannelPositions", P);
      } else if (ch == 6) {
        f.Set("ChannelPositions", "Front: L C R, Side: L R, LFE");
      }
    }
    Add(t, "Sampling rate", FormatSampleRate(s.audioRate));
    if (s.audioSpf > 0) Add(t, "Frame rate", fmt::format("{:.3f} FPS ({} SPF)", s.audioRate / s.audioSpf, s.audioSpf));
    if (bdav && s.format == "DTS" && s.dtsHD && s.audioBitDepth > 0) Add(t, "Bit depth", fmt::format("{} bits", s.audioBitDepth));
    if (mlp || (bdav && s.format == "DTS" && s.dtsHD && s.dtsHDXLL)) {
      f.Set("Compression_Mode", "Lossless");
      Add(t, "Compression mode", "Lossless");
    } else {
      Add(t, "Compression mode", "Lossy");
      if (bdav && s.format == "DTS") f.Set("Compression_Mode", "Lossy");
    }
    if (scan.videoPTS.ok && s.pts.ok) {
      const auto diff = static_cast<int64_t>(s.pts.min - scan.videoPTS.min);
      Add(t, "Delay relative to video", fmt::format("{} ms", Nearest(static_cast<double>(diff) * 1000 / 90000)));
    }
    if (d > 0 && kbps >= 1 && scan.size > 0 && ms > 0 && estimate() > 0) {
      Add(t, "Stream size", FormatStreamSize(estimate(), scan.size));
    }
  }
  TSDolbyAndDTSFields(s, scan, d, desc);
  if (aac) f.Delete("FrameCount");
  if (!bdav && scan.hasMPEG2Video && s.bytes != 0 && scan.size > 0 && !HasField(t, "Stream size")) {
    Add(t, "Stream size", FormatStreamSize(static_cast<int64_t>(s.bytes), scan.size));
  }
}

}  // namespace mpeg_ts_facts_detail

std::string FormatStreamID(uint16_t pid) { return fmt::format("{} (0x{:X})", pid, pid); }
std::string FormatTSCodecID(uint8_t streamType) { return std::to_string(streamType); }

std::string MPEG2CommercialNameTS(const MPEG2VideoInfo& info) {
  if (info.Width != 1280 || info.Height != 720) return {};
  if (info.FrameRateNumer == 60000 && info.FrameRateDenom == 1001) return "HDV 720p";
  if (info.FrameRate > 0 && std::fabs(info.FrameRate - 59.94) <= 0.02) return "HDV 720p";
  return {};
}

TSGOPTexts ProjectTSGOP(bool isBDAV, MPEG2VideoInfo& info) {
  const bool hd5994 = info.Width == 1280 && info.Height == 720 &&
                      ((info.FrameRateNumer == 60000 && info.FrameRateDenom == 1001) ||
                       std::fabs(info.FrameRate - 59.94) <= 0.02);
  const bool project = isBDAV || (hd5994 && !info.GOPVariable);
  if (project) {
    if (info.GOPM == 0) info.GOPM = info.GOPMDominant;
    if (info.GOPN == 0) info.GOPN = info.GOPNDominant;
  }
  TSGOPTexts out;
  out.setting = FormatMPEG2GOPSetting(info);
  if (project && info.GOPM > 0 && info.GOPN > 0) out.setting = fmt::format("M={}, N={}", info.GOPM, info.GOPN);
  if ((!info.GOPVariable || isBDAV) && info.GOPM > 0 && info.GOPN > 0) {
    out.openClosed = info.GOPOpenClosed;
    out.firstClosed = info.GOPFirstClosed;
  }
  return out;
}

std::optional<double> ParseMPEGTimecodeSeconds(std::string_view text, uint32_t numerator, uint32_t denominator,
                                               double frameRate) {
  std::vector<int64_t> parts;
  size_t i = 0;
  while (i <= text.size()) {
    size_t j = i;
    while (j < text.size() && text[j] != ':' && text[j] != ';') ++j;
    const std::string_view part = text.substr(i, j - i);
    if (part.empty()) return std::nullopt;
    int64_t v = 0;
    for (const char c : part) {
      if (c < '0' || c > '9') return std::nullopt;
      v = v * 10 + (c - '0');
      if (v > 1000000000) return std::nullopt;
    }
    parts.push_back(v);
    if (j >= text.size()) break;
    i = j;
    while (i < text.size() && (text[i] == ':' || text[i] == ';')) ++i;
  }
  if (parts.size() != 4) return std::nullopt;
  const double fps = numerator != 0 && denominator != 0 ? static_cast<double>(numerator) / denominator : frameRate;
  if (!(fps > 0)) return std::nullopt;
  const double seconds = static_cast<double>(parts[0] * 3600 + parts[1] * 60 + parts[2]) + static_cast<double>(parts[3]) / fps;
  if (seconds < 0) return std::nullopt;
  return seconds;
}

double TSAudioVideoDelay(bool hasAC3, uint64_t first, uint64_t videoFirst) {
  if (hasAC3) {
    const auto diff = static_cast<int64_t>(first - videoFirst);
    return RoundHalfAwayFromZero(static_cast<double>(diff) / 90000.0 * 1000) / 1000;
  }
  return RoundHalfEven(static_cast<double>(first) / 90) / 1000 - RoundHalfEven(static_cast<double>(videoFirst) / 90) / 1000;
}

TSVideoDuration TSVideoStreamDuration(const TSStream& s, const TSDescribeInput& in) {
  const TSScanState& scan = *in.scan;
  TSVideoDuration out;
  double D = PTSDuration(s.pts);
  if (scan.firstPMTInfo.hasCaptionServices && s.format == "MPEG Video" && s.pts.ok &&
      s.pts.min < s.mpeg2PresentationEndPTS) {
    D = static_cast<double>(s.mpeg2PresentationEndPTS - s.pts.min) / 90000.0;
    out.presentationEndUsed = true;
  }
  if (D == 0) D = in.videoReference;
  const MPEG2VideoInfo& m = s.mpeg2Info;
  const bool mpeg2 = scan.hasMPEG2Video && s.format == "MPEG Video" && s.hasMPEG2Info;
  if (!scan.windowed && mpeg2 && s.videoFrameCount > 0) {
    const auto n = static_cast<double>(s.videoFrameCount);
    if (m.FrameRateNumer != 0 && m.FrameRateDenom != 0) {
      D = RoundHalfAwayFromZero(n * m.FrameRateDenom / m.FrameRateNumer * 1000) / 1000;
    } else if (m.FrameRate > 0) {
      D = RoundHalfAwayFromZero(n / m.FrameRate * 1000) / 1000;
    }
  }
  if (scan.windowed && !out.presentationEndUsed && mpeg2 && D > 0) {
    const double fps = m.FrameRateNumer != 0 && m.FrameRateDenom != 0
                           ? static_cast<double>(m.FrameRateNumer) / m.FrameRateDenom
                           : m.FrameRate;
    if (fps > 0) D = RoundHalfAwayFromZero((D + 1 / fps) * 1000) / 1000;
  }
  if (D > 0 && s.videoFrameRate > 0 && s.format != "MPEG Video") D += 1 / s.videoFrameRate;
  if (scan.isBDAV && D > 0 && s.videoFrameRate > 0) {
    const int64_t F = mpeg_ts_facts_detail::Nearest(D * s.videoFrameRate);
    const FrameRateRatio r = RationalizeFrameRate(s.videoFrameRate);
    if (F > 0 && r.Numerator >= 1 && r.Denominator >= 1) {
      out.frames = F;
      D = static_cast<double>(F) * static_cast<double>(r.Denominator) / static_cast<double>(r.Numerator);
    }
  }
  out.seconds = D;
  return out;
}

TSStreamDescription DescribeTSStream(const TSStream& s, int position, const TSDescribeInput& in) {
  TSStreamDescription d;
  mpeg_ts_facts_detail::Head(s, position, in, d);
  if (s.kind == "Video") mpeg_ts_facts_detail::Video(s, in, d);
  if (s.kind == "Audio") mpeg_ts_facts_detail::Audio(s, in, d);
  return d;
}

}  // namespace strev::mediaanalyzer
