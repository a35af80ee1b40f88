// The playlist timeline, clip STC sequences and the program-context check.
#include <gtest/gtest.h>

#include "discscanner/bd_fixtures.h"
#include "discscanner/disc_fixture.h"
#include "discscanner/internal/bdrom/errors.h"
#include "discscanner/internal/bdrom/timeline.h"

namespace strev::discscanner::testing {
namespace timeline_test {

using bdrom::errIncompleteInput;
using bdrom::errSourceMapping;

constexpr uint32_t kSecond = 45000;

// ---- STC sequences -------------------------------------------------------------------------

struct StcCase {
  std::string label;
  std::function<void(ClpiSpec&)> shape;
  std::function<void(std::vector<uint8_t>&, const Clpi&)> damage;
  std::string want;
};

class StcFailureTest : public ::testing::TestWithParam<StcCase> {};

TEST_P(StcFailureTest, NamesTheFault) {
  ClpiSpec spec = FeatureClip();
  if (GetParam().shape) GetParam().shape(spec);
  Clpi clpi = BuildClpi(spec);
  if (GetParam().damage) GetParam().damage(clpi.bytes, clpi);
  auto got = bdrom::parseSTCSequences(clpi.bytes);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message(), GetParam().want);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, StcFailureTest,
    ::testing::Values(
        StcCase{"Short", nullptr, [](auto& b, auto&) { b.resize(59); },
                "incomplete video input: short CLPI sequence context"},
        StcCase{"OffsetBeforeClipInfo", nullptr, [](auto& b, auto&) { PutBE32(b, 8, 39); },
                "unsupported video source mapping: invalid CLPI sequence offset"},
        StcCase{"OffsetBeyondFile", nullptr, [](auto& b, auto&) { PutBE32(b, 8, static_cast<uint32_t>(b.size() - 3)); },
                "unsupported video source mapping: invalid CLPI sequence offset"},
        StcCase{"ClipInfoShort", nullptr, [](auto& b, auto&) { PutBE32(b, 40, 8); },
                "incomplete video input: invalid CLPI ClipInfo: truncated playlist/clip timing table at byte 0"},
        StcCase{"ClipInfoLength", nullptr, [](auto& b, auto&) { PutBE32(b, 40, 1000); },
                "incomplete video input: invalid CLPI ClipInfo: invalid timing section length 1000"},
        StcCase{"TooManyIds",
                [](ClpiSpec& s) {
                  s.atc = {ClpiAtc{0, 250, {}}};
                  for (uint32_t k = 0; k < 7; ++k) s.atc[0].stc.push_back({0x1001, k * 10, 0, 100});
                },
                nullptr, "invalid CLPI STC IDs"},
        StcCase{"StartBeforeArrival", [](ClpiSpec& s) { s.atc = {ClpiAtc{100, 0, {{0x1001, 50, 0, 100}}}}; }, nullptr,
                "unsupported video source mapping: contradictory CLPI STC range"},
        StcCase{"EndBeforeStart", [](ClpiSpec& s) { s.atc = {ClpiAtc{0, 0, {{0x1001, 0, 100, 99}}}}; }, nullptr,
                "unsupported video source mapping: contradictory CLPI STC range"},
        StcCase{"StartBeyondClip",
                [](ClpiSpec& s) {
                  s.sourcePackets = 10;
                  s.atc = {ClpiAtc{0, 0, {{0x1001, 10, 0, 100}}}};
                },
                nullptr, "unsupported video source mapping: contradictory CLPI STC range"},
        StcCase{"Unordered",
                [](ClpiSpec& s) { s.atc = {ClpiAtc{0, 0, {{0x1001, 100, 0, 10}}}, ClpiAtc{0, 1, {{0x1001, 100, 10, 20}}}}; },
                nullptr, "unsupported video source mapping: unordered CLPI STC packet ranges"},
        StcCase{"NoSequences", [](ClpiSpec& s) { s.atc = {ClpiAtc{0, 0, {}}}; }, nullptr,
                "unsupported video source mapping: no CLPI STC sequences"},
        StcCase{"TruncatedSequence", [](ClpiSpec& s) { s.atc[0].stcCount = 2; }, nullptr,
                "truncated playlist/clip timing table at byte 22"}),
    [](const auto& info) { return info.param.label; });

TEST(StcSequences, IdsAndEnds) {
  ClpiSpec spec;
  spec.atc = {ClpiAtc{0, 250, {}}};
  for (uint32_t k = 0; k < 6; ++k) spec.atc[0].stc.push_back({0x1001, k * 10, k * 100, k * 100 + 50});
  spec.atc.push_back(ClpiAtc{70, 0, {{0x1002, 80, 5, 6}}});
  auto got = bdrom::parseSTCSequences(BuildClpi(spec).bytes);
  ASSERT_TRUE(got) << got.error().message();
  ASSERT_EQ(got->size(), 7u);
  for (int k = 0; k < 6; ++k) {
    EXPECT_EQ((*got)[k].ID, 250 + k);
    EXPECT_EQ((*got)[k].ATCIndex, 0);
    EXPECT_TRUE((*got)[k].HasEndPacket);
    EXPECT_EQ((*got)[k].EndPacket, k == 5 ? 80u : (k + 1) * 10u);  // the next sequence, in any ATC sequence
    EXPECT_EQ((*got)[k].PresentationStart45, k * 100u);
  }
  EXPECT_EQ((*got)[6].ATCIndex, 1);
  EXPECT_EQ((*got)[6].ATCStartPacket, 70u);
  EXPECT_EQ((*got)[6].PCRPID, 0x1002);
  EXPECT_FALSE((*got)[6].HasEndPacket);  // no packet count in the clip

  spec.sourcePackets = 1000;
  got = bdrom::parseSTCSequences(BuildClpi(spec).bytes);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->back().EndPacket, 1000u);
  EXPECT_TRUE(got->back().HasEndPacket);
}

