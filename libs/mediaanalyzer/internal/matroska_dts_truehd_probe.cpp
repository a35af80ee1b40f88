// The DTS and TrueHD probe results of a Matroska track written into its canonical seed.
#include <fmt/format.h>

#include <charconv>
#include <cmath>

#include "base/strings.h"
#include "mediaanalyzer/internal/canonical_seed.h"
#include "mediaanalyzer/internal/matroska_audio_seeds.h"
#include "mediaanalyzer/internal/matroska_probes.h"
#include "mediaanalyzer/internal/mpeg_ps_stream.h"
#include "mediaanalyzer/internal/value_formatters.h"

namespace strev::mediaanalyzer {
namespace {

void FillWithText(Stream* s, std::string_view key, std::string_view value, std::string_view label) {
  ReplaceCanonicalSeedFill(s, key, value, label, value);
}

void FillQuiet(Stream* s, std::string_view key, std::string_view value) {
  ReplaceCanonicalSeedFill(s, key, value, "", "");
}

std::optional<double> StoredMilliseconds(const Stream* s) {
  const auto v = CanonicalSeedValue("Duration", s);
  if (!v || v->empty()) return std::nullopt;
  double d = 0;
  const auto [end, ec] = std::from_chars(v->data(), v->data() + v->size(), d);
  if (ec != std::errc() || end != v->data() + v->size() || !(d > 0)) return std::nullopt;
  return d;
}

std::string ReplaceWord(std::string_view layout, std::string_view from, std::string_view to) {
  std::string out;
  for (std::string_view word : Fields(layout)) {
    if (word == from) word = to;
    out += (out.empty() ? "" : " ") + std::string(word);
  }
  return out;
}

std::string_view DTSCorePositions(int channels) {
  switch (channels) {
    case 1: return "Front: C";
    case 2: return "Front: L R";
    case 3: return "Front: L C R";
    case 5: return "Front: L C R, Side: L R";
    case 6: return "Front: L C R, Side: L R, LFE";
    default: return {};
  }
}

void RemoveTextLines(Stream* s, std::string_view label) {
  std::erase_if(s->canonicalSeed, [&](const FieldEntry& e) { return e.Options.ShowText && e.Label() == label; });
}

}  // namespace

std::string DTSXChannelLayout(std::string_view layout) {
  if (layout.empty()) return {};
  std::string out;
  for (std::string_view word : Fields(layout)) {
    if (word == "Lsr") word = "Lb";
    if (word == "Rsr") word = "Rb";
    out += (out.empty() ? "" : " ") + std::string(word);
  }
  return out + " Objects";
}

void ApplyMatroskaDTSCanonicalProbe(Stream* s, bool keepStoredBitRate, const DTSInfo& d) {
  if (s == nullptr || s->canonicalSeed.empty()) return;
  const std::string storedChannels = CanonicalSeedValue("Channels", s).value_or("");
  const int bitDepth = d.hd && d.hdBitDepth > 0 ? d.hdBitDepth : d.bitDepth;
  const int channels = d.hd && d.hdChannels > 0 ? d.hdChannels : d.channels;
  const int rate = d.hd && d.hdSampleRate > 0 ? d.hdSampleRate : d.sampleRate;

  if (d.lbr) {
    FillWithText(s, "Format", "DTS LBR", "Format");
    FillWithText(s, "Format_Commercial_IfAny", "DTS Express", "Commercial name");
  }
  if (d.hd) {
    if (d.hdXLL) {
      std::string words;
      if (d.coreES) words += "ES ";
      if (d.coreXCh) words += "XCh ";
      words += "XLL";
      const char* text = d.hdIMAX ? "DTS XLL X IMAX" : d.hdDTSX ? "DTS XLL X" : "DTS XLL";
      const std::string features = d.hdIMAX ? "XLL X IMAX" : d.hdDTSX ? "XLL X" : words;
      const char* commercial = d.hdIMAX  ? "DTS-HD MA + IMAX Enhanced"
                               : d.hdDTSX ? "DTS-HD MA + DTS:X"
                                          : "DTS-HD Master Audio";
      ReplaceCanonicalSeedFill(s, "Format", "DTS", "Format", text);
      FillQuiet(s, "Format_AdditionalFeatures", features);
      FillWithText(s, "Format_Commercial_IfAny", commercial, "Commercial name");
    } else if (d.hdXBR) {
      ReplaceCanonicalSeedFill(s, "Format", "DTS", "Format", "DTS XBR");
      FillQuiet(s, "Format_AdditionalFeatures", "XBR");
      FillWithText(s, "Format_Commercial_IfAny", "DTS-HD High Resolution Audio", "Commercial name");
    } else {
      FillWithText(s, "Format_Commercial_IfAny", "DTS-HD", "Commercial name");
    }
  } else if (d.coreES) {
    const std::string words = d.coreXCh ? "ES XCh" : "ES";
    ReplaceCanonicalSeedFill(s, "Format", "DTS", "Format", "DTS " + words);
    FillQuiet(s, "Format_AdditionalFeatures", words);
    FillWithText(s, "Format_Commercial_IfAny", d.coreXCh ? "DTS-ES Discrete" : "DTS-ES", "Commercial name");
    ReplaceCanonicalSeedFill(s, "Channels_Original", std::to_string(d.channels + 1), "Channel(s)_Original",
                             FormatChannels(static_cast<uint64_t>(d.channels + 1)));
    FillWithText(s, "ChannelLayout_Original", "C L R Ls Rs Cb LFE", "ChannelLayout_Original");
    FillQuiet(s, "ChannelPositions_Original", "Front: L C R, Side: L R, Back: C, LFE");
    ClearCanonicalSeedField(s, "ChannelLayout", "Channel layout");
    ClearCanonicalSeedField(s, "ChannelPositions", "");
  }

  if (channels > 0) {
    ReplaceCanonicalSeedFill(s, "Channels", std::to_string(channels), "Channel(s)",
                             FormatChannels(static_cast<uint64_t>(channels)));
    std::string layout, text, positions;
    if (d.hd && d.hasSpeakerMask) {
      layout = NormalizeDTSHDChannelLayout(DTSHDSpeakerActivityMaskChannelLayout(d.hdSpeakerMask));
      if (d.hdDTSX && !layout.empty()) layout = DTSXChannelLayout(layout);
      text = layout;
      if (d.coreXCh || d.coreES) {
        layout = text = ReplaceWord(layout, "Cs", "Cb");
      } else if (channels == 4) {
        layout = ReplaceWord(layout, "Cs", "Cb");
      }
      positions = DTSHDSpeakerActivityMask(d.hdSpeakerMask);
      if (d.hdDTSX && !positions.empty()) positions += ", Objects";
    } else if (d.lbr) {
      layout = text = d.lbrLayout;
      positions = d.lbrPositions;
    } else if (!d.coreES) {
      text = ChannelLayout(static_cast<uint64_t>(channels));
      positions = DTSCorePositions(channels);
      layout = text;
      if (d.coreAudioMode == 4) layout = "Lt Rt", positions = "Front: L R";
      if (d.coreAudioMode == 7) layout = "C L R Cb", positions = "Front: L C R, Back: C";
    }
    if (!layout.empty()) ReplaceCanonicalSeedFill(s, "ChannelLayout", layout, text.empty() ? "" : "Channel layout", text);
    FillQuiet(s, "ChannelPositions", positions);
    if (!d.hd && storedChannels == "5" && channels == 6) {
      FillQuiet(s, "ChannelLayout_Original", layout);
      FillQuiet(s, "ChannelPositions_Original", positions);
      ClearCanonicalSeedField(s, "ChannelLayout", "Channel layout");
      ClearCanonicalSeedField(s, "ChannelPositions", "");
    }
  }
  if (bitDepth > 0) ReplaceCanonicalSeedFill(s, "BitDepth", std::to_string(bitDepth), "Bit depth", fmt::format("{} bits", bitDepth));
  if (rate > 0) {
    ReplaceCanonicalSeedFill(s, "SamplingRate", std::to_string(rate), "Sampling rate", FormatSampleRate(rate));
    if (d.samplesPerFrame > 0) {
      const double fps = static_cast<double>(rate) / d.samplesPerFrame;
      ReplaceCanonicalSeedFill(s, "FrameRate", fmt::format("{:.3f}", fps), "Frame rate",
                               fmt::format("{:.3f} FPS ({} SPF)", fps, d.samplesPerFrame));
      FillQuiet(s, "SamplesPerFrame", std::to_string(d.samplesPerFrame));
    }
  }
  const bool hadStreamSize = CanonicalSeedValue("StreamSize", s).has_value();
  const bool hadBitRate = CanonicalSeedValue("BitRate", s).has_value();
  const bool hadMode = CanonicalSeedValue("BitRate_Mode", s).has_value();
  if (d.hd) {
    ReplaceCanonicalSeedProjection(s, "BitRate_Mode", "Variable", "VBR", "Bit rate mode", "Variable");
    if (hadBitRate && !d.hdDTSX && !hadStreamSize) ClearCanonicalSeedField(s, "BitRate", "Bit rate");
  } else if (d.bitRateBps > 0 && !keepStoredBitRate) {
    ReplaceCanonicalSeedProjection(s, "BitRate_Mode", "Constant", "CBR", "Bit rate mode", "Constant");
    ReplaceCanonicalSeedFill(s, "BitRate", std::to_string(d.bitRateBps), "Bit rate",
                             FormatBitrate(static_cast<double>(d.bitRateBps)));
  } else if (hadBitRate && !hadMode) {
    ReplaceCanonicalSeedProjection(s, "BitRate_Mode", "Constant", "CBR", "Bit rate mode", "Constant");
  }
  if (d.lbr && !hadMode) RemoveTextLines(s, "Bit rate mode");
  const char* compression = d.hd && d.hdXLL ? "Lossless" : "Lossy";
  FillWithText(s, "Compression_Mode", compression, "Compression mode");
  FillQuiet(s, "Format_Settings_Endianness", "Big");
  FillQuiet(s, "Format_Settings_Mode", "16");
  if (rate > 0) {
    if (const auto ms = StoredMilliseconds(s)) {
      FillQuiet(s, "SamplingCount", fmt::format("{:.0f}", std::round(*ms * rate / 1000)));
    }
  }
}

void ApplyMatroskaTrueHDCanonicalLayout(Stream* s, std::string_view layout, std::string_view positions) {
  ReplaceCanonicalSeedFill(s, "ChannelLayout", layout, "Channel layout", layout);
  FillQuiet(s, "ChannelPositions", positions);
}

void ApplyMatroskaTrueHDCanonicalProbe(Stream* s, const TrueHDInfo& t) {
  if (s == nullptr || s->canonicalSeed.empty()) return;
  ReplaceCanonicalSeedFill(s, "Format", "MLP FBA", "Format", "MLP FBA");
  ReplaceCanonicalSeedText(s, "Format/Info", "Dolby TrueHD");
  FillWithText(s, "Format_Commercial_IfAny", "Dolby TrueHD", "Commercial name");
  const std::string channels = CanonicalSeedValue("Channels", s).value_or("");
  if (channels == "6") ApplyMatroskaTrueHDCanonicalLayout(s, "L R C LFE Ls Rs", "Front: L C R, Side: L R, LFE");
  if (channels == "8") {
    ApplyMatroskaTrueHDCanonicalLayout(s, "L R C LFE Ls Rs Lb Rb", "Front: L C R, Side: L R, Back: L R, LFE");
  }
  if (t.atmos) {
    const TrueHDAtmosPresentation atmos = TrueHDAtmosPresentationInfo(t);
    ReplaceCanonicalSeedFill(s, "Format", "MLP FBA", "Format", "MLP FBA 16-ch");
    ReplaceCanonicalSeedText(s, "Format/Info", "Meridian Lossless Packing FBA with 16-channel presentation");
    FillWithText(s, "Format_Commercial_IfAny", "Dolby TrueHD with Dolby Atmos", "Commercial name");
    FillQuiet(s, "Format_AdditionalFeatures", "16-ch");
    ApplyMatroskaTrueHDCanonicalLayout(s, "L R C LFE Ls Rs Lb Rb", "Front: L C R, Side: L R, Back: L R, LFE");
    std::vector<StructuredMember> members;
    if (atmos.hasDynamicObjects) {
      const std::string count = std::to_string(atmos.dynamicObjects);
      ReplaceCanonicalSeedText(s, "Number of dynamic objects", count);
      members.push_back({"NumberOfDynamicObjects", StructuredNode::String(count)});
    }
    if (atmos.bedChannels != 0 && !atmos.bedLayout.empty()) {
      ReplaceCanonicalSeedText(s, "Bed channel count", FormatChannels(atmos.bedChannels));
      ReplaceCanonicalSeedText(s, "Bed channel configuration", atmos.bedLayout);
      members.push_back({"BedChannelCount", StructuredNode::String(std::to_string(atmos.bedChannels))});
      members.push_back({"BedChannelConfiguration", StructuredNode::String(atmos.bedLayout)});
    }
    AppendCanonicalSeedObjectMembers(s, "extra", members);
  }
  if (t.maxBitRate > 0) {
    ReplaceCanonicalSeedFill(s, "BitRate_Maximum", std::to_string(t.maxBitRate), "Maximum bit rate",
                             FormatBitrate(static_cast<double>(t.maxBitRate)));
  }
  ReplaceCanonicalSeedProjection(s, "BitRate_Mode", "Variable", "VBR", "Bit rate mode", "Variable");
  if (t.sampleRate > 0 && t.samplesPerFrame > 0) {
    const double r = static_cast<double>(t.sampleRate) / t.samplesPerFrame;
    ReplaceCanonicalSeedFill(s, "FrameRate", fmt::format("{:.3f}", r), "Frame rate",
                             FormatAudioFrameRate(t.samplesPerFrame, r));
    const bool whole = t.sampleRate % t.samplesPerFrame == 0;
    FillQuiet(s, "FrameRate_Num", std::to_string(whole ? t.sampleRate / t.samplesPerFrame : t.sampleRate));
    FillQuiet(s, "FrameRate_Den", whole ? "1" : std::to_string(t.samplesPerFrame));
    FillQuiet(s, "SamplesPerFrame", std::to_string(t.samplesPerFrame));
    if (const auto ms = StoredMilliseconds(s)) {
      FillQuiet(s, "SamplingCount", fmt::format("{:.0f}", std::round(t.sampleRate * *ms / 1000)));
      if (!CanonicalSeedValue("FrameCount", s)) {
        FillQuiet(s, "FrameCount", fmt::format("{:.0f}", std::floor(*ms / 1000 * r)));
      }
    }
  }
  FillWithText(s, "Compression_Mode", "Lossless", "Compression mode");
}

}  // namespace strev::mediaanalyzer
