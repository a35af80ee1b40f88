#include "mediaanalyzer/internal/matroska_codec_private.h"

#include <array>
#include <cctype>

#include "base/strings.h"
#include "mediaanalyzer/internal/aac_latm.h"

namespace strev::mediaanalyzer {
namespace {

constexpr std::array<int64_t, 13> kAACSamplingFrequencies = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                                              22050, 16000, 12000, 11025, 8000,  7350};

bool IsAACGASpecificObjectType(int type) {
  switch (type) {
    case 1: case 2: case 3: case 4: case 6: case 7: case 17: case 19: case 20: case 21: case 22: case 23:
      return true;
    default:
      return false;
  }
}

// A sampling-frequency index and, for the escape 15, the 24-bit frequency after it.
bool SkipAACFrequency(BitReader& r) {
  const int64_t index = r.ReadBitsValue(4);
  if (index == kBitsPastEnd) return false;
  return index != 15 || r.ReadBitsValue(24) != kBitsPastEnd;
}

}  // namespace

std::string_view MapAACProfile(int objectType) {
  switch (objectType) {
    case 1: return "Main";
    case 2: return "LC";
    case 3: return "SSR";
    case 4: return "LTP";
    case 5: return "SBR";
    case 29: return "HE-AAC v2";
    default: return {};
  }
}

bool SkipAACGASpecificConfig(BitReader& r, int channelConfiguration, int objectType) {
  if (r.ReadBitsValue(1) == kBitsPastEnd) return false;  // frameLengthFlag
  const int64_t dependsOnCore = r.ReadBitsValue(1);
  if (dependsOnCore == kBitsPastEnd) return false;
  if (dependsOnCore == 1 && r.ReadBitsValue(14) == kBitsPastEnd) return false;
  const int64_t extensionFlag = r.ReadBitsValue(1);
  if (extensionFlag == kBitsPastEnd) return false;
  if (channelConfiguration == 0) return false;  // a program configuration element would follow
  if ((objectType == 6 || objectType == 20) && r.ReadBitsValue(3) == kBitsPastEnd) return false;
  if (extensionFlag == 0) return true;
  if (objectType == 22 && (r.ReadBitsValue(5) == kBitsPastEnd || r.ReadBitsValue(11) == kBitsPastEnd)) return false;
  if (objectType == 17 || objectType == 19 || objectType == 20 || objectType == 21 || objectType == 23) {
    if (r.ReadBitsValue(3) == kBitsPastEnd) return false;
  }
  return r.ReadBitsValue(1) != kBitsPastEnd;
}

AACSpecificConfig ParseAACAudioSpecificConfig(std::span<const uint8_t> bytes) {
  if (bytes.empty()) return {};
  BitReader r(bytes);
  AACObjectType type = ReadAACAudioObjectType(r);
  if (!type.ok || !SkipAACFrequency(r)) return {};
  const int64_t channels = r.ReadBitsValue(4);
  if (channels == kBitsPastEnd) return {};
  const bool hierarchical = type.value == 5 || type.value == 29;
  if (hierarchical) {
    if (!SkipAACFrequency(r)) return {};
    type = ReadAACAudioObjectType(r);
    if (!type.ok) return {};
    if (type.value == 22 && r.ReadBitsValue(4) == kBitsPastEnd) return {};
  }
  AACSpecificConfig out{type.value, false, false, false, true, static_cast<int>(channels)};
  if (IsAACGASpecificObjectType(type.value) && !SkipAACGASpecificConfig(r, static_cast<int>(channels), type.value)) {
    return out;
  }
  if (hierarchical || r.ReadBitsValue(11) != 0x2B7) return out;
  const AACObjectType extension = ReadAACAudioObjectType(r);
  if (!extension.ok) return out;
  if (extension.value == 5) {
    const int64_t flag = r.ReadBitsValue(1);
    if (flag == kBitsPastEnd) return out;
    out.explicitExtension = true;
    out.sbr = flag == 1;
  } else if (extension.value == 29) {
    const int64_t flag = r.ReadBitsValue(1);
    if (flag == kBitsPastEnd || r.ReadBitsValue(4) == kBitsPastEnd) return out;
    out.explicitExtension = true;
    out.sbr = true;
    out.ps = flag == 1;
  }
  return out;
}