// ---- program context -------------------------------------------------------------------------

std::vector<uint8_t> ProgramBody(const ClpiSpec& spec) {
  const Clpi clpi = BuildClpi(spec);
  const size_t length = clpi.bytes[clpi.programInfo] << 24 | clpi.bytes[clpi.programInfo + 1] << 16 |
                        clpi.bytes[clpi.programInfo + 2] << 8 | clpi.bytes[clpi.programInfo + 3];
  return std::vector<uint8_t>(clpi.bytes.begin() + clpi.programInfo + 4,
                              clpi.bytes.begin() + clpi.programInfo + 4 + length);
}

TEST(ProgramContext, Faults) {
  struct Case {
    std::function<void(ClpiSpec&)> shape;
    size_t cut;  // bytes of the body kept (0: all)
    std::string want;
    const Error* is;
  };
  const Case cases[] = {
      {[](ClpiSpec& s) { s.programs = 0; }, 0, "incomplete video input: missing CLPI program context", &errIncompleteInput},
      {[](ClpiSpec& s) { s.programs = 2; }, 0, "unsupported video source mapping: 2 CLPI program sequences", &errSourceMapping},
      {[](ClpiSpec& s) { s.programStart = 5; }, 0,
       "unsupported video source mapping: CLPI program starts after source packet zero", &errSourceMapping},
      {[](ClpiSpec& s) { s.streams.push_back({0x1100, 0x81, AudioAttrs(3, 1, "eng")}); }, 0,
       "unsupported video source mapping: duplicate CLPI PID 0x1100", &errSourceMapping},
      {[](ClpiSpec& s) { s.streams[1].codingLength = 0; }, 0,
       "incomplete video input: empty CLPI stream coding information", &errIncompleteInput},
      {[](ClpiSpec& s) { s.streams[0] = {0x1011, 0x1B, {0x61}}; }, 0,
       "incomplete video input: short CLPI video coding information for PID 0x1011", &errIncompleteInput},
      {nullptr, 10, "incomplete video input: CLPI program context: truncated playlist/clip timing table at byte 10",
       &errIncompleteInput},
  };
  for (const auto& c : cases) {
    ClpiSpec spec = FeatureClip();
    if (c.shape) c.shape(spec);
    std::vector<uint8_t> body = ProgramBody(spec);
    if (c.cut != 0) body.resize(c.cut);
    auto got = bdrom::validateTimelineProgram(body);
    ASSERT_FALSE(got) << c.want;
    EXPECT_EQ(got.error().message(), c.want);
    EXPECT_TRUE(got.error().Is(*c.is)) << c.want;
  }
  EXPECT_TRUE(bdrom::validateTimelineProgram(ProgramBody(FeatureClip())));
}

