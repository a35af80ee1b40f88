#include <gtest/gtest.h>

#include "mediaanalyzer/audio_builders.h"
#include "mediaanalyzer/internal/ac3.h"
#include "mediaanalyzer/internal/eac3_joc.h"
#include "mediaanalyzer/media_fixtures.h"

namespace strev::mediaanalyzer {
namespace eac3_test {

using testing::BitWriter;
using testing::Bytes;
using testing::EAC3Frame;

// The bit stream information of an independent 2/0 frame after bsid: dialnorm, no compr, no
// mixing or informational metadata, convsync (numblkscod below 3 only), then `addbsi`.
std::function<void(BitWriter&)> PlainBSI(int dialnorm, const std::function<void(BitWriter&)>& addbsi = nullptr,
                                         bool convsync = false) {
  return [=](BitWriter& w) {
    w.Bits(dialnorm, 5).Bit(0).Bit(0).Bit(0);
    if (convsync) w.Bit(0);
    if (addbsi) {
      addbsi(w);
    } else {
      w.Bit(0);
    }
  };
}

TEST(EAC3EncodeTest, EveryFrameParsesToTheEncodeSettingsAndChecks) {
  struct Row {
    const char* name;
    int channels;
    const char* layoutName;
    int kbps;
    std::vector<std::string> args;
    const char* layout;
    int dialnorm;
    std::function<void(const AC3Info&)> more;
  };
  const Row rows[] = {
      {"stereo", 2, "stereo", 384, {"-dialnorm", "-20"}, "L R", -20,
       [](const AC3Info& f) {
         EXPECT_EQ(f.frameRate, 31.25);
         EXPECT_EQ(f.serviceKind, "Complete Main");
       }},
      {"5.1 with metadata",
       6,
       "5.1",
       640,
       {"-dialnorm", "-24", "-dmix_mode", "ltrt", "-ltrt_cmixlev", "0.707", "-loro_surmixlev", "0.5", "-mixing_level",
        "100", "-room_type", "large", "-audio_service_type", "vi", "-ad_conv_type", "hdcd"},
       "L R C LFE Ls Rs",
       -24,
       [](const AC3Info& f) {
         EXPECT_EQ(f.dmixmod, "Lt/Rt");
         EXPECT_TRUE(f.hasLtrtcmixlev);
         EXPECT_EQ(f.ltrtcmixlevDB, -3.0);
         EXPECT_TRUE(f.hasLorosurmixlev);
         EXPECT_EQ(f.lorosurmixlevDB, -6.0);
         EXPECT_EQ(f.mixlevel, 100);
         EXPECT_EQ(f.roomtyp, "Large");
         EXPECT_EQ(f.bsmod, 2);
         EXPECT_EQ(f.serviceKind, "Visually Impaired");
         EXPECT_TRUE(f.hasAdconvtyp);
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<std::string> args = {"-c:a", "eac3", "-b:a", std::to_string(row.kbps) + "k"};
    args.insert(args.end(), row.args.begin(), row.args.end());
    const Bytes stream = testing::FFmpegAudio(row.channels, row.layoutName, 48000, 0.3, args, "eac3");
    const auto frames = testing::SplitFrames(stream, [](std::span<const uint8_t> at) {
      const AC3FrameParse p = ParseEAC3FrameWithOptions(at.first(std::min<size_t>(at.size(), 7)), false);
      return p.ok ? static_cast<size_t>(p.length) : size_t{0};
    });
    ASSERT_GE(frames.size(), 5u);
    size_t covered = 0;
    for (const auto frame : frames) covered += frame.size();
    EXPECT_EQ(covered, stream.size());
    for (const auto frame : frames) {
      const AC3FrameParse parsed = ParseEAC3FrameWithOptions(frame, true);
      ASSERT_TRUE(parsed.ok);
      const AC3Info& f = parsed.info;
      EXPECT_TRUE(AC3CRCValid(frame, f.bsid));
      EXPECT_EQ(f.bsid, 16);
      EXPECT_EQ(f.eac3FrameType, 0);
      EXPECT_EQ(f.sampleRate, 48000);
      EXPECT_EQ(f.spf, 1536);
      EXPECT_EQ(parsed.length, row.kbps * 1000 * 1536 / 48000 / 8);
      EXPECT_EQ(f.bitRateKbps, row.kbps);
      EXPECT_EQ(f.layout, row.layout);
      EXPECT_EQ(f.channels, static_cast<uint64_t>(row.channels));
      EXPECT_EQ(f.dialnorm, row.dialnorm);
      EXPECT_FALSE(f.hasJOC);
      row.more(f);
    }
  }
}

TEST(EAC3FrameTest, HeadFields) {
  struct Row {
    const char* name;
    Bytes frame;
    bool ok;
    double sampleRate;
    int spf;
    int64_t kbps;
  };
  const Row rows[] = {
      {"bsid 9", EAC3Frame(0, 767, 0, 3, 2, 0, 9, PlainBSI(24)), false, 0, 0, 0},
      {"bsid 10", EAC3Frame(0, 767, 0, 3, 2, 0, 10, PlainBSI(24)), true, 48000, 1536, 384},
      {"bsid 31", EAC3Frame(0, 767, 0, 3, 2, 0, 31, PlainBSI(24)), true, 48000, 1536, 384},
      {"one block", EAC3Frame(0, 127, 0, 0, 2, 0, 16, PlainBSI(24, nullptr, true)), true, 48000, 256, 384},
      {"fscod2 1", EAC3Frame(0, 383, 3, 1, 2, 0, 16, PlainBSI(24)), true, 22050, 1536, 88},
      {"fscod2 3", EAC3Frame(0, 383, 3, 3, 2, 0, 16, PlainBSI(24)), true, 0, 1536, 0},
  };
  for (const Row& row : rows) {
    const AC3FrameParse parsed = ParseEAC3FrameWithOptions(row.frame, false);
    EXPECT_EQ(parsed.ok, row.ok) << row.name;
    if (!parsed.ok) continue;
    EXPECT_EQ(parsed.length, static_cast<int64_t>(row.frame.size())) << row.name;
    EXPECT_EQ(parsed.info.sampleRate, row.sampleRate) << row.name;
    EXPECT_EQ(parsed.info.spf, row.spf) << row.name;
    EXPECT_EQ(parsed.info.bitRateKbps, row.kbps) << row.name;
    EXPECT_TRUE(AC3FrameCRCValid(row.frame, parsed.info.bsid)) << row.name;
  }
  // A header cut after bsid still gives the coded length.
  const Bytes frame = EAC3Frame(0, 767, 0, 3, 2, 0, 16, PlainBSI(24));
  const AC3FrameParse head = ParseEAC3FrameWithOptions(std::span(frame).first(7), false);
  EXPECT_TRUE(head.ok);
  EXPECT_EQ(head.length, 1536);
  EXPECT_FALSE(ParseEAC3FrameWithOptions(std::span(frame).first(6), false).ok);
}

TEST(EAC3FrameTest, DependentSubstreamChannelMaps) {
  struct Row {
    uint16_t chanmap;
    const char* layout;
    uint64_t count;
  };
  const Row rows[] = {
      {0x0300, "Lb Rb Cb", 3}, {0x0600, "Lb Rb Lc Rc", 4}, {0x0001, "LFE", 1},
      {0xF800, "L R C Ls Rs", 5}, {0x0000, "", 0},
  };
  for (const Row& row : rows) {
    const Bytes frame = EAC3Frame(1, 255, 0, 3, 2, 0, 16, [&](BitWriter& w) {
      w.Bits(31, 5).Bit(0).Bit(1).Bits(row.chanmap, 16).Bit(0).Bit(0).Bit(0);
    });
    const AC3FrameParse parsed = ParseEAC3FrameWithOptions(frame, false);
    ASSERT_TRUE(parsed.ok);
    EXPECT_EQ(parsed.info.eac3FrameType, 1);
    EXPECT_FALSE(parsed.info.hasDialnorm) << "dependent frames record no dialogue level";
    EXPECT_EQ(parsed.info.hasEAC3ChannelMap, row.count > 0);
    EXPECT_EQ(parsed.info.eac3ChannelMapLayout, row.layout);
    EXPECT_EQ(parsed.info.eac3ChannelMapChannel, row.count);
  }
}

TEST(EAC3FrameTest, MetadataExtension) {
  // The complexity index in the additional bit stream information, with parseJOC off.
  const auto addbsi = [](int addbsil, int complexity) {
    return [=](BitWriter& w) {
      w.Bit(1).Bits(addbsil, 6).Bits(0, 7).Bit(1);
      if (addbsil > 0) w.Bits(complexity, 8);
    };
  };
  const AC3Info joc = ParseEAC3FrameWithOptions(EAC3Frame(0, 767, 0, 3, 2, 0, 16, PlainBSI(24, addbsi(1, 16))), false).info;
  EXPECT_TRUE(joc.hasJOCComplex);
  EXPECT_EQ(joc.jocComplexity, 16);
  EXPECT_FALSE(joc.hasJOC);
  const AC3Info none = ParseEAC3FrameWithOptions(EAC3Frame(0, 767, 0, 3, 2, 0, 16, PlainBSI(24, addbsi(0, 0))), false).info;
  EXPECT_FALSE(none.hasJOCComplex);

  // 2/1: mixing metadata carries dmixmod and the two surround levels, no centre levels.
  const AC3Info twoOne = ParseEAC3FrameWithOptions(EAC3Frame(0, 767, 0, 3, 4, 0, 16,
                                                             [](BitWriter& w) {
                                                               w.Bits(24, 5).Bit(0).Bit(1).Bits(2, 2).Bits(1, 3).Bits(5, 3);
                                                               w.Bit(0).Bit(0).Bits(0, 2).Bit(0);  // scales, mixdef, frmmixcfginfoe
                                                               w.Bit(1).Bits(3, 3).Bits(0, 2).Bit(1).Bits(4, 5).Bits(1, 2).Bit(0);
                                                               w.Bit(0).Bit(0);  // sourcefscod, addbsie
                                                             }),
                                                   false)
                             .info;
  EXPECT_EQ(twoOne.dmixmod, "Lo/Ro");
  EXPECT_FALSE(twoOne.hasLtrtcmixlev);
  EXPECT_EQ(twoOne.ltrtsurmixlevDB, 1.5);
  EXPECT_EQ(twoOne.lorosurmixlevDB, -4.5);
  EXPECT_EQ(twoOne.serviceKind, "Hearing Impaired");
  EXPECT_EQ(twoOne.mixlevel, 84);
  EXPECT_EQ(twoOne.roomtyp, "Large");
  EXPECT_EQ(twoOne.layout, "L R S");

  // 2/0 carries no dmixmod; informational metadata with Dolby Surround.
  const AC3Info stereo = ParseEAC3FrameWithOptions(
                             EAC3Frame(0, 767, 0, 3, 2, 0, 16,
                                       [](BitWriter& w) {
                                         w.Bits(24, 5).Bit(0).Bit(1).Bit(0).Bit(0).Bits(0, 2).Bit(0);
                                         w.Bit(1).Bits(0, 3).Bits(0, 2).Bits(2, 2).Bits(0, 2).Bit(0).Bit(0).Bit(0);
                                       }),
                             false)
                             .info;
  EXPECT_FALSE(stereo.hasDmixmod);
  EXPECT_TRUE(stereo.hasDsurmod);
  EXPECT_EQ(stereo.dsurmod, 2);

  // Cut right after dmixmod: the frame stands with what was read.
  const Bytes cut = EAC3Frame(0, 767, 0, 3, 7, 0, 16, [](BitWriter& w) { w.Bits(24, 5).Bit(0).Bit(1).Bits(1, 2).Bits(0, 12); });
  const AC3FrameParse parsed = ParseEAC3FrameWithOptions(std::span(cut).first(7), false);
  ASSERT_TRUE(parsed.ok);
  EXPECT_EQ(parsed.info.dmixmod, "Lt/Rt");
  EXPECT_FALSE(parsed.info.hasLtrtcmixlev);
}

// An EMDF container holding the payloads (id, payload bytes) and the end marker.
Bytes EMDFContainer(const std::vector<std::pair<int, Bytes>>& payloads, int version = 0, bool codecdata = false) {
  BitWriter body;
  body.Bits(version, 2).Bits(0, 3);
  for (const auto& [id, bytes] : payloads) {
    body.Bits(id, 5).Bit(0).Bit(0).Bit(0).Bit(codecdata).Bit(0).Bit(0);
    body.Bits(bytes.size(), 8).Bit(0).Append(bytes);
  }
  body.Bits(0, 5).Align();
  BitWriter out;
  out.Bits(0x5838, 16).Bits(body.bytes().size(), 16).Append(body.bytes());
  return out.Take();
}

Bytes Payload(const std::function<void(BitWriter&)>& write) {
  BitWriter w;
  write(w);
  return w.Align().Take();
}

Bytes FrameWith(const Bytes& container) {
  return EAC3Frame(0, 255, 0, 3, 7, 1, 16, [&](BitWriter& w) {
    w.Bits(24, 5).Bit(0).Bit(0).Bit(0).Bit(0).Align().Append(container);
  });
}

TEST(EAC3ObjectAudioTest, EMDFContainers) {
  const Bytes oamdDynOnly = Payload([](BitWriter& w) { w.Bits(0, 2).Bits(14, 5).Bit(1).Bit(1); });
  const Bytes jocHeader = Payload([](BitWriter& w) { w.Bits(0, 3).Bits(15, 6).Bits(0, 3); });
  const Bytes oamdBed = Payload([](BitWriter& w) {
    w.Bits(0, 2).Bits(10, 5).Bit(0).Bits(0b0101, 4);  // beds and dynamic objects
    w.Bit(0).Bit(0).Bit(0).Bit(1).Bits(0b1111, 10);   // one standard bed: L R C LFE Ls Rs
    w.Bits(9, 5);                                      // 10 dynamic objects
  });
  const Bytes oamdWide = Payload([](BitWriter& w) {
    w.Bits(0, 2).Bits(3, 5).Bit(0).Bits(0b0001, 4);
    w.Bit(0).Bit(0).Bit(0).Bit(0).Bits((1u << 14) | (1u << 15) | (1u << 8) | (1u << 9) | 3u, 17);
  });

  const AC3FrameParse atmos = ParseEAC3FrameWithOptions(FrameWith(EMDFContainer({{11, oamdDynOnly}, {14, jocHeader}})), true);
  ASSERT_TRUE(atmos.ok);
  EXPECT_TRUE(atmos.info.hasJOC);
  EXPECT_EQ(atmos.info.jocObjects, 16);
  EXPECT_TRUE(atmos.info.hasJOCDyn);
  EXPECT_EQ(atmos.info.jocDynObjects, 14);
  EXPECT_EQ(atmos.info.jocBedLayout, "LFE");
  EXPECT_EQ(atmos.info.jocBedCount, 1u);
  EXPECT_FALSE(ParseEAC3FrameWithOptions(FrameWith(EMDFContainer({{11, oamdDynOnly}})), false).info.hasJOC)
      << "the scan runs only when asked";

  const EAC3EMDFScan bed = ParseEAC3EMDF(FrameWith(EMDFContainer({{11, oamdBed}})));
  ASSERT_TRUE(bed.found);
  EXPECT_EQ(bed.summary.jocBedLayout, "L R C LFE Ls Rs");
  EXPECT_EQ(bed.summary.jocBedCount, 6u);
  EXPECT_EQ(bed.summary.jocDynObjects, 10);

  const EAC3EMDFScan wide = ParseEAC3EMDF(FrameWith(EMDFContainer({{11, oamdWide}})));
  ASSERT_TRUE(wide.found);
  EXPECT_EQ(wide.summary.jocBedLayout, "L R Lw Rw Lvh Rvh");

  struct Refused {
    const char* name;
    Bytes frame;
  };
  const Refused refused[] = {
      {"version 1", FrameWith(EMDFContainer({{11, oamdDynOnly}}, 1))},
      {"codec data", FrameWith(EMDFContainer({{11, oamdDynOnly}}, 0, true))},
      {"sync word in audio data", FrameWith({0x58, 0x38, 0xFF, 0xFF, 0x12})},
      {"no container", FrameWith({})},
  };
  for (const Refused& row : refused) EXPECT_FALSE(ParseEAC3EMDF(row.frame).found) << row.name;
}

TEST(EAC3ObjectAudioTest, Complexity) {
  AC3Info info;
  info.jocObjects = 16;
  EXPECT_EQ(AC3JOCComplexity(info).complexity, 17);
  info.hasJOCDyn = true;
  info.jocDynObjects = 20;
  EXPECT_EQ(AC3JOCComplexity(info).complexity, 21);
  info.hasJOCComplex = true;
  info.jocComplexity = 16;
  EXPECT_EQ(AC3JOCComplexity(info).complexity, 16);
  EXPECT_FALSE(AC3JOCComplexity(AC3Info{}).ok);
}

TEST(EAC3ObjectAudioTest, Dec3Records) {
  // data_rate/num_ind_sub, one independent substream without dependents, flag, complexity 16.
  const Bytes payload = {0x02, 0x00, 0x20, 0x0F, 0x00, 0x01, 16};
  Bytes box = {0, 0, 0, 15, 'd', 'e', 'c', '3'};
  box.insert(box.end(), payload.begin(), payload.end());
  for (const Bytes& input : {box, payload}) {
    const EAC3Dec3Parse parsed = ParseEAC3Dec3(input);
    EXPECT_TRUE(parsed.ok);
    EXPECT_TRUE(parsed.info.parsed && parsed.info.hasJOC && parsed.info.hasJOCComplex);
    EXPECT_EQ(parsed.info.jocComplexity, 16);
  }
  const EAC3Dec3Parse bare = ParseEAC3Dec3(Bytes(payload.begin(), payload.begin() + 5));
  EXPECT_TRUE(bare.info.parsed);
  EXPECT_FALSE(bare.ok);
  Bytes oversized = box;
  oversized[3] = 40;
  // Read as a bare payload, whose bytes then happen to hold a flag and the complexity '3'.
  EXPECT_EQ(ParseEAC3Dec3(oversized).info.jocComplexity, '3');
  const EAC3Dec3Parse cut = ParseEAC3Dec3(Bytes(payload.begin(), payload.begin() + 6));
  EXPECT_FALSE(cut.info.parsed) << "the flag without its complexity byte";
}

TEST(ChannelLayoutTest, MergedLayoutsAreInCanonicalOrder) {
  EXPECT_EQ(MergeAudioChannelLayouts({"L R C LFE Ls Rs", "Lb Rb"}).layout, "L R C LFE Ls Rs Lb Rb");
  EXPECT_EQ(MergeAudioChannelLayouts({"L R C LFE Ls Rs", "Lb Rb"}).count, 8u);
  EXPECT_EQ(MergeAudioChannelLayouts({"R L", "C  L"}).layout, "L R C");
  EXPECT_EQ(MergeAudioChannelLayouts({"Xyz L"}).layout, "L Xyz");
  EXPECT_EQ(MergeAudioChannelLayouts({}).count, 0u);
}

}  // namespace eac3_test
}  // namespace strev::mediaanalyzer
