// The one-line descriptions of the stream records, as the disc report prints them.
#include <fmt/format.h>

#include <array>
#include <string_view>

#include "base/strings.h"
#include "discscanner/internal/stream/stream.h"

namespace strev::discscanner::stream {

namespace {

constexpr std::string_view kSep = " / ";

void TrimSeparator(std::string& text) {
  if (text.ends_with(kSep)) text.resize(text.size() - kSep.size());
}

bool IsHeightChannel(std::string_view token) {
  static constexpr std::array<std::string_view, 23> kHeight = {
      "Ch", "Lh", "Oh", "Rh", "Tc", "Chr", "Lhr", "Lhs", "Rhr", "Rhs", "Tbc", "Tbl",
      "Tbr", "Tfc", "Tfl", "Tfr", "Tls", "Trs", "Tsl", "Tsr", "Vhc", "Vhl", "Vhr"};
  for (std::string_view h : kHeight) {
    if (token == h) return true;
  }
  return false;
}

std::string Plural(int count, std::string_view noun) {
  return fmt::format("{} {}{}", count, noun, count == 1 ? "" : "s");
}

}  // namespace

std::string VideoStream::Description() const {
  std::string d;
  if (BaseView) {
    d += *BaseView ? "Right Eye" : "Left Eye";
    d += kSep;
  }
  if (Height > 0) d += fmt::format("{}{} / ", Height, IsInterlaced ? "i" : "p");
  if (FrameRateEnum > 0 && FrameRateDen > 0) {
    if (FrameRateEnum % FrameRateDen != 0) {
      d += fmt::format("{:.3f} fps / ", static_cast<double>(FrameRateEnum) / FrameRateDen);
    } else {
      d += fmt::format("{} fps / ", FrameRateEnum / FrameRateDen);
    }
  }
  if (AspectRatio == Aspect4x3) d += "4:3 / ";
  if (AspectRatio == Aspect16x9) d += "16:9 / ";
  if (!EncodingProfile.empty()) {
    d += EncodingProfile;
    d += kSep;
  }
  if (StreamType == kHEVCVideo && ExtendedData) {
    if (const auto* hevc = std::any_cast<HEVCExtendedData>(ExtendedData.get());
        hevc != nullptr && !hevc->ExtendedFormatInfo.empty()) {
      for (size_t i = 0; i < hevc->ExtendedFormatInfo.size(); ++i) {
        if (i > 0) d += kSep;
        d += hevc->ExtendedFormatInfo[i];
      }
    }
  }
  TrimSeparator(d);
  return d;
}

std::string AudioStream::ChannelDescription() const {
  std::string d;
  int bed = 0, lfe = 0, height = 0;
  for (std::string_view token : Fields(ChannelLayoutText)) {
    if (token == "LFE" || token == "LFE2") {
      ++lfe;
    } else if (IsHeightChannel(token)) {
      ++height;
    } else {
      ++bed;
    }
  }
  if (height > 0) {
    d = fmt::format("{}.{}.{}", bed, lfe, height);
  } else if (ChannelCount > 0) {
    d = fmt::format("{}.{}", ChannelCount, LFE);
  } else {
    switch (ChannelLayout) {
      case ChannelLayoutMono: d = "1.0"; break;
      case ChannelLayoutStereo: d = "2.0"; break;
      case ChannelLayoutMulti: d = "5.1"; break;
      default: break;
    }
  }
  if (AudioMode == AudioModeExtended) {
    if (StreamType == kAC3Audio) d += "-EX";
    if (StreamType == kDTSAudio || StreamType == kDTSHDAudio || StreamType == kDTSHDMasterAudio) d += "-ES";
  }
  return d;
}

std::string AudioStream::Description() const {
  std::string d = ChannelDescription();
  if (SampleRate > 0) d += fmt::format(" / {} kHz", SampleRate / 1000);
  if (BitRate > 0) {
    int64_t rate = BitRate;
    if (StreamType == kTrueHDAudio && CoreStream) rate -= CoreStream->BitRate;
    d += fmt::format(" / {:5d} kbps", static_cast<int64_t>(static_cast<double>(rate) / 1000 + 0.5));
  }
  if (BitDepth > 0) d += fmt::format(" / {}-bit", BitDepth);
  if (DialNorm != 0) d += fmt::format(" / DN {}dB", DialNorm);
  if (ChannelCount == 2) {
    if (AudioMode == AudioModeDualMono) d += " / Dual Mono";
    if (AudioMode == AudioModeSurround) d += " / Dolby Surround";
    if (AudioMode == AudioModeJointStereo) d += " / Joint Stereo";
  }
  TrimSeparator(d);
  if (CoreStream) {
    const char* label = nullptr;
    switch (CoreStream->StreamType) {
      case kAC3Audio: label = "AC3 Embedded"; break;
      case kDTSAudio: label = "DTS Core"; break;
      case kAC3PlusAudio: label = "DD+ Embedded"; break;
      default: break;
    }
    if (label != nullptr) d += fmt::format(" ({}: {})", label, CoreStream->Description());
  }
  return d;
}

std::string GraphicsStream::Description() const {
  std::string d;
  if (Width > 0 || Height > 0) d += fmt::format("{}x{}", Width, Height);
  if (Captions > 0) d += " / " + Plural(Captions, "Caption");
  if (ForcedCaptions > 0) {
    const std::string forced = Plural(ForcedCaptions, "Forced Caption");
    if (Captions <= 0) {
      d += " / " + forced;
    } else {
      d += " (" + forced + ")";
    }
  }
  return d;
}

}  // namespace strev::discscanner::stream