// ---- playlist timeline -----------------------------------------------------------------------

MplsItem Item(const std::string& clip, uint32_t in, uint32_t out) {
  MplsItem item{.clip = clip, .in = in, .out = out};
  item.stn.video = {{.pid = 0x1011, .type = 0x1B, .attrs = VideoAttrs(6, 1, 3)}};
  item.stn.audio = {{.pid = 0x1100, .type = 0x83, .attrs = AudioAttrs(6, 1, "eng")}};
  return item;
}

MplsSpec TwoItems() {
  MplsSpec spec;
  spec.items = {Item("00001", 10 * kSecond, 70 * kSecond), Item("00002", 0, 30 * kSecond)};
  return spec;
}

TestDisc TwoClips() {
  TestDisc disc;
  disc.Add("00001", FeatureClip());
  disc.Add("00002", FeatureClip());
  return disc;
}

TEST(PlaylistTimeline, MapsEveryPlayItem) {
  TestDisc disc = TwoClips();
  auto got = bdrom::parsePlaylistTimeline(BuildMpls(TwoItems()).bytes, disc.streams, disc.clips, true);
  ASSERT_TRUE(got) << got.error().message();
  ASSERT_EQ(got->items.size(), 2u);
  EXPECT_EQ(got->duration45, 90 * kSecond);
  const bdrom::TimelineItem& first = got->items[0];
  EXPECT_EQ(first.Index, 0);
  EXPECT_EQ(first.In45, 10 * kSecond);
  EXPECT_EQ(first.Out45, 70 * kSecond);
  EXPECT_EQ(first.Offset45, 0u);
  EXPECT_EQ(first.Duration45, 60 * kSecond);
  EXPECT_EQ(first.Connection, 1);
  ASSERT_EQ(first.Angles.size(), 1u);
  const bdrom::TimelineAngle& angle = first.Angles[0];
  EXPECT_FALSE(angle.Err) << angle.Err->message();
  EXPECT_EQ(angle.Source.Path, "BDMV/STREAM/00001.m2ts");
  EXPECT_EQ(angle.Source.Kind, "m2ts");
  EXPECT_EQ(angle.Source.LogicalClip, "00001.M2TS");
  ASSERT_TRUE(angle.STC);
  EXPECT_EQ(angle.STC->ID, 0);
  EXPECT_TRUE(angle.STC->HasEndPacket);
  EXPECT_EQ(angle.STC->EndPacket, 100u);  // the stream file's packets: the clip gives none
  EXPECT_FALSE(disc.clips["00001.CLPI"]->STCSequences[0].HasEndPacket);  // the clip's own copy is untouched
  ASSERT_EQ(angle.Video.size(), 1u);
  EXPECT_EQ(angle.Video[0].PID, 0x1011);
  EXPECT_EQ(angle.Video[0].Codec, 0x1B);
  EXPECT_EQ(angle.Video[0].Role, "primary");
  EXPECT_EQ(angle.Video[0].EntryType, 1);
  EXPECT_EQ(got->items[1].Offset45, 60 * kSecond);
  EXPECT_EQ(got->items[1].Angles[0].Source.LogicalClip, "00002.M2TS");
}

