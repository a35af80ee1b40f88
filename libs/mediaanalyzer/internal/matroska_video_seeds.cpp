#include "mediaanalyzer/internal/matroska_video_seeds.h"

#include <fmt/format.h>

#include "mediaanalyzer/internal/field_stream_builder.h"
#include "mediaanalyzer/internal/matroska_audio_seeds.h"
#include "mediaanalyzer/internal/matroska_codec_ids.h"
#include "mediaanalyzer/internal/value_formatters.h"

namespace strev::mediaanalyzer {
namespace {

CanonicalStreamBuilder NewMatroskaVideoCanonicalBuilder(const MatroskaVideoCanonicalInput& in) {
  CanonicalStreamBuilder b = CanonicalStreamBuilder::New("Video");
  b.Fill("Format", in.format, "Format", in.format);
  if (in.trackNumber != 0) {
    const std::string id = std::to_string(in.trackNumber);
    b.Fill("ID", id, "ID", id);
  }
  if (in.compressionAlgorithm == 3) b.Fill("MuxingMode", "Header stripping", "Muxing mode", "Header stripping");
  b.Fill("CodecID", in.codecID, "Codec ID", in.codecID);
  b.Text("Format/Info", MapMatroskaFormatInfo(in.format));
  return b;
}

void ApplyMatroskaVideoContainerHDR(CanonicalStreamBuilder& b, const MatroskaVideoCanonicalInput& in) {
  const MatroskaVideoInfo& v = in.video;
  b.Fill("HDR_Format", in.hdrFormat, "HDR format", in.hdrFormat);
  if (v.masteringPresent && !v.masteringPrimaries.empty()) {
    b.Fill("MasteringDisplay_ColorPrimaries", v.masteringPrimaries, "Mastering display color primaries",
           v.masteringPrimaries);
    b.Structured("MasteringDisplay_ColorPrimaries_Source", "Container");
  }
  if (v.masteringPresent && v.masteringLuminanceMax > 0 && v.masteringLuminanceMin > 0) {
    const std::string text = FormatMasteringLuminance(v.masteringLuminanceMin, v.masteringLuminanceMax);
    b.Fill("MasteringDisplay_Luminance", text, "Mastering display luminance", text);
    b.Structured("MasteringDisplay_Luminance_Min", FormatHDRLuminance(v.masteringLuminanceMin));
    b.Structured("MasteringDisplay_Luminance_Max", FormatHDRLuminance(v.masteringLuminanceMax));
    b.Structured("MasteringDisplay_Luminance_Source", "Container");
  }
  if (v.maxCLL != 0) {
    b.Fill("MaxCLL", std::to_string(v.maxCLL), "Maximum Content Light Level", fmt::format("{} cd/m2", v.maxCLL));
    b.Structured("MaxCLL_Source", "Container");
  }
  if (v.maxFALL != 0) {
    b.Fill("MaxFALL", std::to_string(v.maxFALL), "Maximum Frame-Average Light Level",
           fmt::format("{} cd/m2", v.maxFALL));
    b.Structured("MaxFALL_Source", "Container");
  }
}

void ApplyMatroskaStaticVideoColor(CanonicalStreamBuilder& b, const MatroskaVideoCanonicalInput& in) {
  const MatroskaVideoInfo& v = in.video;
  if (v.colourRange.empty() && v.colourPrimaries.empty() && v.transfer.empty() && v.matrix.empty()) return;
  const bool stream = MatroskaHasStreamColor(v), container = MatroskaHasContainerColor(v);
  const std::string source = stream && container ? "Container / Stream" : stream ? "Stream" : "Container";
  const bool jsonOnly =
      (in.format == "AVC" || in.format == "HEVC") && v.colourPrimaries.empty() && v.transfer.empty() && v.matrix.empty();
  const bool present = in.sps.HasColorDescription ||
                       (!v.colourRange.empty() && v.colourRangeSource.find("Container") != std::string::npos) ||
                       !v.colourPrimaries.empty() || !v.transfer.empty() || !v.matrix.empty();
  auto structured = [&](std::string_view key, std::string_view value) {
    if (jsonOnly) {
      b.StructuredJSONOnly(key, value);
    } else {
      b.Structured(key, value);
    }
  };
  if (present) {
    structured("colour_description_present", "Yes");
    structured("colour_description_present_Source", source);
  }
  struct Property {
    const char* key;
    const char* label;
    const std::string& value;
    const std::string& ownSource;
    const std::string& spsText;
    bool emitsWhenAbsent;
  };
  const Property properties[] = {
      {"colour_range", "Color range", v.colourRange, v.colourRangeSource, in.sps.ColorRange, false},
      {"colour_primaries", "Color primaries", v.colourPrimaries, v.colourPrimariesSource, in.sps.ColorPrimaries, true},
      {"transfer_characteristics", "Transfer characteristics", v.transfer, v.transferSource,
       in.sps.TransferCharacteristics, true},
      {"matrix_coefficients", "Matrix coefficients", v.matrix, v.matrixSource, in.sps.MatrixCoefficients, true},
  };
  for (const Property& p : properties) {
    const std::string sourceKey = std::string(p.key) + "_Source";
    const std::string& sourceValue = p.ownSource.empty() ? source : p.ownSource;
    if (!p.value.empty()) {
      b.Fill(p.key, p.value, p.label, p.spsText.empty() ? p.value : p.spsText);
      b.Structured(sourceKey, sourceValue);
    } else if (p.emitsWhenAbsent && present && source.find("Stream") != std::string::npos) {
      structured(sourceKey, sourceValue);
    }
  }
}

void ApplyMatroskaVideoCanonicalTail(CanonicalStreamBuilder& b, const MatroskaVideoCanonicalInput& in) {
  matroska_seed::FillUniqueID(b, in.trackUID);
  matroska_seed::FillDuration(b, in.durationSeconds, in.durationPrecision);
  if (in.bitRate != 0) {
    b.Fill("BitRate", std::to_string(in.bitRate), "Bit rate", FormatBitrate(static_cast<double>(in.bitRate)));
  }
  ApplyMatroskaStaticVideoGeometry(b, in);
  ApplyMatroskaStaticVideoTiming(b, in);
  ApplyMatroskaStaticVideoBitRateDensity(b, in);
  ApplyMatroskaStaticVideoColor(b, in);
  b.Structured("Delay", "0.000");
  b.Structured("Delay_Source", "Container");
  matroska_seed::FillLavcLibrary(b, in.codecName);
  matroska_seed::FillTrackTrailer(b, in.title, in.language, in.languageTag, in.serviceKinds, in.isDefault, in.forced);
}

}  // namespace

std::vector<FieldEntry> MatroskaAVCCanonicalSeed(const MatroskaVideoCanonicalInput& in) {
  CanonicalStreamBuilder b = NewMatroskaVideoCanonicalBuilder(in);
  ApplyMatroskaVideoContainerHDR(b, in);
  ApplyMatroskaAVCCanonicalCodec(b, in);
  ApplyMatroskaVideoCanonicalTail(b, in);
  ApplyMatroskaVideoHRD(b, in);
  return matroska_seed::SeedOf(b);
}

std::vector<FieldEntry> MatroskaHEVCCanonicalSeed(const MatroskaVideoCanonicalInput& in) {
  CanonicalStreamBuilder b = NewMatroskaVideoCanonicalBuilder(in);
  ApplyMatroskaVideoContainerHDR(b, in);
  ApplyMatroskaHEVCCanonicalCodec(b, in);
  ApplyMatroskaVideoCanonicalTail(b, in);
  ApplyMatroskaVideoHRD(b, in);
  return matroska_seed::SeedOf(b);
}

std::vector<FieldEntry> MatroskaStaticVideoCanonicalSeed(const MatroskaVideoCanonicalInput& in) {
  CanonicalStreamBuilder b = NewMatroskaVideoCanonicalBuilder(in);
  ApplyMatroskaStaticVideoCodecFacts(b, in);
  ApplyMatroskaVideoCanonicalTail(b, in);
  return matroska_seed::SeedOf(b);
}

std::vector<FieldEntry> MatroskaProbedVideoCanonicalSeed(const MatroskaVideoCanonicalInput& in) {
  CanonicalStreamBuilder b = NewMatroskaVideoCanonicalBuilder(in);
  ApplyMatroskaVideoCanonicalTail(b, in);
  return matroska_seed::SeedOf(b);
}

std::vector<FieldEntry> MatroskaVC1CanonicalSeed(const MatroskaVideoCanonicalInput& in) {
  CanonicalStreamBuilder b = NewMatroskaVideoCanonicalBuilder(in);
  const VC1SequenceInfo& vc1 = in.vc1;
  const std::string profile = vc1.Profile.empty() ? "Advanced" : vc1.Profile;
  b.Fill("Format_Profile", profile, "Format profile", profile);
  const std::string level = vc1.Level == 0 ? "3" : std::to_string(vc1.Level);
  b.Fill("Format_Level", level, "Format level", level);
  b.Fill("ColorSpace", "YUV", "Color space", "YUV");
  const std::string chroma = vc1.ChromaSubsampling.empty() ? "4:2:0" : vc1.ChromaSubsampling;
  b.Fill("ChromaSubsampling", chroma, "Chroma subsampling", chroma);
  b.Fill("BitDepth", "8", "Bit depth", "8 bits");
  const std::string scan = vc1.ScanType.empty() ? "Progressive" : vc1.ScanType;
  b.Fill("ScanType", scan, "Scan type", scan);
  b.Fill("Compression_Mode", "Lossy", "Compression mode", "Lossy");
  ApplyMatroskaVideoCanonicalTail(b, in);
  if (vc1.BufferSize > 0) b.Structured("BufferSize", std::to_string(vc1.BufferSize));
  return matroska_seed::SeedOf(b);
}

}  // namespace strev::mediaanalyzer