AACProfileFromASC ParseAACProfileFromASC(std::span<const uint8_t> bytes) {
  const AACSpecificConfig asc = ParseAACAudioSpecificConfig(bytes);
  if (!asc.ok || asc.objectType < 1) return {};
  // Channel configurations with a fixed count: 1 to 6 as numbered, 7 and 12 and 14 are 7.1
  // layouts, 11 is 6.1; 0 (a program config element) and the reserved values name none.
  int channels = 0;
  switch (asc.channelConfiguration) {
    case 1: case 2: case 3: case 4: case 5: case 6: channels = asc.channelConfiguration; break;
    case 7: case 12: case 14: channels = 8; break;
    case 11: channels = 7; break;
    default: break;
  }
  return {MapAACProfile(asc.objectType), asc.objectType, asc.explicitExtension && !asc.sbr, channels};
}

MatroskaAACProfile ParseMatroskaAACProfile(std::span<const uint8_t> bytes) {
  const AACSpecificConfig asc = ParseAACAudioSpecificConfig(bytes);
  if (!asc.ok || asc.objectType <= 0) return {};
  MatroskaAACProfile out;
  out.profile = MapAACProfile(asc.objectType);
  out.objectType = asc.objectType;
  BitReader r(bytes);
  const AACObjectType outer = ReadAACAudioObjectType(r);
  if (!outer.ok) return out;
  const int64_t index = r.ReadBitsValue(4);
  if (index == 15) {
    const int64_t frequency = r.ReadBitsValue(24);
    out.coreSamplingFrequency = frequency == kBitsPastEnd ? 0 : frequency;
  } else if (index >= 0 && index < static_cast<int64_t>(kAACSamplingFrequencies.size())) {
    out.coreSamplingFrequency = kAACSamplingFrequencies[index];
  }
  if (outer.value == 5 || outer.value == 29) {
    out.objectType = outer.value;
    out.sbr = "Yes (NBC)";
    out.ps = asc.ps ? "Yes (Explicit)" : outer.value == 29 ? "Yes (NBC)" : "";
    return out;
  }
  if (asc.explicitExtension) out.sbr = asc.sbr ? "Yes (Explicit)" : "No (Explicit)";
  if (asc.ps) out.ps = "Yes (Explicit)";
  return out;
}

namespace {

uint32_t LittleEndian32(std::span<const uint8_t> b, size_t at) {
  return b[at] | (uint32_t{b[at + 1]} << 8) | (uint32_t{b[at + 2]} << 16) | (uint32_t{b[at + 3]} << 24);
}

// A Xiph lacing size at `pos`: bytes added up to and including the first that is not 255.
bool ReadXiphLace(std::span<const uint8_t> b, size_t& pos, size_t& size) {
  size = 0;
  while (pos < b.size()) {
    const uint8_t v = b[pos++];
    size += v;
    if (v != 255) return true;
  }
  return false;
}

bool StartsWithVorbis(std::span<const uint8_t> packet, uint8_t type) {
  static constexpr std::string_view kVorbis = "vorbis";
  if (packet.size() < 7 || packet[0] != type) return false;
  return std::string_view(reinterpret_cast<const char*>(packet.data()) + 1, 6) == kVorbis;
}

constexpr std::string_view kBeSweetHome = "http://besweet.notrace.dk/";

}  // namespace

MatroskaVorbisPrivate ParseMatroskaVorbisPrivate(std::span<const uint8_t> b) {
  MatroskaVorbisPrivate out;
  if (b.size() < 3 || b[0] != 2) return out;
  size_t pos = 1, idSize = 0, commentSize = 0;
  if (!ReadXiphLace(b, pos, idSize) || !ReadXiphLace(b, pos, commentSize)) return out;
  if (idSize < 30 || idSize > b.size() - pos || commentSize > b.size() - pos - idSize) return out;
  const auto id = b.subspan(pos, idSize);
  const auto comment = b.subspan(pos + idSize, commentSize);
  if (!StartsWithVorbis(id, 1)) return out;
  out.maximumBitRate = static_cast<int32_t>(LittleEndian32(id, 16));
  out.nominalBitRate = static_cast<int32_t>(LittleEndian32(id, 20));
  out.minimumBitRate = static_cast<int32_t>(LittleEndian32(id, 24));
  out.ok = true;
  if (comment.size() < 11 || !StartsWithVorbis(comment, 3)) return out;
  const uint64_t vendorLength = LittleEndian32(comment, 7);
  if (11 + vendorLength > comment.size()) return out;
  const auto text = [&](size_t at, size_t n) {
    return std::string(reinterpret_cast<const char*>(comment.data()) + at, n);
  };
  out.vendor = text(11, vendorLength);
  size_t at = 11 + vendorLength;
  if (at + 4 <= comment.size()) {
    const uint32_t count = LittleEndian32(comment, at);
    at += 4;
    for (uint32_t i = 0; i < count && at + 4 <= comment.size(); ++i) {
      const uint64_t length = LittleEndian32(comment, at);
      if (length > comment.size() - at - 4) break;
      const std::string entry = text(at + 4, length);
      at += 4 + length;
      const size_t eq = entry.find('=');
      if (eq == std::string::npos || eq + 1 == entry.size()) continue;
      const std::string key = ToUpper(TrimSpace(std::string_view(entry).substr(0, eq)));
      const std::string value(TrimSpace(std::string_view(entry).substr(eq + 1)));
      if (key == "ENCODER" || key == "ENCODED_BY" || key == "ENCODED-USING" || key == "ENCODED_USING") {
        if (out.encoder.empty()) out.encoder = value;
      } else if (key == "ENCODER_URL" || key == "ENCODED-USING-URL" || key == "ENCODED_USING_URL") {
        if (out.encoderURL.empty()) out.encoderURL = value;
      }
    }
    if (out.encoderURL.empty() && ToLower(out.encoder).find("besweet") != std::string::npos) {
      out.encoderURL = kBeSweetHome;
    }
  }
  return out;
}