TEST(PlaylistTimeline, AnglesRolesAndEmptyItems) {
  TestDisc disc = TwoClips();
  MplsSpec spec;
  MplsItem item = Item("00001", 0, 0);  // IN = OUT is a play item of no duration
  item.multiAngle = true;
  item.angleFlags = 0x03;
  item.angles = {{.clip = "00002", .stcId = 0}};
  item.stn.secondaryAudio = {{.pid = 0x1A00, .type = 0xA1, .attrs = AudioAttrs(3, 1, "eng"), .refs = {1, 2, 3}}};
  item.stn.secondaryVideo = {{.entryType = 2, .pid = 0x1B00, .subpath = 1, .subclip = 2, .type = 0x1B,
                              .attrs = VideoAttrs(6, 1, 3), .refs = {7}, .refs2 = {1, 2}}};
  item.stn.pip = {{.pid = 0x1A80, .type = 0x90, .attrs = GraphicsAttrs("eng")}};
  spec.items = {item};
  auto got = bdrom::parsePlaylistTimeline(BuildMpls(spec).bytes, disc.streams, disc.clips, true);
  ASSERT_TRUE(got) << got.error().message();
  const auto& ti = got->items[0];
  EXPECT_EQ(ti.Duration45, 0u);
  ASSERT_EQ(ti.Angles.size(), 2u);
  for (const auto& angle : ti.Angles) {
    EXPECT_TRUE(angle.DifferentAudio);
    EXPECT_TRUE(angle.Seamless);
    ASSERT_EQ(angle.Video.size(), 2u);
    EXPECT_EQ(angle.Video[1].Role, "secondary");
    EXPECT_EQ(angle.Video[1].PID, 0x1B00);
    EXPECT_TRUE(angle.Video[1].HasSubclip);
    EXPECT_EQ(angle.Video[1].Subpath, 1);
    EXPECT_EQ(angle.Video[1].Subclip, 2);
  }
  EXPECT_EQ(ti.Angles[1].Index, 1);
  EXPECT_EQ(ti.Angles[1].Source.LogicalClip, "00002.M2TS");

  // An angle count of 1 keeps angle 0 alone, with the flags of the byte.
  spec.items[0].angles.clear();
  spec.items[0].angleFlags = 0x02;
  got = bdrom::parsePlaylistTimeline(BuildMpls(spec).bytes, disc.streams, disc.clips, true);
  ASSERT_TRUE(got) << got.error().message();
  ASSERT_EQ(got->items[0].Angles.size(), 1u);
  EXPECT_TRUE(got->items[0].Angles[0].DifferentAudio);
  EXPECT_FALSE(got->items[0].Angles[0].Seamless);
}

struct TimelineFailure {
  std::string label;
  std::function<void(MplsSpec&)> shape;
  std::function<void(std::vector<uint8_t>&, const Mpls&)> damage;
  std::string want;
};

class TimelineFailureTest : public ::testing::TestWithParam<TimelineFailure> {};

TEST_P(TimelineFailureTest, FailsTheWholeTimeline) {
  TestDisc disc = TwoClips();
  MplsSpec spec = TwoItems();
  if (GetParam().shape) GetParam().shape(spec);
  Mpls mpls = BuildMpls(spec);
  if (GetParam().damage) GetParam().damage(mpls.bytes, mpls);
  auto got = bdrom::parsePlaylistTimeline(mpls.bytes, disc.streams, disc.clips, true);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message(), GetParam().want);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, TimelineFailureTest,
    ::testing::Values(
        TimelineFailure{"ShortHeader", nullptr, [](auto& b, auto&) { b.resize(19); }, "short MPLS header"},
        TimelineFailure{"PlaylistOffset", nullptr, [](auto& b, auto&) { PutBE32(b, 8, static_cast<uint32_t>(b.size() - 3)); },
                        "invalid MPLS playlist offset"},
        TimelineFailure{"ItemCount", nullptr, [](auto& b, const Mpls& m) { PutBE16(b, m.playList + 6, 50); },
                        "invalid MPLS play item count"},
        TimelineFailure{"SectionLength", nullptr, [](auto& b, const Mpls& m) { PutBE32(b, m.playList, 100000); },
                        "invalid MPLS play item count"},
        TimelineFailure{"ClipFormat", [](MplsSpec& s) { s.items[1].codec = "M2TX"; }, nullptr,
                        "unsupported video source mapping: clip format \"M2TX\""},
        TimelineFailure{"Range", [](MplsSpec& s) { s.items[0].out = 5; s.items[0].in = 6; }, nullptr,
                        "unsupported video source mapping: wrapped/invalid MPLS range 6..5"},
        TimelineFailure{"AngleCount",
                        [](MplsSpec& s) {
                          s.items[0].multiAngle = true;
                          s.items[0].angleCount = 0;
                        },
                        nullptr, "invalid MPLS angle count"},
        TimelineFailure{"AngleFormat",
                        [](MplsSpec& s) {
                          s.items[0].multiAngle = true;
                          s.items[0].angles = {{.clip = "00002", .codec = "ABCD"}};
                        },
                        nullptr, "unsupported video source mapping: angle format \"ABCD\""},
        TimelineFailure{"ShortAttributes",
                        [](MplsSpec& s) { s.items[0].stn.video = {{.pid = 0x1011, .type = 0x24, .attrs = {0x81}}}; },
                        nullptr,
                        "incomplete video input: MPLS stream attributes: truncated playlist/clip timing table at byte 1"},
        TimelineFailure{"ItemBeyondList", nullptr,
                        [](auto& b, const Mpls& m) { PutBE16(b, m.items[1], static_cast<uint16_t>(b[m.items[1]] << 8 | b[m.items[1] + 1]) + 200); },
                        "truncated playlist/clip timing table at byte 90"}),
    [](const auto& info) { return info.param.label; });

