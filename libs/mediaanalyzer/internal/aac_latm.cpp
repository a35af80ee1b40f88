#include "mediaanalyzer/internal/aac_latm.h"

namespace strev::mediaanalyzer {

namespace {

constexpr double kAACSampleRates[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                     22050, 16000, 12000, 11025, 8000,  7350};

const char* AACProfile(int objectType) {
  switch (objectType) {
    case 1: return "Main";
    case 2: return "LC";
    case 3: return "SSR";
    case 4: return "LTP";
    case 5: return "SBR";
    case 29: return "HE-AAC v2";
    default: return "";
  }
}

bool IsGeneralAudio(int objectType) {
  return (objectType >= 1 && objectType <= 4) || objectType == 6 || objectType == 7 || objectType == 17 ||
         (objectType >= 19 && objectType <= 23);
}

// program_config_element, passed over; its byte alignment counts from `origin`.
bool SkipProgramConfig(BitReader& r, int64_t origin) {
  const auto bits = [&r](int n) { return r.ReadBitsValue(n); };
  if (bits(4 + 2 + 4) == kBitsPastEnd) return false;
  const int64_t front = bits(4), side = bits(4), back = bits(4), lfe = bits(2), assoc = bits(3), cc = bits(4);
  if (cc == kBitsPastEnd) return false;
  for (int i = 0; i < 3; ++i) {
    const int64_t present = bits(1);
    if (present == 1) r.Skip(i == 2 ? 3 : 4);
  }
  for (int64_t i = 0; i < front + side + back; ++i) r.Skip(5);
  for (int64_t i = 0; i < lfe + assoc; ++i) r.Skip(4);
  for (int64_t i = 0; i < cc; ++i) r.Skip(5);
  const int64_t position = r.BytePosition() * 8 + r.BitPosition() - origin;
  if (position % 8 != 0) r.Skip(static_cast<int>(8 - position % 8));
  const int64_t comment = bits(8);
  if (comment == kBitsPastEnd) return false;
  for (int64_t i = 0; i < comment; ++i) {
    if (r.ReadBitsValue(8) == kBitsPastEnd) return false;
  }
  return true;
}

// GASpecificConfig after the leading AudioSpecificConfig fields.
bool SkipGASpecificConfig(BitReader& r, int objectType, int channelConfiguration, int64_t origin) {
  if (r.ReadBitsValue(1) == kBitsPastEnd) return false;  // frameLengthFlag
  const int64_t dependsOnCore = r.ReadBitsValue(1);
  if (dependsOnCore == kBitsPastEnd) return false;
  if (dependsOnCore == 1 && r.ReadBitsValue(14) == kBitsPastEnd) return false;
  const int64_t extension = r.ReadBitsValue(1);
  if (extension == kBitsPastEnd) return false;
  if (channelConfiguration == 0 && !SkipProgramConfig(r, origin)) return false;
  if ((objectType == 6 || objectType == 20) && r.ReadBitsValue(3) == kBitsPastEnd) return false;
  if (extension == 1) {
    if (objectType == 22 && r.ReadBitsValue(16) == kBitsPastEnd) return false;
    if ((objectType == 17 || objectType == 19 || objectType == 20 || objectType == 23) &&
        r.ReadBitsValue(3) == kBitsPastEnd) {
      return false;
    }
    if (r.ReadBitsValue(1) == kBitsPastEnd) return false;  // extensionFlag3
  }
  return true;
}

}  // namespace

AACObjectType ReadAACAudioObjectType(BitReader& r) {
  const int64_t value = r.ReadBitsValue(5);
  if (value == kBitsPastEnd) return {};
  if (value != 31) return {static_cast<int>(value), true};
  const int64_t more = r.ReadBitsValue(6);
  if (more == kBitsPastEnd) return {};
  return {32 + static_cast<int>(more), true};
}

AACConfigResult ParseAACAudioSpecificConfigBits(BitReader& r) {
  const AACObjectType type = ReadAACAudioObjectType(r);
  if (!type.ok || type.value == 0) return {};
  AACConfigResult out;
  out.objectType = type.value;
  const int64_t index = r.ReadBitsValue(4);
  if (index == kBitsPastEnd) return {};
  if (index == 15) {
    const int64_t frequency = r.ReadBitsValue(24);
    if (frequency == kBitsPastEnd) return {};
    out.sampleRate = static_cast<double>(frequency);
  } else if (index < 13) {
    out.sampleRate = kAACSampleRates[index];
  }
  const int64_t channels = r.ReadBitsValue(4);
  if (channels == kBitsPastEnd) return {};
  out.channelConfiguration = static_cast<int>(channels);
  out.ok = true;
  if (type.value == 5 || type.value == 29) {
    const int64_t extensionIndex = r.ReadBitsValue(4);
    if (extensionIndex == kBitsPastEnd) return out;
    if (extensionIndex == 15) r.Skip(24);
    const AACObjectType core = ReadAACAudioObjectType(r);
    if (core.ok && core.value > 0) out.objectType = core.value;
  }
  return out;
}

AACConfigResult ParseLATMAudioSpecificConfig(std::span<const uint8_t> element) {
  if (element.empty()) return {};
  BitReader r(element);
  if (r.ReadBitsValue(1) != 0) return {};  // useSameStreamMux
  if (r.ReadBitsValue(1) != 0) return {};  // audioMuxVersion
  if (r.ReadBitsValue(1) != 1) return {};  // allStreamsSameTimeFraming
  if (r.ReadBitsValue(6) == kBitsPastEnd) return {};
  if (r.ReadBitsValue(4) != 0) return {};  // numProgram
  if (r.ReadBitsValue(3) != 0) return {};  // numLayer
  const int64_t origin = r.BytePosition() * 8 + r.BitPosition();
  AACConfigResult config = ParseAACAudioSpecificConfigBits(r);
  if (!config.ok) return {};
  // The core object type decides the specific configuration that follows.
  if (IsGeneralAudio(config.objectType) &&
      !SkipGASpecificConfig(r, config.objectType, config.channelConfiguration, origin)) {
    return {};
  }
  const int64_t frameLengthType = r.ReadBitsValue(3);
  if (frameLengthType == kBitsPastEnd) return {};
  switch (frameLengthType) {
    case 0: r.Skip(8); break;
    case 1: r.Skip(9); break;
    case 3: case 4: case 5: r.Skip(6); break;
    case 6: case 7: r.Skip(1); break;
    default: break;
  }
  const int64_t otherData = r.ReadBitsValue(1);
  if (otherData == kBitsPastEnd) return {};
  if (otherData == 1) {
    for (;;) {
      const int64_t escape = r.ReadBitsValue(1);
      if (escape == kBitsPastEnd || r.ReadBitsValue(8) == kBitsPastEnd) return {};
      if (escape == 0) break;
    }
  }
  const int64_t crc = r.ReadBitsValue(1);
  if (crc == kBitsPastEnd) return {};
  if (crc == 1) r.Skip(8);
  return config;
}

void ConsumeLATM(TSStream& s, std::span<const uint8_t> payload) {
  if (payload.empty()) return;
  s.audioBuffer.insert(s.audioBuffer.end(), payload.begin(), payload.end());
  const std::vector<uint8_t>& b = s.audioBuffer;
  size_t i = 0;
  while (i + 3 <= b.size()) {
    const size_t length = (size_t{b[i + 1] & 0x1Fu} << 8) | b[i + 2];
    if (b[i] != 0x56 || b[i + 1] < 0xE0 || length == 0) {
      ++i;
      continue;
    }
    if (i + 3 + length > b.size()) break;
    ++s.audioFrames;
    if (!s.hasAudioInfo) {
      const AACConfigResult config = ParseLATMAudioSpecificConfig(std::span(b).subspan(i + 3, length));
      if (config.ok && config.objectType > 0 && config.sampleRate > 0 && config.channelConfiguration > 0) {
        s.audioProfile = AACProfile(config.objectType);
        s.audioObject = config.objectType;
        s.audioRate = config.sampleRate;
        s.audioChannels = static_cast<uint64_t>(config.channelConfiguration);
        if (s.audioSpf == 0) s.audioSpf = 1024;
        s.hasAudioInfo = true;
      }
    }
    i += 3 + length;
  }
  if (i > 0) s.audioBuffer.erase(s.audioBuffer.begin(), s.audioBuffer.begin() + static_cast<std::ptrdiff_t>(i));
}

}  // namespace strev::mediaanalyzer
