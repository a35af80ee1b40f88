// The seeds of AC-3/E-AC-3, DTS, TrueHD and Vorbis tracks.
#include <fmt/format.h>

#include <cmath>

#include "mediaanalyzer/internal/field_stream_builder.h"
#include "mediaanalyzer/internal/matroska_audio_seeds.h"
#include "mediaanalyzer/internal/matroska_codec_ids.h"
#include "mediaanalyzer/internal/mpeg_ts_canonical.h"
#include "mediaanalyzer/internal/value_formatters.h"

namespace strev::mediaanalyzer {

using namespace matroska_seed;

namespace {

void FillLayoutByCount(CanonicalStreamBuilder& b, uint64_t channels) {
  const std::string_view layout = CommonChannelLayout(channels);
  b.Fill("ChannelLayout", layout, "Channel layout", layout);
}

void FillSeedBitDepth(CanonicalStreamBuilder& b, uint64_t depth) {
  if (depth != 0) b.Fill("BitDepth", std::to_string(depth), "Bit depth", fmt::format("{} bits", depth));
}

}  // namespace

std::vector<FieldEntry> MatroskaAC3CanonicalSeed(const MatroskaAudioSeedInput& in) {
  CanonicalStreamBuilder b = CanonicalStreamBuilder::New("Audio");
  b.Fill("Format", in.format, "Format", in.format);
  FillTrackHead(b, in.trackNumber, in.compression, in.codecID);
  b.Text("Format/Info", MapMatroskaFormatInfo(in.format));
  const char* commercial = in.format == "E-AC-3" ? "Dolby Digital Plus" : "Dolby Digital";
  b.Fill("Format_Commercial_IfAny", commercial, "Commercial name", commercial);
  FillUniqueID(b, in.trackUID);
  FillDuration(b, in.duration, in.durationPrecision);
  FillConstantBitRate(b, in.bitRate);
  FillChannelCount(b, in.channels);
  FillLayoutByCount(b, in.channels);
  b.StructuredJSONOnly("ChannelPositions", CommonChannelPositions(in.channels));
  FillSamplingRate(b, in.samplingRate);
  FillSeedBitDepth(b, in.bitDepth);
  FillAudioDelays(b);
  FillLavcLibrary(b, in.codecName);
  FillTrackTrailer(b, in.title, in.language, in.languageTag, in.serviceKinds, in.isDefault, in.forced);
  return SeedOf(b);
}

std::vector<FieldEntry> MatroskaDTSCanonicalSeed(const MatroskaAudioSeedInput& in) {
  CanonicalStreamBuilder b = CanonicalStreamBuilder::New("Audio");
  b.Fill("Format", "DTS", "Format", "DTS");
  FillTrackHead(b, in.trackNumber, in.compression, in.codecID);
  b.Text("Format/Info", "Digital Theater Systems");
  FillUniqueID(b, in.trackUID);
  FillDuration(b, in.duration, in.durationPrecision);
  FillConstantBitRate(b, in.bitRate);
  FillChannelCount(b, in.channels);
  FillLayoutByCount(b, in.channels);
  b.Structured("ChannelPositions", CommonChannelPositions(in.channels));
  FillSamplingRate(b, in.samplingRate);
  FillAudioDelays(b);
  FillLavcLibrary(b, in.codecName);
  FillTrackTrailer(b, in.title, in.language, in.languageTag, in.serviceKinds, in.isDefault, in.forced);
  return SeedOf(b);
}

std::vector<FieldEntry> MatroskaTrueHDCanonicalSeed(const MatroskaAudioSeedInput& in) {
  CanonicalStreamBuilder b = CanonicalStreamBuilder::New("Audio");
  b.Fill("Format", "TrueHD", "Format", "TrueHD");
  FillTrackHead(b, in.trackNumber, in.compression, in.codecID);
  b.Text("Format/Info", "Dolby TrueHD");
  FillUniqueID(b, in.trackUID);
  FillDuration(b, in.duration, in.durationPrecision);
  FillConstantBitRate(b, in.bitRate);
  FillChannelCount(b, in.channels);
  FillLayoutByCount(b, in.channels);
  b.Structured("ChannelPositions", CommonChannelPositions(in.channels));
  FillSamplingRate(b, in.samplingRate);
  FillSeedBitDepth(b, in.bitDepth);
  b.Fill("Compression_Mode", "Lossless", "Compression mode", "Lossless");
  FillAudioDelays(b);
  FillLavcLibrary(b, in.codecName);
  FillTrackTrailer(b, in.title, in.language, in.languageTag, in.serviceKinds, in.isDefault, in.forced);
  return SeedOf(b);
}

std::vector<FieldEntry> MatroskaVorbisCanonicalSeed(const MatroskaAudioSeedInput& in) {
  const MatroskaVorbisPrivate& v = in.vorbis;
  CanonicalStreamBuilder b = CanonicalStreamBuilder::New("Audio");
  b.Fill("Format", "Vorbis", "Format", "Vorbis");
  FillTrackHead(b, in.trackNumber, in.compression, in.codecID);
  b.Text("Format/Info", "Vorbis");
  FillUniqueID(b, in.trackUID);
  FillDuration(b, in.duration, in.durationPrecision);
  b.Fill("BitRate_Mode", "Variable", "Bit rate mode", "Variable");
  if (v.nominalBitRate > 0) {
    b.Fill("BitRate", std::to_string(v.nominalBitRate), "Bit rate", FormatBitrate(static_cast<double>(v.nominalBitRate)));
    if (in.duration > 0) {
      b.Structured("StreamSize", fmt::format("{:.0f}", std::round(in.duration * static_cast<double>(v.nominalBitRate) * 0.125)));
    }
  }
  if (v.minimumBitRate > 0) b.Structured("BitRate_Minimum", std::to_string(v.minimumBitRate));
  if (v.maximumBitRate > 0) b.Structured("BitRate_Maximum", std::to_string(v.maximumBitRate));
  FillChannelCount(b, in.channels);
  FillSamplingRate(b, in.samplingRate);
  if (in.samplingRate > 0 && in.duration > 0) {
    b.Structured("SamplingCount", fmt::format("{:.0f}", std::nearbyint(in.duration * in.samplingRate)));
  }
  b.Fill("Compression_Mode", "Lossy", "Compression mode", "Lossy");
  b.Structured("Format_Settings_Floor", "1");
  FillAudioDelays(b);
  b.Fill("Encoded_Application", v.encoder, "Writing application", v.encoder);
  b.Fill("Encoded_Library", v.vendor, "Writing library", v.vendor);
  if (!v.vendor.empty()) {
    const MatroskaVorbisLibrary parts = SplitMatroskaVorbisLibrary(v.vendor);
    b.Structured("Encoded_Library_Name", parts.name);
    b.Structured("Encoded_Library_Version", parts.version);
    b.Structured("Encoded_Library_Date", parts.date);
  }
  if (in.codecName.find("Lavc") != std::string::npos) {
    if (!v.vendor.empty()) {
      b.Text("Writing library", in.codecName);
    } else {
      FillLavcLibrary(b, in.codecName);
    }
  }
  if (!v.encoderURL.empty()) {
    b.StructuredNode("extra",
                     StructuredNode::MakeObject({{"Encoded_Application_Url", StructuredNode::String(v.encoderURL)}}));
  }
  FillTrackTrailer(b, in.title, in.language, in.languageTag, in.serviceKinds, in.isDefault, in.forced);
  return SeedOf(b);
}

}  // namespace strev::mediaanalyzer
