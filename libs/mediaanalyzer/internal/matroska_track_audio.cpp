// The audio half of the TrackEntry parse: codec ID and format refined from the private data
// (wave format, E-AC-3, FLAC, Vorbis, AAC), the audio text view, deferred facts and seed.
#include <fmt/format.h>

#include <cmath>

#include "mediaanalyzer/internal/canonical_seed.h"
#include "mediaanalyzer/internal/eac3_joc.h"
#include "mediaanalyzer/internal/matroska_audio_seeds.h"
#include "mediaanalyzer/internal/matroska_track_parse.h"
#include "mediaanalyzer/internal/value_formatters.h"

namespace strev::mediaanalyzer::matroska_track {
namespace {

constexpr uint8_t kPCMSubFormat[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                       0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

uint32_t WaveLE16(EbmlBytes p, size_t at) { return uint32_t{p[at]} | (uint32_t{p[at + 1]} << 8); }
uint32_t WaveLE32(EbmlBytes p, size_t at) { return WaveLE16(p, at) | (WaveLE16(p, at + 2) << 16); }

void ReadWaveFormat(TrackState& t) {
  const EbmlBytes p = t.v.codecPrivate;
  if (t.codecID != "A_MS/ACM" || p.size() < 16) return;
  const uint32_t tag = WaveLE16(p, 0);
  const bool extensible = tag == 0xFFFE && p.size() >= 40 && WaveLE16(p, 16) >= 22 &&
                          std::equal(p.begin() + 24, p.begin() + 40, std::begin(kPCMSubFormat));
  if (tag != 1 && !extensible) return;
  if (const uint32_t channels = WaveLE16(p, 2); channels != 0) t.v.channels = channels, t.v.channelsKnown = true;
  if (const uint32_t rate = WaveLE32(p, 4); rate != 0) t.v.samplingRate = t.v.baseSamplingRate = rate;
  t.acmBitRate = uint64_t{WaveLE32(p, 8)} * 8;
  const uint32_t validBits = extensible ? WaveLE16(p, 18) : 0;
  if (validBits != 0) {
    t.v.bitDepth = validBits;
  } else if (const uint32_t bits = WaveLE16(p, 14); bits != 0) {
    t.v.bitDepth = bits;
  }
  t.codecID = "A_MS/ACM / 00000001-0000-0010-8000-00AA00389B71";
  t.format = "PCM";
}

bool IsAACLC(const TrackState& t) { return t.format == "AAC LC"; }

}  // namespace

void RefineAudio(TrackState& t) {
  ReadWaveFormat(t);
  const EbmlBytes p = t.v.codecPrivate;
  if (t.format == "E-AC-3" && !p.empty()) {
    const EAC3Dec3Parse dec3 = ParseEAC3Dec3(p);
    if (dec3.ok || dec3.info.parsed) t.carry.eac3Dec3 = dec3.info;
  }
  if (t.format == "FLAC" && !p.empty()) {
    FLACMetadata m = ParseFLACMetadataBlocks(p);
    if (m.ok) {
      t.flac = m.info;
      t.omitFLACLayout = m.info.hasChannelMask && m.info.channelMask == 0;
      if (t.v.samplingRate == 0) t.v.samplingRate = m.info.sampleRate;
      t.flacEncoder = std::move(m.vendor);
    }
  }
  if (t.format == "Vorbis" && !p.empty()) t.vorbis = ParseMatroskaVorbisPrivate(p);
  if (t.format == "AAC" && !p.empty()) {
    const MatroskaAACProfile aac = ParseMatroskaAACProfile(p);
    t.aacProfile = aac.profile;
    t.aacObjectType = aac.objectType;
    t.sbr = aac.sbr;
    t.ps = aac.ps;
    t.aacCoreSamplingFrequency = aac.coreSamplingFrequency;
    if (t.sbr.empty() && t.aacObjectType == 2 && t.aacCoreSamplingFrequency >= 1 &&
        static_cast<double>(t.aacCoreSamplingFrequency) * 1.9 <= t.v.samplingRate) {
      t.sbr = "Yes (Implicit)";
    }
    if (!t.aacProfile.empty()) t.format = "AAC " + t.aacProfile;
    if (t.codecID == "A_AAC" && t.aacObjectType >= 1) t.codecID = fmt::format("A_AAC-{}", t.aacObjectType);
  }
}

void AppendAudioCodecText(TrackState& t) {
  if (t.format == "E-AC-3") t.fields.push_back({"Commercial name", "Dolby Digital Plus"});
  if (t.format == "AC-3") t.fields.push_back({"Commercial name", "Dolby Digital"});
  if (t.aacProfile == "LC") {
    t.fields.push_back({"Format/Info", "Advanced Audio Codec Low Complexity"});
    if (t.sbr.starts_with("Yes")) t.fields.push_back({"Commercial name", "HE-AAC"});
  }
}

void AppendAudioText(TrackState& t) {
  std::vector<Field>& f = t.fields;
  const uint64_t channels = t.v.channels;
  f.push_back({"Channel(s)", FormatChannels(channels)});
  std::string layout = ChannelLayout(channels);
  if (t.format == "FLAC" && channels == 6) layout = "L R C LFE Ls Rs";
  if (t.format == "Opus" && channels == 6) layout = "L R C Lb Rb LFE";
  if (!layout.empty() && !t.omitFLACLayout && t.format != "Vorbis" && t.format != "MPEG Audio" && t.format != "PCM") {
    f.push_back({"Channel layout", layout});
  }
  const double rate = t.v.samplingRate;
  if (rate > 0) {
    f.push_back({"Sampling rate", FormatSampleRate(rate)});
    if (IsAACLC(t)) {
      const int spf = t.sbr.starts_with("Yes") || (t.v.baseSamplingRate > 0 && t.v.baseSamplingRate < rate) ? 2048 : 1024;
      f.push_back({"Frame rate", fmt::format("{:.3f} FPS ({} SPF)", rate / spf, spf)});
    }
  }
  if (t.flac.bitsPerSample != 0) {
    f.push_back({"Bit depth", fmt::format("{} bits", t.flac.bitsPerSample)});
  } else if ((t.format == "PCM" || t.format == "E-AC-3") && t.v.bitDepth != 0) {
    f.push_back({"Bit depth", fmt::format("{} bits", t.v.bitDepth)});
  }
  if (t.v.bitRate != 0) {
    f.push_back({"Bit rate mode", t.format == "FLAC" ? "Variable" : "Constant"});
    f.push_back({"Bit rate", FormatBitrate(static_cast<double>(t.v.bitRate))});
  } else if (t.acmBitRate != 0) {
    f.push_back({"Bit rate mode", "Constant"});
    f.push_back({"Bit rate", FormatBitrate(static_cast<double>(t.acmBitRate))});
  } else if (t.format == "FLAC") {
    f.push_back({"Bit rate mode", "Variable"});
  }
  if (t.format == "Vorbis") {
    f = SetFieldValue(std::move(f), "Bit rate mode", "Variable");
    if (t.vorbis.nominalBitRate >= 1) {
      f = SetFieldValue(std::move(f), "Bit rate", FormatBitrate(static_cast<double>(t.vorbis.nominalBitRate)));
    }
    if (!t.vorbis.vendor.empty()) f = SetFieldValue(std::move(f), "Writing library", t.vorbis.vendor);
    if (!t.vorbis.encoder.empty()) f = SetFieldValue(std::move(f), "Writing application", t.vorbis.encoder);
  }
  bool hasDuration = false;
  for (const Field& field : f) hasDuration = hasDuration || field.Name == "Duration";
  if (t.durationSeconds > 0 && !hasDuration) f.push_back({"Duration", FormatDuration(t.durationSeconds)});
  if (IsAACLC(t) || t.format == "Vorbis" || t.format == "Opus") f.push_back({"Compression mode", "Lossy"});
  if (t.format == "FLAC" || t.format == "TrueHD") f.push_back({"Compression mode", "Lossless"});
  if (TextContains(t.v.codecName, "Lavc")) f = SetFieldValue(std::move(f), "Writing library", t.v.codecName);
  if (!t.flacEncoder.empty()) f = SetFieldValue(std::move(f), "Writing library", t.flacEncoder);
}

void SetAudioDepthAndPCMFacts(TrackState& t) {
  MatroskaDeferredFacts& d = t.deferred;
  const uint64_t depth = t.v.bitDepth;
  if ((t.format == "PCM" || t.format == "E-AC-3") && depth != 0) d.Set("BitDepth", Decimal(depth));
  if (t.format != "PCM") return;
  d.Set("BitRate_Mode", "CBR");
  if (TextContains(t.codecID, "/LIT")) {
    d.Set("Format_Settings_Endianness", "Little");
  } else if (TextContains(t.codecID, "/BIG")) {
    d.Set("Format_Settings_Endianness", "Big");
  }
  if (TextContains(t.codecID, "/INT/")) d.Set("Format_Settings_Sign", "Signed");
  if (t.codecID.size() >= 20 && t.codecID.starts_with("A_MS/ACM / 00000001-")) {
    d.Set("Format_Settings_Endianness", "Little");
    d.Set("Format_Settings_Sign", "Signed");
    if (t.acmBitRate != 0) d.Set("BitRate", Decimal(t.acmBitRate));
  }
  if (depth != 0) d.Set("BitDepth", Decimal(depth));
  const double rate = t.v.samplingRate;
  const uint64_t dd = t.v.defaultDuration;
  if (t.v.channelsKnown && dd != 0 && rate > 0 && t.v.channels != 0 && depth != 0 && !t.codecID.starts_with("A_MS/ACM")) {
    const double spf = std::round(rate * static_cast<double>(dd) / 1e9);
    if (spf >= 1) {
      d.Set("SamplesPerFrame", fmt::format("{:.0f}", spf));
      d.Set("FrameRate", fmt::format("{:.3f}", rate / spf));
      const double perSecond = 1e9 / static_cast<double>(dd);
      if (std::abs(perSecond - std::round(perSecond)) <= 1e-9) {
        d.Set("FrameRate_Num", fmt::format("{:.0f}", std::round(rate / spf)));
        d.Set("FrameRate_Den", "1");
      }
    }
  }
  if (t.durationSeconds > 0 && rate > 0) {
    d.Set("SamplingCount", fmt::format("{:.0f}", std::nearbyint(rate * t.durationSeconds)));
  }
}

void SetOpusLayoutFacts(TrackState& t) {
  if (t.format == "Opus" && t.v.channels == 6) {
    t.deferred.Set("ChannelLayout", "L R C Lb Rb LFE");
    t.deferred.Set("ChannelPositions", "Front: L C R, Back: L R, LFE");
  }
}

void SetAACFacts(TrackState& t) {
  if (t.sbr.empty()) return;
  MatroskaDeferredFacts& d = t.deferred;
  d.Set("Format_Settings_SBR", t.sbr);
  if (t.sbr.starts_with("Yes")) {
    d.Set("SamplesPerFrame", "2048");
    d.Set("Format_AdditionalFeatures", "LC SBR");
    d.Set("Format_Commercial_IfAny", "HE-AAC");
  }
  if (!t.ps.empty()) {
    d.Set("Format_Settings_PS", t.ps);
  } else if (t.sbr == "Yes (Explicit)" && t.v.bitRate == 0) {
    d.Set("Format_Settings_PS", "No (Explicit)");
  }
}

void SetFLACAndVorbisFacts(TrackState& t) {
  MatroskaDeferredFacts& d = t.deferred;
  const double duration = t.durationSeconds;
  if (t.flac.sampleRate != 0) {
    d.Set("BitRate_Mode", "VBR");
    if (t.flac.bitsPerSample != 0 && (t.flacEncoder.empty() || TextContains(t.flacEncoder, "libFLAC"))) {
      d.Set("BitDepth_Detected", MatroskaFLACDetectedBitDepth(t.flac));
    }
    if (t.flac.bitsPerSample != 0) d.Set("BitDepth", Decimal(t.flac.bitsPerSample));
    if (duration > 0) {
      const double samples = std::round(duration * t.flac.sampleRate);
      if (samples != 0) d.Set("SamplingCount", fmt::format("{:.0f}", samples));
    }
    if (!t.flacEncoder.empty()) {
      d.Set("Encoded_Library", t.flacEncoder);
      const FLACEncodedLibrary lib = SplitFLACEncodedLibrary(t.flacEncoder);
      if (!lib.name.empty()) {
        d.Set("Encoded_Library_Name", lib.name);
        d.Set("Encoded_Library_Version", lib.version);
        d.Set("Encoded_Library_Date", lib.date);
      }
    }
  }
  if (t.format != "Vorbis") return;
  const MatroskaVorbisPrivate& v = t.vorbis;
  d.Set("BitRate_Mode", "VBR");
  d.Set("Compression_Mode", "Lossy");
  d.Set("Format_Settings_Floor", "1");
  if (v.nominalBitRate >= 1) {
    d.Set("BitRate", std::to_string(v.nominalBitRate));
    if (duration > 0) {
      d.Set("StreamSize", fmt::format("{:.0f}", std::round(duration * static_cast<double>(v.nominalBitRate) * 0.125)));
    }
  }
  if (v.maximumBitRate >= 1) d.Set("BitRate_Maximum", std::to_string(v.maximumBitRate));
  if (v.minimumBitRate >= 1) d.Set("BitRate_Minimum", std::to_string(v.minimumBitRate));
  if (!v.vendor.empty()) {
    d.Set("Encoded_Library", v.vendor);
    const MatroskaVorbisLibrary lib = SplitMatroskaVorbisLibrary(v.vendor);
    d.Set("Encoded_Library_Name", lib.name);
    d.Set("Encoded_Library_Version", lib.version);
    d.Set("Encoded_Library_Date", lib.date);
  }
  d.Set("Encoded_Application", v.encoder);
  if (t.v.samplingRate > 0 && duration > 0) {
    d.Set("SamplingCount", fmt::format("{:.0f}", std::nearbyint(t.v.samplingRate * duration)));
  }
}

std::vector<FieldEntry> AudioSeed(const TrackState& t) {
  MatroskaAudioSeedInput in;
  in.format = t.format;
  in.codecID = t.codecID;
  in.codecName = t.v.codecName;
  in.title = t.v.name;
  in.language = t.languageCode;
  in.languageTag = t.rawLanguage;
  in.trackNumber = t.v.trackNumber;
  in.trackUID = t.v.trackUID;
  in.compression = t.v.compressionAlgorithm;
  in.channels = t.v.channels;
  in.channelsDeclared = t.v.channelsKnown;
  in.samplingRate = t.v.samplingRate;
  in.coreSamplingRate = t.v.baseSamplingRate;
  in.bitDepth = t.v.bitDepth;
  in.bitRate = t.v.bitRate;
  in.defaultDuration = t.v.defaultDuration;
  in.duration = t.durationSeconds;
  in.durationPrecision = t.durationPrecision;
  in.isDefault = t.isDefault;
  in.forced = t.isForced;
  in.serviceKinds = t.serviceKinds;
  in.profile = t.aacProfile;
  in.sbr = t.sbr;
  in.ps = t.ps;
  in.zeroChannelMask = t.omitFLACLayout;
  in.flac = t.flac;
  in.flacVendor = t.flacEncoder;
  in.vorbis = t.vorbis;
  const std::string& f = t.format;
  if (f == "PCM") {
    const double product = t.v.samplingRate * static_cast<double>(t.v.channels) * static_cast<double>(t.v.bitDepth);
    in.bitRate = product > 0 ? static_cast<uint64_t>(std::round(product)) : t.acmBitRate != 0 ? t.acmBitRate : t.v.bitRate;
    return MatroskaPCMCanonicalSeed(in);
  }
  if (f == "Vorbis") return MatroskaVorbisCanonicalSeed(in);
  if (f == "Opus") return MatroskaOpusCanonicalSeed(in);
  if (f == "FLAC") return MatroskaFLACCanonicalSeed(in);
  if (f == "MPEG Audio") {
    in.duration = t.trackDuration;
    in.displayDuration = t.durationSeconds;
    return MatroskaMPEGAudioCanonicalSeed(in);
  }
  if (f == "TrueHD") return MatroskaTrueHDCanonicalSeed(in);
  if (f.starts_with("AAC")) return MatroskaAACCanonicalSeed(in);
  if (f == "DTS") return MatroskaDTSCanonicalSeed(in);
  if (f == "AC-3" || f == "E-AC-3") return MatroskaAC3CanonicalSeed(in);
  if (in.bitRate == 0) in.bitRate = t.acmBitRate;
  return MatroskaFallbackAudioCanonicalSeed(in);
}

}  // namespace strev::mediaanalyzer::matroska_track