struct AngleFault {
  std::string label;
  std::function<void(TestDisc&)> disc;           // the disc (default: two clips)
  std::function<void(MplsSpec&)> shape;
  bool ssif;
  std::string want;  // the first angle's Err
};

class AngleFaultTest : public ::testing::TestWithParam<AngleFault> {};

TEST_P(AngleFaultTest, RecordsTheFaultOnTheAngle) {
  TestDisc disc;
  if (GetParam().disc) {
    GetParam().disc(disc);
  } else {
    disc = TwoClips();
  }
  MplsSpec spec = TwoItems();
  if (GetParam().shape) GetParam().shape(spec);
  auto got = bdrom::parsePlaylistTimeline(BuildMpls(spec).bytes, disc.streams, disc.clips, GetParam().ssif);
  ASSERT_TRUE(got) << got.error().message();
  const auto& err = got->items[0].Angles[0].Err;
  ASSERT_TRUE(err);
  EXPECT_EQ(err->message(), GetParam().want);
  EXPECT_TRUE(err->Is(errSourceMapping) || err->Is(errIncompleteInput));
  EXPECT_FALSE(got->items[1].Angles[0].Err);  // the other play item is fine
}

ClpiSpec WithStc(uint32_t packets, std::vector<ClpiAtc> atc) {
  ClpiSpec spec = FeatureClip();
  spec.sourcePackets = packets;
  spec.atc = std::move(atc);
  return spec;
}

