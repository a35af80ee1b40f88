#include "mediaanalyzer/internal/matroska_audio_seeds.h"

#include <fmt/format.h>

#include <cmath>

#include "base/strings.h"
#include "mediaanalyzer/internal/field_stream_builder.h"
#include "mediaanalyzer/internal/language.h"
#include "mediaanalyzer/internal/matroska_codec_ids.h"
#include "mediaanalyzer/internal/mpeg_ps_canonical.h"
#include "mediaanalyzer/internal/mpeg_ts_canonical.h"
#include "mediaanalyzer/internal/value_formatters.h"

namespace strev::mediaanalyzer {
namespace matroska_seed {

std::string ShortestDecimal(double value) { return fmt::format("{}", value); }

std::string_view CommonChannelLayout(uint64_t channels) {
  static constexpr std::string_view kLayouts[] = {"M",           "L R",             "C L R",
                                                  "L R Ls Rs",   "C L R Ls Rs",     "C L R Ls Rs LFE",
                                                  "C L R Ls Rs Lb Rb", "C L R Ls Rs Lb Rb LFE"};
  return channels >= 1 && channels <= 8 ? kLayouts[channels - 1] : std::string_view();
}

std::string_view CommonChannelPositions(uint64_t channels) {
  switch (channels) {
    case 1: return "Front: C";
    case 2: return "Front: L R";
    case 6: return "Front: L C R, Side: L R, LFE";
    default: return {};
  }
}

void FillTrackHead(CanonicalStreamBuilder& b, uint64_t trackNumber, uint64_t compression, std::string_view codecID) {
  if (trackNumber != 0) {
    const std::string id = std::to_string(trackNumber);
    b.Fill("ID", id, "ID", id);
  }
  if (compression == 3) b.Fill("MuxingMode", "Header stripping", "Muxing mode", "Header stripping");
  b.Fill("CodecID", codecID, "Codec ID", codecID);
}

void FillUniqueID(CanonicalStreamBuilder& b, uint64_t uid) {
  if (uid != 0) b.Structured("UniqueID", std::to_string(uid));
}

void FillDuration(CanonicalStreamBuilder& b, double seconds, int precision, double displaySeconds) {
  if (!(seconds > 0)) return;
  const int decimals = precision > 3 ? 9 : 3;
  const double printed = decimals == 3 ? std::round(seconds * 1000) / 1000 : seconds;
  const auto ms = DecimalSecondsToMilliseconds(fmt::format("{:.{}f}", printed, decimals));
  if (!ms) return;
  b.Fill("Duration", *ms, "Duration", FormatDuration(displaySeconds > 0 ? displaySeconds : seconds));
  b.SetStructuredDecimals("Duration", static_cast<uint8_t>(decimals));
}

void FillConstantBitRate(CanonicalStreamBuilder& b, uint64_t bitRate) {
  if (bitRate == 0) return;
  b.Fill("BitRate_Mode", "Constant", "Bit rate mode", "Constant");
  b.Fill("BitRate", std::to_string(bitRate), "Bit rate", FormatBitrate(static_cast<double>(bitRate)));
}

void FillChannelCount(CanonicalStreamBuilder& b, uint64_t channels) {
  if (channels != 0) b.Fill("Channels", std::to_string(channels), "Channel(s)", FormatChannels(channels));
}

void FillSamplingRate(CanonicalStreamBuilder& b, double rate) {
  if (rate > 0) b.Fill("SamplingRate", ShortestDecimal(rate), "Sampling rate", FormatSampleRate(rate));
}

void FillAudioDelays(CanonicalStreamBuilder& b) {
  b.Structured("Delay", "0.000");
  b.Structured("Delay_Source", "Container");
  b.Structured("Video_Delay", "0.000");
}

void FillLavcLibrary(CanonicalStreamBuilder& b, std::string_view codecName) {
  if (codecName.find("Lavc") != std::string_view::npos) {
    b.Fill("Encoded_Library", CanonicalEncodedLibrary(codecName), "Writing library", codecName);
  }
}

std::string JoinServiceKinds(const std::vector<std::string>& kinds) {
  std::string out;
  for (const std::string& k : kinds) out += (out.empty() ? "" : " / ") + k;
  return out;
}

void FillTrackTrailer(CanonicalStreamBuilder& b, std::string_view title, std::string_view language,
                      std::string_view languageTag, const std::vector<std::string>& serviceKinds, bool isDefault,
                      bool forced) {
  b.Fill("Title", title, "Title", title);
  if (!language.empty()) b.Fill("Language", language, "Language", FormatLanguage(languageTag));
  b.Structured("ServiceKind", JoinServiceKinds(serviceKinds));
  const char* def = isDefault ? "Yes" : "No";
  b.Fill("Default", def, "Default", def);
  const char* force = forced ? "Yes" : "No";
  b.Fill("Forced", force, "Forced", force);
}

std::vector<FieldEntry> SeedOf(CanonicalStreamBuilder& b) {
  return b.Snapshot(false, false, false, false).canonicalSeed;
}

}  // namespace matroska_seed

using namespace matroska_seed;

namespace {

bool SeedStartsWithYes(std::string_view s) { return s.size() >= 3 && s.starts_with("Yes"); }
bool SeedContains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

void FillCommonLayout(CanonicalStreamBuilder& b, uint64_t channels, std::string_view sixChannelLayout = {}) {
  std::string_view layout = CommonChannelLayout(channels);
  if (channels == 6 && !sixChannelLayout.empty()) layout = sixChannelLayout;
  b.Fill("ChannelLayout", layout, "Channel layout", layout);
  b.Structured("ChannelPositions", CommonChannelPositions(channels));
}

void FillAudioTail(CanonicalStreamBuilder& b, const MatroskaAudioSeedInput& in) {
  FillAudioDelays(b);
  FillLavcLibrary(b, in.codecName);
  FillTrackTrailer(b, in.title, in.language, in.languageTag, in.serviceKinds, in.isDefault, in.forced);
}

void FillFrameRate(CanonicalStreamBuilder& b, double rate, int64_t samplesPerFrame) {
  const double fps = rate / static_cast<double>(samplesPerFrame);
  b.Fill("FrameRate", fmt::format("{:.3f}", fps), "Frame rate", fmt::format("{:.3f} FPS ({} SPF)", fps, samplesPerFrame));
  b.Structured("SamplesPerFrame", std::to_string(samplesPerFrame));
}

}  // namespace

std::vector<FieldEntry> MatroskaAACCanonicalSeed(const MatroskaAudioSeedInput& in) {
  CanonicalStreamBuilder b = CanonicalStreamBuilder::New("Audio");
  const bool sbr = SeedStartsWithYes(in.sbr);
  const bool ps = SeedStartsWithYes(in.ps);
  std::string features = in.profile;
  if (sbr) {
    features = std::string(TrimSpace(in.profile + " SBR"));
    if (ps) features += " PS";
  }
  b.Fill("Format", "AAC", "Format", features.empty() ? std::string("AAC") : "AAC " + features);
  FillTrackHead(b, in.trackNumber, in.compression, in.codecID);
  std::string_view info = "Advanced Audio Codec";
  if (in.profile == "LC") {
    info = !sbr ? "Advanced Audio Codec Low Complexity"
           : ps ? "Advanced Audio Codec Low Complexity with Spectral Band Replication and Parametric Stereo"
                : "Advanced Audio Codec Low Complexity with Spectral Band Replication";
  }
  b.Text("Format/Info", info);
  if (sbr) {
    const char* commercial = ps ? "HE-AACv2" : "HE-AAC";
    b.Fill("Format_Commercial_IfAny", commercial, "Commercial name", commercial);
    const std::string_view setting = ps ? in.ps : in.sbr;
    if (SeedContains(setting, "Explicit")) {
      b.Text("Format settings", "Explicit");
    } else if (SeedContains(setting, "NBC")) {
      b.Text("Format settings", "NBC");
    }
  }
  b.Structured("Format_Settings_SBR", in.sbr);
  if (!in.ps.empty()) {
    b.Structured("Format_Settings_PS", in.ps);
  } else if (in.sbr == "Yes (Explicit)" && in.bitRate == 0) {
    b.Structured("Format_Settings_PS", "No (Explicit)");
  }
  b.Structured("Format_AdditionalFeatures", features);
  FillUniqueID(b, in.trackUID);
  FillDuration(b, in.duration, in.durationPrecision);
  FillConstantBitRate(b, in.bitRate);
  FillChannelCount(b, in.channels);
  FillCommonLayout(b, in.channels);
  if (in.samplingRate > 0) {
    FillSamplingRate(b, in.samplingRate);
    const int64_t spf = sbr || (in.coreSamplingRate > 0 && in.coreSamplingRate < in.samplingRate) ? 2048 : 1024;
    FillFrameRate(b, in.samplingRate, spf);
    if (in.duration > 0) b.Structured("SamplingCount", fmt::format("{:.0f}", std::round(in.samplingRate * in.duration)));
  }
  b.Fill("Compression_Mode", "Lossy", "Compression mode", "Lossy");
  FillAudioTail(b, in);
  return SeedOf(b);
}

std::vector<FieldEntry> MatroskaFallbackAudioCanonicalSeed(const MatroskaAudioSeedInput& in) {
  CanonicalStreamBuilder b = CanonicalStreamBuilder::New("Audio");
  b.Fill("Format", in.format, "Format", in.format);
  FillTrackHead(b, in.trackNumber, in.compression, in.codecID);
  b.Text("Format/Info", MapMatroskaFormatInfo(in.format));
  FillUniqueID(b, in.trackUID);
  FillDuration(b, in.duration, in.durationPrecision);
  FillConstantBitRate(b, in.bitRate);
  FillChannelCount(b, in.channels);
  FillCommonLayout(b, in.channels);
  FillSamplingRate(b, in.samplingRate);
  FillAudioTail(b, in);
  return SeedOf(b);
}

std::vector<FieldEntry> MatroskaPCMCanonicalSeed(const MatroskaAudioSeedInput& in) {
  CanonicalStreamBuilder b = CanonicalStreamBuilder::New("Audio");
  b.Fill("Format", "PCM", "Format", "PCM");
  FillTrackHead(b, in.trackNumber, in.compression, in.codecID);
  b.Text("Format/Info", "PCM");
  FillUniqueID(b, in.trackUID);
  FillDuration(b, in.duration, in.durationPrecision);
  if (in.bitRate != 0) {
    b.Structured("BitRate_Mode", "Constant");
    b.Fill("BitRate", std::to_string(in.bitRate), "Bit rate", FormatBitrate(static_cast<double>(in.bitRate)));
  }
  const bool acmPCM = in.codecID.starts_with("A_MS/ACM / 00000001-");
  if (in.channels != 0) {
    FillChannelCount(b, in.channels);
    if (in.channelsDeclared && acmPCM) {
      b.StructuredJSONOnly("ChannelLayout", in.channels == 6 ? std::string_view("L R C LFE Ls Rs")
                                                              : CommonChannelLayout(in.channels));
      b.StructuredJSONOnly("ChannelPositions", CommonChannelPositions(in.channels));
    }
  }
  FillSamplingRate(b, in.samplingRate);
  if (in.channelsDeclared && in.defaultDuration != 0 && in.samplingRate > 0 && in.channels != 0 && in.bitDepth != 0 &&
      !in.codecID.starts_with("A_MS/ACM")) {
    const double spf = std::round(static_cast<double>(in.defaultDuration) * in.samplingRate / 1e9);
    if (spf > 0) {
      b.Structured("SamplesPerFrame", fmt::format("{:.0f}", spf));
      b.Structured("FrameRate", fmt::format("{:.3f}", in.samplingRate / spf));
      const double perSecond = 1e9 / static_cast<double>(in.defaultDuration);
      if (std::abs(perSecond - std::round(perSecond)) <= 1e-9) {
        b.Structured("FrameRate_Num", fmt::format("{:.0f}", std::round(in.samplingRate / spf)));
        b.Structured("FrameRate_Den", "1");
      }
    }
  }
  if (in.duration > 0 && in.samplingRate > 0) {
    b.Structured("SamplingCount", fmt::format("{:.0f}", std::nearbyint(in.duration * in.samplingRate)));
  }
  if (in.bitDepth != 0) b.Fill("BitDepth", std::to_string(in.bitDepth), "Bit depth", fmt::format("{} bits", in.bitDepth));
  b.Structured("BitRate_Mode", "CBR");
  if (SeedContains(in.codecID, "/LIT")) {
    b.Structured("Format_Settings_Endianness", "Little");
  } else if (SeedContains(in.codecID, "/BIG")) {
    b.Structured("Format_Settings_Endianness", "Big");
  }
  if (SeedContains(in.codecID, "/INT/")) b.Structured("Format_Settings_Sign", "Signed");
  if (acmPCM) {
    b.Structured("Format_Settings_Endianness", "Little");
    b.Structured("Format_Settings_Sign", "Signed");
  }
  FillAudioTail(b, in);
  return SeedOf(b);
}

std::vector<FieldEntry> MatroskaFLACCanonicalSeed(const MatroskaAudioSeedInput& in) {
  CanonicalStreamBuilder b = CanonicalStreamBuilder::New("Audio");
  b.Fill("Format", "FLAC", "Format", "FLAC");
  FillTrackHead(b, in.trackNumber, in.compression, in.codecID);
  b.Text("Format/Info", "Free Lossless Audio Codec");
  FillUniqueID(b, in.trackUID);
  FillDuration(b, in.duration, in.durationPrecision);
  b.Fill("BitRate_Mode", "Variable", "Bit rate mode", "Variable");
  if (in.bitRate != 0) {
    b.Fill("BitRate", std::to_string(in.bitRate), "Bit rate", FormatBitrate(static_cast<double>(in.bitRate)));
  }
  FillChannelCount(b, in.channels);
  if (in.channels != 0 && !in.zeroChannelMask) FillCommonLayout(b, in.channels, "L R C LFE Ls Rs");
  FillSamplingRate(b, in.samplingRate);
  const FLACStreamInfo& si = in.flac;
  if (si.sampleRate != 0) {
    const double samples = in.duration > 0 ? std::round(in.duration * si.sampleRate) : 0;
    if (si.minBlockSize != 0 && si.minBlockSize == si.maxBlockSize) {
      b.Structured("SamplesPerFrame", std::to_string(si.minBlockSize));
      b.Structured("FrameRate", fmt::format("{:.3f}", static_cast<double>(si.sampleRate) / si.minBlockSize));
      if (samples != 0) b.Structured("FrameCount", fmt::format("{:.0f}", std::ceil(samples / si.minBlockSize)));
    }
    if (samples != 0) b.Structured("SamplingCount", fmt::format("{:.0f}", samples));
  }
  if (si.bitsPerSample != 0) {
    b.Fill("BitDepth", std::to_string(si.bitsPerSample), "Bit depth", fmt::format("{} bits", si.bitsPerSample));
    if (in.flacVendor.empty() || SeedContains(in.flacVendor, "libFLAC")) {
      b.Structured("BitDepth_Detected", MatroskaFLACDetectedBitDepth(si));
    }
  }
  b.Fill("Compression_Mode", "Lossless", "Compression mode", "Lossless");
  FillAudioDelays(b);
  if (SeedContains(in.codecName, "Lavc")) {
    if (!in.flacVendor.empty()) {
      b.Text("Writing library", in.codecName);
    } else {
      FillLavcLibrary(b, in.codecName);
    }
  }
  FillFLACEncodedLibrary(b, in.flacVendor);
  FillTrackTrailer(b, in.title, in.language, in.languageTag, in.serviceKinds, in.isDefault, in.forced);
  if (!si.md5.empty()) {
    b.Text("MD5 of the unencoded content", si.md5);
    b.StructuredNode("extra", StructuredNode::MakeObject({{"MD5_Unencoded", StructuredNode::String(si.md5)}}));
  }
  return SeedOf(b);
}

std::vector<FieldEntry> MatroskaMPEGAudioCanonicalSeed(const MatroskaAudioSeedInput& in) {
  CanonicalStreamBuilder b = CanonicalStreamBuilder::New("Audio");
  b.Fill("Format", "MPEG Audio", "Format", "MPEG Audio");
  const bool l2 = in.codecID == "A_MPEG/L2", l3 = in.codecID == "A_MPEG/L3";
  std::string_view version;
  int64_t spf = 0;
  if (l2 || l3) {
    if (in.samplingRate > 24000) {
      version = "1", spf = 1152;
    } else if (in.samplingRate >= 16000) {
      version = "2", spf = l3 ? 576 : 1152;
    } else if (in.samplingRate > 0) {
      version = "2.5", spf = l3 ? 576 : 1152;
    }
    if (!version.empty()) b.Fill("Format_Version", version, "Format version", fmt::format("Version {}", version));
    const char* layer = l3 ? "Layer 3" : "Layer 2";
    b.Fill("Format_Profile", layer, "Format profile", layer);
  }
  FillTrackHead(b, in.trackNumber, in.compression, in.codecID);
  b.Text("Format/Info", "MPEG Audio");
  FillUniqueID(b, in.trackUID);
  FillDuration(b, in.duration, in.durationPrecision, in.displayDuration);
  FillConstantBitRate(b, in.bitRate);
  FillChannelCount(b, in.channels);
  if (in.samplingRate > 0) {
    FillSamplingRate(b, in.samplingRate);
    if (spf > 0) FillFrameRate(b, in.samplingRate, spf);
  }
  b.Fill("Compression_Mode", "Lossy", "Compression mode", "Lossy");
  FillAudioTail(b, in);
  return SeedOf(b);
}

std::vector<FieldEntry> MatroskaOpusCanonicalSeed(const MatroskaAudioSeedInput& in) {
  static constexpr std::string_view kLayouts[] = {"M",           "L R",         "C L R",
                                                  "L R Ls Rs",   "C L R Ls Rs", "L R C Lb Rb LFE",
                                                  "C L R Ls Rs Lb Rb", "L R C Ls Rs Lb Rb LFE"};
  static constexpr std::string_view kPositions[] = {"Front: C",
                                                    "Front: L R",
                                                    "Front: L C R",
                                                    "",
                                                    "Front: L C R, Side: L R",
                                                    "Front: L C R, Back: L R, LFE",
                                                    "",
                                                    "Front: L C R, Side: L R, Back: L R, LFE"};
  CanonicalStreamBuilder b = CanonicalStreamBuilder::New("Audio");
  b.Fill("Format", "Opus", "Format", "Opus");
  FillTrackHead(b, in.trackNumber, in.compression, in.codecID);
  b.Text("Format/Info", "Opus");
  FillUniqueID(b, in.trackUID);
  FillDuration(b, in.duration, in.durationPrecision);
  FillConstantBitRate(b, in.bitRate);
  if (in.channels != 0) {
    FillChannelCount(b, in.channels);
    if (in.channels <= 8) {
      b.Fill("ChannelLayout", kLayouts[in.channels - 1], "Channel layout", kLayouts[in.channels - 1]);
      b.Structured("ChannelPositions", kPositions[in.channels - 1]);
    }
  }
  FillSamplingRate(b, in.samplingRate);
  if (in.bitDepth != 0) b.Fill("BitDepth", std::to_string(in.bitDepth), "Bit depth", fmt::format("{} bits", in.bitDepth));
  b.Fill("Compression_Mode", "Lossy", "Compression mode", "Lossy");
  FillAudioTail(b, in);
  return SeedOf(b);
}

}  // namespace strev::mediaanalyzer