namespace {

bool IsWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }
bool IsVorbisDateDigit(char c) { return c >= '0' && c <= '9'; }
bool IsRegexSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// The first eight digits standing alone as a word.
std::string_view FindEightDigitWord(std::string_view s) {
  for (size_t i = 0; i + 8 <= s.size(); ++i) {
    if (i > 0 && IsWordChar(s[i - 1])) continue;
    size_t n = 0;
    while (n < 8 && IsVorbisDateDigit(s[i + n])) ++n;
    if (n == 8 && (i + 8 == s.size() || !IsWordChar(s[i + 8]))) return s.substr(i, 8);
  }
  return {};
}

}  // namespace

MatroskaVorbisLibrary SplitMatroskaVorbisLibrary(std::string_view vendor) {
  MatroskaVorbisLibrary out;
  const std::string_view raw = FindEightDigitWord(vendor);
  const std::string date =
      raw.empty() ? std::string() : std::string(raw.substr(0, 4)) + "-" + std::string(raw.substr(4, 2)) + "-" +
                                        std::string(raw.substr(6, 2));
  const std::string lower = ToLower(vendor);
  if (lower.find("aotuv") != std::string::npos) {
    out.name = "aoTuV";
    for (size_t at = lower.find("aotuv"); at != std::string::npos; at = lower.find("aotuv", at + 1)) {
      size_t p = at + 5;
      if (p >= vendor.size() || !IsRegexSpace(vendor[p])) continue;
      while (p < vendor.size() && IsRegexSpace(vendor[p])) ++p;
      // \s+ backtracks to leave the capture empty rather than fail, so the capture starts here.
      const size_t end = vendor.find('[', p);
      out.version = std::string(vendor.substr(p, end == std::string_view::npos ? std::string_view::npos : end - p));
      break;
    }
    if (IsBlank(out.version)) out.version = std::string(raw);
    out.date = date;
    return out;
  }
  if (lower.find("libvorbis") == std::string::npos) {
    out.date = date;
    return out;
  }
  out.name = "libVorbis";
  if (lower.find("xiph.org libvorbis i 20020717") != std::string::npos) {
    out.version = "1.0";
    out.date = date;
    return out;
  }
  static constexpr std::string_view kPrefix = "xiph.org libvorbis i ";
  for (size_t at = lower.find(kPrefix); at != std::string::npos; at = lower.find(kPrefix, at + 1)) {
    size_t p = at + kPrefix.size();
    if (p + 10 > vendor.size()) continue;
    bool digits = true;
    for (size_t k = 0; k < 8; ++k) digits = digits && IsVorbisDateDigit(vendor[p + k]);
    if (!digits || vendor[p + 8] != ' ' || vendor[p + 9] != '(') continue;
    const size_t close = vendor.find(')', p + 10);
    if (close == std::string_view::npos) continue;
    const std::string_view paren = vendor.substr(p + 9, close - (p + 9) + 1);
    out.version = std::string(paren);
    out.date = std::string(vendor.substr(p, 8)) + " " + std::string(paren);
    return out;
  }
  out.version = std::string(raw);
  out.date = date;
  return out;
}

}  // namespace strev::mediaanalyzer