INSTANTIATE_TEST_SUITE_P(
    Faults, AngleFaultTest,
    ::testing::Values(
        AngleFault{"MissingSource", [](TestDisc& d) { d.Add("00001", FeatureClip(), -1); d.Add("00002", FeatureClip()); },
                   nullptr, false, "incomplete video input: missing source 00001.M2TS"},
        AngleFault{"MissingSourceAndClip", nullptr, [](MplsSpec& s) { s.items[0].clip = "00003"; }, false,
                   "incomplete video input: missing source 00003.M2TS\nincomplete video input: missing CLPI for 00003.M2TS"},
        AngleFault{"ClipSequenceError",
                   [](TestDisc& d) {
                     ClpiSpec two = FeatureClip();
                     two.programs = 2;
                     d.Add("00001", two);
                     d.Add("00002", FeatureClip());
                   },
                   nullptr, false, "unsupported video source mapping: 2 CLPI program sequences"},
        AngleFault{"AmbiguousSTC",
                   [](TestDisc& d) {
                     d.Add("00001", WithStc(0, {ClpiAtc{0, 0, {{0x1001, 0, 0, 100 * kSecond}}},
                                               ClpiAtc{50, 0, {{0x1001, 50, 0, 100 * kSecond}}}}));
                     d.Add("00002", FeatureClip());
                   },
                   nullptr, false, "unsupported video source mapping: ambiguous STC ID 0"},
        AngleFault{"MissingSTC", nullptr, [](MplsSpec& s) { s.items[0].stcId = 3; }, false,
                   "unsupported video source mapping: missing STC ID 3"},
        AngleFault{"TrimOutside",
                   [](TestDisc& d) {
                     d.Add("00001", WithStc(0, {ClpiAtc{0, 0, {{0x1001, 0, 0, 20 * kSecond}}}}));
                     d.Add("00002", FeatureClip());
                   },
                   nullptr, false, "unsupported video source mapping: trim outside STC presentation range"},
        AngleFault{"Interleaved",
                   [](TestDisc& d) {
                     d.Add("00001", FeatureClip(), 192 * 100, true);
                     d.Add("00002", FeatureClip());
                   },
                   nullptr, true, "unsupported video source mapping: SSIF and CLPI packet domains require mapping"},
        AngleFault{"NotWholePackets",
                   [](TestDisc& d) {
                     d.Add("00001", FeatureClip(), 1000);
                     d.Add("00002", FeatureClip());
                   },
                   nullptr, false, "incomplete video input: logical M2TS extent is not whole packets"},
        AngleFault{"EmptyStreamFile",
                   [](TestDisc& d) {
                     d.Add("00001", FeatureClip(), 0);
                     d.Add("00002", FeatureClip());
                   },
                   nullptr, false, "incomplete video input: logical M2TS extent is not whole packets"},
        AngleFault{"StartBeyondFile",
                   [](TestDisc& d) {
                     d.Add("00001", WithStc(0, {ClpiAtc{0, 0, {{0x1001, 200, 0, 100 * kSecond}}}}));
                     d.Add("00002", FeatureClip());
                   },
                   nullptr, false, "incomplete video input: STC packet range exceeds logical M2TS extent"},
        AngleFault{"EndBeyondFile",
                   [](TestDisc& d) {
                     d.Add("00001", WithStc(500, {ClpiAtc{0, 0, {{0x1001, 0, 0, 100 * kSecond}}}}));
                     d.Add("00002", FeatureClip());
                   },
                   nullptr, false, "incomplete video input: STC packet range exceeds logical M2TS extent"},
        AngleFault{"PIDAbsent", nullptr,
                   [](MplsSpec& s) { s.items[0].stn.video[0].pid = 0x1015; }, false,
                   "incomplete video input: MPLS PID 0x1015 absent from CLPI program context"},
        AngleFault{"CodecConflict", nullptr, [](MplsSpec& s) { s.items[0].stn.video[0].type = 0xEA; }, false,
                   "unsupported video source mapping: PID 0x1011 MPLS/CLPI codec conflict"},
        AngleFault{"NotVideoInClip", nullptr, [](MplsSpec& s) { s.items[0].stn.video[0].pid = 0x1100; }, false,
                   "unsupported video source mapping: PID 0x1100 MPLS/CLPI codec conflict"}),
    [](const auto& info) { return info.param.label; });

TEST(PlaylistTimeline, InterleavedSourceNamesTheSSIFFile) {
  TestDisc disc;
  disc.Add("00001", FeatureClip(), 192 * 100, true);
  disc.Add("00002", FeatureClip());
  auto got = bdrom::parsePlaylistTimeline(BuildMpls(TwoItems()).bytes, disc.streams, disc.clips, true);
  ASSERT_TRUE(got);
  const auto& source = got->items[0].Angles[0].Source;
  EXPECT_EQ(source.Path, "BDMV/STREAM/SSIF/00001.ssif");
  EXPECT_EQ(source.Kind, "ssif");
  EXPECT_EQ(source.LogicalClip, "00001.M2TS");
  auto without = bdrom::parsePlaylistTimeline(BuildMpls(TwoItems()).bytes, disc.streams, disc.clips, false);
  ASSERT_TRUE(without);
  EXPECT_EQ(without->items[0].Angles[0].Source.Kind, "m2ts");
  EXPECT_FALSE(without->items[0].Angles[0].Err);
}

}  // namespace timeline_test
}  // namespace strev::discscanner::testing
