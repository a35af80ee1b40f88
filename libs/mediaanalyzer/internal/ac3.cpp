#include "mediaanalyzer/internal/ac3.h"

#include <array>
#include <cmath>

namespace strev::mediaanalyzer {

std::optional<uint64_t> AC3BitReader::ReadBits(int n) {
  if (n < 0 || n > 64 || Remaining() < n) return std::nullopt;
  uint64_t value = 0;
  for (int i = 0; i < n; ++i) {
    const uint8_t byte = data_[static_cast<size_t>(pos_ >> 3)];
    value = (value << 1) | ((byte >> (7 - (pos_ & 7))) & 1u);
    ++pos_;
  }
  return value;
}

bool AC3BitReader::SkipBits(int64_t n) {
  if (n < 0 || Remaining() < n) return false;
  pos_ += n;
  return true;
}

std::optional<uint64_t> AC3BitReader::ReadVariableBits(int n) {
  uint64_t value = 0;
  for (;;) {
    const auto part = ReadBits(n);
    if (!part) return std::nullopt;
    value += *part;
    const auto more = ReadBits(1);
    if (!more) return std::nullopt;
    if (*more == 0) return value;
    value = n >= 32 ? 0 : (value << n) + (uint64_t{1} << n);
  }
}

namespace ac3 {

const char* const kLayouts[8][2] = {
    {"M M", "1+1 LFE"},     {"M", "C LFE"},           {"L R", "L R LFE"},
    {"L R C", "L R C LFE"}, {"L R S", "L R S LFE"},   {"L R C Cs", "L R C LFE Cs"},
    {"L R Ls Rs", "L R LFE Ls Rs"}, {"L R C Ls Rs", "L R C LFE Ls Rs"},
};
const int kFullBandwidthChannels[8] = {2, 1, 2, 3, 3, 4, 4, 5};

const char* ServiceKind(int bsmod) {
  static const char* const kKinds[8] = {"Complete Main", "Music and Effects", "Visually Impaired", "Hearing Impaired",
                                        "Dialogue",      "Commentary",        "Emergency",         "Voice Over"};
  return bsmod >= 0 && bsmod < 8 ? kKinds[bsmod] : "";
}

std::optional<double> ExtendedMixLevelDB(int code) {
  static const double kLevels[7] = {3.0, 1.5, 0.0, -1.5, -3.0, -4.5, -6.0};
  if (code < 0 || code > 6) return std::nullopt;
  return kLevels[code];
}

const char* PreferredDownmix(int code) {
  switch (code) {
    case 1: return "Lt/Rt";
    case 2: return "Lo/Ro";
    case 3: return "3";
    default: return nullptr;
  }
}

const char* RoomType(int code) {
  switch (code) {
    case 0: return "Not indicated";
    case 1: return "Large";
    case 2: return "Small";
    default: return nullptr;
  }
}

void SetDialnorm(AC3Info& info, int code) {
  info.dialnormCode = static_cast<uint8_t>(code);
  info.dialnorm = code == 0 ? -31 : -code;
  info.dialnormSum = std::pow(10.0, info.dialnorm / 10.0);
  info.dialnormCount = 1;
  info.dialnormMin = info.dialnorm;
  info.dialnormMax = info.dialnorm;
  info.hasDialnorm = true;
}

}  // namespace ac3

namespace {

// In 16-bit words, by frmsizecod and fscod (48, 44.1, 32 kHz).
constexpr std::array<std::array<uint16_t, 3>, 38> kFrameSizeWords = {{
    {64, 69, 96},       {64, 70, 96},       {80, 87, 120},      {80, 88, 120},      {96, 104, 144},
    {96, 105, 144},     {112, 121, 168},    {112, 122, 168},    {128, 139, 192},    {128, 140, 192},
    {160, 174, 240},    {160, 175, 240},    {192, 208, 288},    {192, 209, 288},    {224, 243, 336},
    {224, 244, 336},    {256, 278, 384},    {256, 279, 384},    {320, 348, 480},    {320, 349, 480},
    {384, 417, 576},    {384, 418, 576},    {448, 487, 672},    {448, 488, 672},    {512, 557, 768},
    {512, 558, 768},    {640, 696, 960},    {640, 697, 960},    {768, 835, 1152},   {768, 836, 1152},
    {896, 975, 1344},   {896, 976, 1344},   {1024, 1114, 1536}, {1024, 1115, 1536}, {1152, 1253, 1728},
    {1152, 1254, 1728}, {1280, 1393, 1920}, {1280, 1394, 1920},
}};
constexpr int kBitrateKbps[19] = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 448, 512, 576, 640};
constexpr double kAC3SampleRates[3] = {48000, 44100, 32000};

int64_t FrameSizeBytes(int frmsizecod, int fscod) {
  if (fscod < 0 || fscod > 2 || frmsizecod < 0 || frmsizecod > 37) return 0;
  return 2 * int64_t{kFrameSizeWords[static_cast<size_t>(frmsizecod)][static_cast<size_t>(fscod)]};
}

std::optional<double> CenterMixLevelDB(int code) {
  static const double kLevels[3] = {-3.0, -4.5, -6.0};
  if (code < 0 || code > 2) return std::nullopt;
  return kLevels[code];
}

std::optional<double> SurroundMixLevelDB(int code) {
  static const double kLevels[3] = {-3.0, -6.0, 0.0};
  if (code < 0 || code > 2) return std::nullopt;
  return kLevels[code];
}

void SetCompr(AC3Info& info, uint8_t code) {
  info.compre = true;
  info.comprCode = code;
  info.comprDB = AC3ComprDB(code);
  info.comprFieldDB = info.comprDB;
  info.hasCompr = true;
  info.hasComprField = true;
}

// The bit stream information after bsmod/acmod; false when a field is missing.
bool ReadBSI(AC3BitReader& r, AC3Info& info, int bsid, int acmod) {
#define AC3_READ(var, n)           \
  const auto var##Opt = r.ReadBits(n); \
  if (!var##Opt) return false;     \
  const int var = static_cast<int>(*var##Opt)
#define AC3_SKIP(n) \
  if (!r.SkipBits(n)) return false

  if ((acmod & 1) != 0 && acmod != 1) {
    AC3_READ(cmixlev, 2);
    if (const auto db = CenterMixLevelDB(cmixlev)) {
      info.cmixlevDB = *db;
      info.hasCmixlev = true;
    }
  }
  if ((acmod & 4) != 0) {
    AC3_READ(surmixlev, 2);
    if (const auto db = SurroundMixLevelDB(surmixlev)) {
      info.surmixlevDB = *db;
      info.hasSurmixlev = true;
    }
  }
  if (acmod == 2) {
    AC3_READ(dsurmod, 2);
    info.dsurmod = dsurmod;
    info.hasDsurmod = true;
  }
  AC3_READ(lfeon, 1);
  info.lfeon = lfeon;
  AC3_READ(dialnorm, 5);
  ac3::SetDialnorm(info, dialnorm);
  AC3_READ(compre, 1);
  if (compre == 1) {
    AC3_READ(compr, 8);
    SetCompr(info, static_cast<uint8_t>(compr));
  }
  AC3_READ(langcode, 1);
  if (langcode == 1) AC3_SKIP(8);
  AC3_READ(audprodie, 1);
  if (audprodie == 1) {
    AC3_READ(mixlevel, 5);
    AC3_READ(roomtyp, 2);
    info.mixlevel = mixlevel + 80;
    info.hasMixlevel = true;
    if (const char* text = ac3::RoomType(roomtyp)) {
      info.roomtyp = text;
      info.hasRoomtyp = true;
    }
  }
  if (acmod == 0) {
    AC3_SKIP(5);  // dialnorm2
    AC3_READ(compr2e, 1);
    if (compr2e == 1) {
      AC3_READ(compr2, 8);
      if (compre == 0) SetCompr(info, static_cast<uint8_t>(compr2));
    }
    AC3_READ(langcod2e, 1);
    if (langcod2e == 1) AC3_SKIP(8);
    AC3_READ(audprodi2e, 1);
    if (audprodi2e == 1) AC3_SKIP(7);
  }
  AC3_SKIP(2);  // copyrightb, origbs
  if (bsid == 6) {
    AC3_READ(xbsi1e, 1);
    if (xbsi1e == 1) {
      AC3_READ(dmixmod, 2);
      if (const char* text = ac3::PreferredDownmix(dmixmod)) {
        info.dmixmod = text;
        info.hasDmixmod = true;
      }
      const struct {
        double AC3Info::*value;
        bool AC3Info::*has;
      } levels[4] = {{&AC3Info::ltrtcmixlevDB, &AC3Info::hasLtrtcmixlev},
                     {&AC3Info::ltrtsurmixlevDB, &AC3Info::hasLtrtsurmixlev},
                     {&AC3Info::lorocmixlevDB, &AC3Info::hasLorocmixlev},
                     {&AC3Info::lorosurmixlevDB, &AC3Info::hasLorosurmixlev}};
      for (const auto& level : levels) {
        AC3_READ(code, 3);
        if (const auto db = ac3::ExtendedMixLevelDB(code)) {
          info.*level.value = *db;
          info.*level.has = true;
        }
      }
    }
    AC3_READ(xbsi2e, 1);
    if (xbsi2e == 1) {
      AC3_READ(dsurexmod, 2);
      info.dsurexmod = dsurexmod;
      info.hasDsurexmod = true;
      AC3_SKIP(2);  // dheadphonmod
      AC3_READ(adconvtyp, 1);
      info.hasAdconvtyp = adconvtyp == 1;
      AC3_SKIP(9);  // xbsi2, encinfo
    }
  } else {
    AC3_READ(timecod1e, 1);
    if (timecod1e == 1) AC3_SKIP(14);
    AC3_READ(timecod2e, 1);
    if (timecod2e == 1) AC3_SKIP(14);
  }
  AC3_READ(addbsie, 1);
  if (addbsie == 1) {
    AC3_READ(addbsil, 6);
    AC3_SKIP((addbsil + 1) * 8);
  }
  return true;
#undef AC3_READ
#undef AC3_SKIP
}

}  // namespace

std::optional<int64_t> AC3CoreFrameSize(std::span<const uint8_t> buffer) {
  if (buffer.size() < 7 || buffer[0] != 0x0B || buffer[1] != 0x77) return std::nullopt;
  const int bsid = buffer[5] >> 3;
  if (bsid > 10) return std::nullopt;
  const int fscod = buffer[4] >> 6;
  const int frmsizecod = buffer[4] & 0x3F;
  if (fscod == 3 && bsid <= 8) return std::nullopt;
  const int64_t length = FrameSizeBytes(frmsizecod, fscod);
  if (length <= 0) return std::nullopt;
  return length;
}

AC3Dynrng ParseAC3Dynrng(AC3BitReader& reader, int acmod) {
  if (acmod < 0 || acmod > 7) return {};
  const int nfchans = ac3::kFullBandwidthChannels[acmod];
  if (!reader.SkipBits(2 * nfchans)) return {};  // blksw, dithflag
  const auto dynrnge = reader.ReadBits(1);
  if (!dynrnge) return {};
  if (*dynrnge == 0) return {false, 0, true};
  const auto code = reader.ReadBits(8);
  if (!code) return {};
  return {true, static_cast<uint8_t>(*code), true};
}

AC3FrameParse ParseAC3Frame(std::span<const uint8_t> frame) {
  AC3FrameParse out;
  if (frame.size() < 7) return out;
  AC3BitReader r(frame);
  if (r.ReadBits(16) != 0x0B77u) return out;
  r.SkipBits(16);  // crc1
  const int fscod = static_cast<int>(*r.ReadBits(2));
  const int frmsizecod = static_cast<int>(*r.ReadBits(6));
  out.length = FrameSizeBytes(frmsizecod, fscod);
  if (out.length == 0) return out;
  if (static_cast<int64_t>(frame.size()) >= out.length) r.SetLimit(out.length * 8);
  const int bsid = static_cast<int>(*r.ReadBits(5));
  if (bsid > 10) return out;
  const int bsmod = static_cast<int>(*r.ReadBits(3));
  const int acmod = static_cast<int>(*r.ReadBits(3));
  AC3Info& info = out.info;
  if (!ReadBSI(r, info, bsid, acmod)) return out;

  const AC3Dynrng dynrng = ParseAC3Dynrng(r, acmod);
  if (dynrng.ok) {
    info.dynrngParsed = true;
    info.dynrnge = dynrng.dynrnge;
    info.dynrngCode = dynrng.dynrnge ? dynrng.code : 0;
    if (dynrng.dynrnge) {
      info.dynrngDB = AC3DynrngDB(dynrng.code);
      info.hasDynrng = true;
    }
  }

  info.sampleRate = kAC3SampleRates[fscod];
  info.bitRateKbps = kBitrateKbps[frmsizecod / 2];
  info.channels = static_cast<uint64_t>(ac3::kFullBandwidthChannels[acmod] + info.lfeon);
  info.layout = ac3::kLayouts[acmod][info.lfeon];
  info.serviceKind = ac3::ServiceKind(bsmod);
  info.spf = 1536;
  info.frameRate = info.sampleRate / 1536;
  info.bsid = bsid;
  info.bsmod = bsmod;
  info.acmod = acmod;
  out.ok = true;
  return out;
}

double AC3ComprDB(uint8_t code) {
  static const double kStep16[16] = {6.02,   12.04,  18.06, 24.08,  30.1,   36.12,  42.14, 48.16,
                                     -42.14, -36.12, -30.1, -24.08, -18.06, -12.04, -6.02, 0.0};
  if (code == 0) return 0.0;
  return kStep16[code >> 4] + 20 * std::log10((16.0 + (code & 0x0F)) / 32.0);
}

double AC3DynrngDB(uint8_t code) {
  static const double kStep8[8] = {6.02, 12.04, 18.06, 24.08, -18.06, -12.04, -6.02, 0.0};
  if (code == 0) return 0.0;
  return kStep8[code >> 5] + 20 * std::log10((32.0 + (code & 0x1F)) / 64.0);
}

std::string AC3ServiceKindCode(int bsmod) {
  static const char* const kCodes[8] = {"CM", "ME", "VI", "HI", "D", "C", "E", "VO"};
  return bsmod >= 0 && bsmod < 8 ? kCodes[bsmod] : "";
}

}  // namespace strev::mediaanalyzer
