#include <algorithm>
#include <cmath>

#include "mediaanalyzer/internal/ac3.h"
#include "mediaanalyzer/internal/eac3_joc.h"

namespace strev::mediaanalyzer {

namespace {

constexpr int kBlockCount[4] = {1, 2, 3, 6};
constexpr int kSamplesPerFrame[4] = {256, 512, 768, 1536};

double EAC3SampleRate(int fscod, int fscod2) {
  static const double kRates[3] = {48000, 44100, 32000};
  static const double kHalfRates[3] = {24000, 22050, 16000};
  if (fscod < 3) return kRates[fscod];
  return fscod2 < 3 ? kHalfRates[fscod2] : 0;
}

// The speakers of the channel map bits, first transmitted bit (0x8000) first.
struct ChanmapSpeakers {
  const char* first;
  const char* second;  // nullptr for a single speaker
};
constexpr ChanmapSpeakers kChanmap[16] = {
    {"L", nullptr},   {"C", nullptr},    {"R", nullptr},   {"Ls", nullptr}, {"Rs", nullptr}, {"Lc", "Rc"},
    {"Lb", "Rb"},     {"Cb", nullptr},   {"Tc", nullptr},  {"Lsd", "Rsd"},  {"Lw", "Rw"},    {"Tfl", "Tfr"},
    {"Tfc", nullptr}, {"Tbl", "Tbr"},    {"LFE2", nullptr}, {"LFE", nullptr},
};

constexpr const char* kCanonicalOrder[22] = {"L",  "R",  "C",  "LFE", "Ls",  "Rs",  "Lb",  "Rb",  "Lc",  "Rc",  "Lw",
                                             "Rw", "Cb", "Tc", "Lsd", "Rsd", "Tfl", "Tfr", "Tfc", "Tbl", "Tbr", "LFE2"};

}  // namespace

SpeakerLayout OrderedChannelLayout(std::vector<std::string>& names) {
  SpeakerLayout out;
  if (names.empty()) return out;
  std::vector<std::string> ordered;
  for (const char* speaker : kCanonicalOrder) {
    const auto it = std::find(names.begin(), names.end(), speaker);
    if (it == names.end()) continue;
    ordered.emplace_back(speaker);
    names.erase(std::remove(names.begin(), names.end(), std::string(speaker)), names.end());
  }
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  for (auto& rest : names) ordered.push_back(std::move(rest));
  names.clear();
  for (const auto& name : ordered) {
    if (!out.layout.empty()) out.layout += ' ';
    out.layout += name;
  }
  out.count = ordered.size();
  return out;
}

SpeakerLayout EAC3ChannelMapLayout(uint16_t chanmap) {
  std::vector<std::string> names;
  for (int i = 0; i < 16; ++i) {
    if ((chanmap & (0x8000u >> i)) == 0) continue;
    names.emplace_back(kChanmap[i].first);
    if (kChanmap[i].second != nullptr) names.emplace_back(kChanmap[i].second);
  }
  return OrderedChannelLayout(names);
}

SpeakerLayout MergeAudioChannelLayouts(const std::vector<std::string>& layouts) {
  std::vector<std::string> names;
  for (const auto& layout : layouts) {
    size_t i = 0;
    while (i < layout.size()) {
      while (i < layout.size() && std::isspace(static_cast<unsigned char>(layout[i]))) ++i;
      size_t j = i;
      while (j < layout.size() && !std::isspace(static_cast<unsigned char>(layout[j]))) ++j;
      if (j > i) {
        std::string name = layout.substr(i, j - i);
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
      }
      i = j;
    }
  }
  return OrderedChannelLayout(names);
}

bool ParseEAC3AudioProductionInfo(AC3BitReader& reader, AC3Info& info) {
  const auto mixlevel = reader.ReadBits(5);
  if (!mixlevel) return false;
  const auto roomtyp = reader.ReadBits(2);
  if (!roomtyp) return false;
  const auto adconvtyp = reader.ReadBits(1);
  if (!adconvtyp) return false;
  if (!info.hasMixlevel) {
    info.mixlevel = static_cast<int>(*mixlevel) + 80;
    info.hasMixlevel = true;
  }
  if (!info.hasRoomtyp) {
    if (const char* text = ac3::RoomType(static_cast<int>(*roomtyp))) {
      info.roomtyp = text;
      info.hasRoomtyp = true;
    }
  }
  if (*adconvtyp == 1) info.hasAdconvtyp = true;
  return true;
}

bool ParseEAC3MetadataExtension(AC3BitReader& r, AC3Info& info, int strmtyp, int numblkscod, int acmod, bool lfeon,
                                int fscod) {
  // A missing field ends the walk; what was stored stays.
#define E_READ(var, n)                    \
  const auto var##Opt = r.ReadBits(n);    \
  if (!var##Opt) return false;            \
  const int var = static_cast<int>(*var##Opt)
#define E_SKIP(n) \
  if (!r.SkipBits(n)) return false
  const int programmes = acmod == 0 ? 2 : 1;
  const auto level = [&](double AC3Info::*value, bool AC3Info::*has) {
    const auto code = r.ReadBits(3);
    if (!code) return false;
    if (const auto db = ac3::ExtendedMixLevelDB(static_cast<int>(*code))) {
      info.*value = *db;
      info.*has = true;
    }
    return true;
  };

  E_READ(mixmdate, 1);
  if (mixmdate == 1) {
    if (acmod > 2) {
      E_READ(dmixmod, 2);
      if (const char* text = ac3::PreferredDownmix(dmixmod)) {
        info.dmixmod = text;
        info.hasDmixmod = true;
      }
    }
    if (acmod > 2 && (acmod & 1) != 0) {
      if (!level(&AC3Info::ltrtcmixlevDB, &AC3Info::hasLtrtcmixlev)) return false;
      if (!level(&AC3Info::lorocmixlevDB, &AC3Info::hasLorocmixlev)) return false;
    }
    if ((acmod & 4) != 0) {
      if (!level(&AC3Info::ltrtsurmixlevDB, &AC3Info::hasLtrtsurmixlev)) return false;
      if (!level(&AC3Info::lorosurmixlevDB, &AC3Info::hasLorosurmixlev)) return false;
    }
    if (lfeon) {
      E_READ(lfemixlevcode, 1);
      if (lfemixlevcode == 1) E_SKIP(5);
    }
    if (strmtyp == 0) {
      for (int p = 0; p < programmes; ++p) {
        E_READ(pgmscle, 1);
        if (pgmscle == 1) E_SKIP(6);
      }
      E_READ(extpgmscle, 1);
      if (extpgmscle == 1) E_SKIP(6);
      E_READ(mixdef, 2);
      if (mixdef == 1) {
        E_SKIP(5);
      } else if (mixdef == 2) {
        E_SKIP(12);
      } else if (mixdef == 3) {
        E_READ(mixdeflen, 5);
        E_READ(mixdata2e, 1);
        if (mixdata2e == 1) {
          E_SKIP(10);
          for (int i = 0; i < 7; ++i) {
            E_READ(flag, 1);
            if (flag == 1) E_SKIP(4);
          }
          E_READ(addche, 1);
          if (addche == 1) {
            for (int i = 0; i < 2; ++i) {
              E_READ(flag, 1);
              if (flag == 1) E_SKIP(4);
            }
          }
        }
        E_READ(mixdata3e, 1);
        if (mixdata3e == 1) {
          E_SKIP(5);
          E_READ(addspchdate, 1);
          if (addspchdate == 1) {
            E_SKIP(7);
            E_READ(addspchdat1e, 1);
            if (addspchdat1e == 1) E_SKIP(7);
          }
        }
        E_SKIP((mixdeflen + 2) * 8);
      }
      if (acmod < 2) {
        for (int p = 0; p < programmes; ++p) {
          E_READ(paninfoe, 1);
          if (paninfoe == 1) E_SKIP(14);
        }
      }
      E_READ(frmmixcfginfoe, 1);
      if (frmmixcfginfoe == 1) {
        if (numblkscod == 0) {
          E_SKIP(5);
        } else {
          for (int b = 0; b < kBlockCount[numblkscod]; ++b) {
            E_READ(blkmixcfginfoe, 1);
            if (blkmixcfginfoe == 1) E_SKIP(5);
          }
        }
      }
    }
  }

  E_READ(infomdate, 1);
  if (infomdate == 1) {
    E_READ(bsmod, 3);
    info.bsmod = bsmod;
    info.serviceKind = ac3::ServiceKind(bsmod);
    E_SKIP(2);  // copyrightb, origbs
    if (acmod == 2) {
      E_READ(dsurmod, 2);
      info.dsurmod = dsurmod;
      info.hasDsurmod = true;
      E_SKIP(2);  // dheadphonmod
    }
    if (acmod >= 6) E_SKIP(2);  // dsurexmod
    for (int p = 0; p < programmes; ++p) {
      E_READ(audprodie, 1);
      if (audprodie == 1 && !ParseEAC3AudioProductionInfo(r, info)) return false;
    }
    if (fscod < 3) E_SKIP(1);  // sourcefscod
  }
  if (strmtyp == 0 && numblkscod != 3) E_SKIP(1);  // convsync
  if (strmtyp == 2) {
    int blkid = 1;
    if (numblkscod != 3) {
      E_READ(bit, 1);
      blkid = bit;
    }
    if (blkid == 1) E_SKIP(6);  // frmsizecod
  }
  E_READ(addbsie, 1);
  if (addbsie == 1) {
    E_READ(addbsil, 6);
    E_SKIP(7);
    E_READ(extension, 1);
    if (extension == 1 && addbsil > 0) {
      E_READ(complexity, 8);
      info.jocComplexity = complexity;
      return true;
    }
    E_SKIP(addbsil * 8);
  }
  return false;
#undef E_READ
#undef E_SKIP
}

AC3FrameParse ParseEAC3FrameWithOptions(std::span<const uint8_t> frame, bool parseJOC) {
  AC3FrameParse out;
  if (frame.size() < 7) return out;
  AC3BitReader r(frame);
  if (r.ReadBits(16) != 0x0B77u) return out;
  // A frame shorter than its header (a tiny frmsiz) runs out of bits here and fails.
  const auto field = [&r](int n) {
    const auto v = r.ReadBits(n);
    return v ? static_cast<int>(*v) : -1;
  };
  const int strmtyp = field(2);
  r.SkipBits(3);  // substreamid
  const int frmsiz = field(11);
  out.length = (int64_t{frmsiz} + 1) * 2;
  if (static_cast<int64_t>(frame.size()) >= out.length) r.SetLimit(out.length * 8);
  const int fscod = field(2);
  int fscod2 = 0;
  int numblkscod = 3;
  if (fscod == 3) {
    fscod2 = field(2);
  } else {
    numblkscod = field(2);
  }
  const int acmod = field(3);
  const int lfeon = field(1);
  const auto bsidOpt = r.ReadBits(5);
  if (fscod < 0 || fscod2 < 0 || numblkscod < 0 || acmod < 0 || lfeon < 0) return out;
  if (!bsidOpt || *bsidOpt < 10) return out;
  const int bsid = static_cast<int>(*bsidOpt);

  AC3Info work;
  const int programmes = acmod == 0 ? 2 : 1;
  for (int p = 0; p < programmes; ++p) {
    const auto dialnorm = r.ReadBits(5);
    const auto compre = dialnorm ? r.ReadBits(1) : std::nullopt;
    if (!compre) return out;
    std::optional<uint64_t> compr;
    if (*compre == 1) {
      compr = r.ReadBits(8);
      if (!compr) return out;
    }
    if (p > 0) continue;
    if (strmtyp == 0) ac3::SetDialnorm(work, static_cast<int>(*dialnorm));
    if (compr) {
      work.compre = true;
      work.comprCode = static_cast<uint8_t>(*compr);
      work.comprDB = AC3ComprDB(work.comprCode);
      work.hasCompr = true;
    }
  }
  if (strmtyp == 1) {
    const auto chanmape = r.ReadBits(1);
    if (!chanmape) return out;
    if (*chanmape == 1) {
      const auto chanmap = r.ReadBits(16);
      if (!chanmap) return out;
      SpeakerLayout layout = EAC3ChannelMapLayout(static_cast<uint16_t>(*chanmap));
      if (!layout.layout.empty()) {
        work.hasEAC3ChannelMap = true;
        work.eac3ChannelMap = static_cast<uint16_t>(*chanmap);
        work.eac3ChannelMapLayout = std::move(layout.layout);
        work.eac3ChannelMapChannel = layout.count;
      }
    }
  }
  const bool complexity = ParseEAC3MetadataExtension(r, work, strmtyp, numblkscod, acmod, lfeon == 1, fscod);
  if (complexity) work.hasJOCComplex = true;

  work.sampleRate = EAC3SampleRate(fscod, fscod2);
  work.spf = kSamplesPerFrame[numblkscod];
  work.frameRate = work.sampleRate > 0 && work.spf > 0 ? work.sampleRate / work.spf : 0;
  work.bitRateKbps =
      work.sampleRate > 0 ? static_cast<int64_t>(std::llround(static_cast<double>(out.length) * 8 * work.sampleRate /
                                                               (1000.0 * work.spf)))
                          : 0;
  work.channels = static_cast<uint64_t>(ac3::kFullBandwidthChannels[acmod] + lfeon);
  work.layout = ac3::kLayouts[acmod][lfeon];
  work.serviceKind = ac3::ServiceKind(work.bsmod);
  work.bsid = bsid;
  work.acmod = acmod;
  work.lfeon = lfeon;
  work.eac3FrameType = strmtyp;

  EAC3JOCInfo summary;
  if (parseJOC) {
    const size_t cut = std::min(frame.size(), static_cast<size_t>(out.length));
    if (auto found = ParseEAC3EMDF(frame.first(cut)); found.found) summary = std::move(found.summary);
  }
  work.hasJOC = summary.hasJOC;
  work.hasJOCComplex = complexity || summary.hasJOCComplex;
  work.jocComplexity = complexity && work.jocComplexity != 0 ? work.jocComplexity : summary.jocComplexity;
  work.jocObjects = summary.jocObjects;
  work.hasJOCDyn = summary.hasJOCDyn;
  work.jocDynObjects = summary.jocDynObjects;
  work.hasJOCBed = summary.hasJOCBed;
  work.jocBedCount = summary.jocBedCount;
  work.jocBedLayout = summary.jocBedLayout;
  out.info = std::move(work);
  out.ok = true;
  return out;
}

}  // namespace strev::mediaanalyzer
