// VPS, SPS and PPS: what is kept, what is refused by name, and truncation.
#include <gtest/gtest.h>

#include <functional>

#include "hevc/parameter_sets.h"
#include "hevc/support.h"
#include "hevc/writer.h"

namespace parameter_sets_test {

using namespace strev::hevc;
using hevctest::compat;
using hevctest::DV;
using hevctest::HDR;

hevctest::SPS uhd(uint64_t bufferMinus1) {
  hevctest::SPS s;
  s.width = 3840;
  s.height = 2160;
  s.ptl.level = 153;
  s.ordering.bufferMinus1 = {bufferMinus1};
  return s;
}

TEST(VPS, KeepsItsFields) {
  hevctest::VPS v;
  v.id = 3;
  v.subLayersMinus1 = 2;
  v.nesting = false;
  v.ordering = {true, {1, 2, 4}, {0, 1, 3}, {0, 5, 9}};
  v.ptl.sub = {{true, true, 1, compat(1), 60}, {false, false}};
  v.timing = true;
  v.pocProportional = true;
  const auto rbsp = hevctest::writeVPS(v);
  auto got = parseVPS(DV(), rbsp);
  ASSERT_TRUE(got.has_value()) << got.error().message();
  EXPECT_EQ(got->id, 3u);
  EXPECT_EQ(got->layers, 2u);
  EXPECT_FALSE(got->temporalNesting);
  EXPECT_EQ(got->buffer[0], 2u);
  EXPECT_EQ(got->buffer[2], 5u);
  EXPECT_EQ(got->reorder[1], 1u);
  EXPECT_EQ(got->latency[2], 9u);
  // Sub-layer 1 has no profile or level of its own: it takes sub-layer 2's.
  EXPECT_EQ(got->profile.level[2], 123);
  EXPECT_EQ(got->profile.level[1], 123);
  EXPECT_EQ(got->profile.level[0], 60);
  EXPECT_TRUE(got->profile.main[0]);
  EXPECT_EQ(got->data.data(), rbsp.data());
}

TEST(VPS, OrderingOfTheTopSubLayerFillsTheLowerOnes) {
  hevctest::VPS v;
  v.subLayersMinus1 = 2;
  v.ordering = {false, {3}, {1}, {2}};
  auto got = parseVPS(HDR(), hevctest::writeVPS(v));
  ASSERT_TRUE(got.has_value()) << got.error().message();
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(got->buffer[i], 4u);
    EXPECT_EQ(got->reorder[i], 1u);
  }
}

struct Refusal {
  const char* name;
  std::function<std::vector<uint8_t>()> rbsp;
  const char* word;
  enum Kind { Unsupported, Invalid, Truncated } kind;
};

void PrintTo(const Refusal& c, std::ostream* os) { *os << c.name; }

template <class Parse>
void checkRefusal(const Refusal& c, Parse parse) {
  for (const Flavour* flavour : {&DV(), &HDR()}) {
    auto got = parse(*flavour, c.rbsp());
    switch (c.kind) {
      case Refusal::Unsupported:
        EXPECT_TRUE(hevctest::FailsWith(got, c.word, {flavour->unsupported}));
        ASSERT_FALSE(got.has_value());
        EXPECT_FALSE(got.error().Is(flavour->invalidBitstream));
        break;
      case Refusal::Invalid: EXPECT_TRUE(hevctest::Invalid(got, c.word, *flavour)); break;
      case Refusal::Truncated: EXPECT_TRUE(hevctest::Truncated(got, c.word, *flavour)); break;
    }
  }
}

template <class Change>
std::function<std::vector<uint8_t>()> vps(Change change) {
  return [change] {
    hevctest::VPS v;
    change(v);
    return hevctest::writeVPS(v);
  };
}

class VPSRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(VPSRefusal, Refuses) {
  checkRefusal(GetParam(), [](const Flavour& f, const std::vector<uint8_t>& r) { return parseVPS(f, r); });
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VPSRefusal,
    ::testing::Values(
        Refusal{"TwoLayers", vps([](auto& v) { v.maxLayersMinus1 = 1; }), "multilayer-VPS", Refusal::Unsupported},
        Refusal{"ExternalBase", vps([](auto& v) { v.baseInternal = false; }), "multilayer-VPS", Refusal::Unsupported},
        Refusal{"Reserved", vps([](auto& v) { v.reserved = 0xFFFE; }), "VPS-header", Refusal::Invalid},
        Refusal{"SingleLayerWithoutNesting", vps([](auto& v) { v.nesting = false; }), "VPS-header", Refusal::Invalid},
        Refusal{"EightSubLayers",
                vps([](auto& v) {
                  v.subLayersMinus1 = 7;
                  v.ptl.sub.resize(7);
                }),
                "VPS-header", Refusal::Invalid},
        Refusal{"ReorderDecreases",
                vps([](auto& v) {
                  v.subLayersMinus1 = 2;
                  v.ordering = {true, {3, 3, 3}, {0, 2, 1}, {0, 0, 0}};
                }),
                "VPS", Refusal::Invalid},
        Refusal{"ReorderReachesBuffer", vps([](auto& v) { v.ordering = {false, {2}, {3}, {0}}; }), "VPS",
                Refusal::Invalid},
        Refusal{"LayerSets", vps([](auto& v) { v.layerSetsMinus1 = 1; }), "VPS-layer-sets", Refusal::Unsupported},
        Refusal{"LayerId", vps([](auto& v) { v.maxLayerId = 1; }), "VPS-layer-sets", Refusal::Unsupported},
        Refusal{"HRD",
                vps([](auto& v) {
                  v.timing = true;
                  v.hrdCount = 1;
                }),
                "VPS-HRD", Refusal::Unsupported},
        Refusal{"ZeroTick",
                vps([](auto& v) {
                  v.timing = true;
                  v.tick = 0;
                }),
                "VPS", Refusal::Invalid},
        Refusal{"Extension", vps([](auto& v) { v.extension = true; }), "VPS-extension", Refusal::Unsupported},
        Refusal{"Profile", vps([](auto& v) { v.ptl = {.idc = 4, .compatibility = compat(4)}; }), "HEVC-profile",
                Refusal::Unsupported},
        Refusal{"ReservedZero2Bits",
                vps([](auto& v) {
                  v.subLayersMinus1 = 1;
                  v.nesting = true;
                  v.ptl.reservedZero2 = 1;
                }),
                "profile-tier-level", Refusal::Invalid},
        // Ends inside vps_num_hrd_parameters: a truncated VPS, not a refused HRD.
        Refusal{"CutInsideHRDCount",
                vps([](auto& v) {
                  v.timing = true;
                  v.cutInsideHRDCount = true;
                }),
                "VPS", Refusal::Truncated}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(VPS, EveryCutIsATruncation) {
  hevctest::VPS v;
  v.timing = true;
  const auto rbsp = hevctest::writeVPS(v);
  for (size_t cut = 0; cut < rbsp.size(); ++cut) {
    auto got = parseVPS(DV(), std::span(rbsp).first(cut));
    ASSERT_FALSE(got.has_value()) << cut;
    EXPECT_TRUE(got.error().Is(DV().incomplete)) << cut << ": " << got.error().message();
    EXPECT_TRUE(got.error().Is(DV().invalidBitstream));
  }
}

TEST(SPS, KeepsItsFields) {
  hevctest::SPS s;
  s.id = 4;
  s.vpsId = 2;
  s.shortSets = {{{{-1, true}, {-3, false}, {2, true}}}};
  s.longTerm = true;
  s.longRefs = {{17, true}, {200, false}};
  s.vui = hevctest::VUI{.timing = true, .restriction = true, .restrictedLists = true, .spatial = 33};
  auto got = parseSPS(DV(), hevctest::writeSPS(s));
  ASSERT_TRUE(got.has_value()) << got.error().message();
  EXPECT_EQ(got->id, 4u);
  EXPECT_EQ(got->vps, 2u);
  EXPECT_EQ(got->width, 1920u);
  EXPECT_EQ(got->height, 1080u);
  EXPECT_EQ(got->ctbBits, 6u);
  EXPECT_EQ(got->minCbBits, 3u);
  EXPECT_EQ(got->widthCTB, 30u);
  EXPECT_EQ(got->heightCTB, 17u);
  EXPECT_EQ(got->ctbs, 510u);
  EXPECT_EQ(got->pocBits, 8u);
  EXPECT_TRUE(got->eightBit);
  EXPECT_EQ(got->qpOffset, 0);
  EXPECT_EQ(got->buffer[0], 5u);
  EXPECT_EQ(got->reorder[0], 2u);
  EXPECT_TRUE(got->sao);
  EXPECT_TRUE(got->temporalMVP);
  ASSERT_EQ(got->shortCount, 1);
  const referenceSet& set = got->shortSets[0];
  ASSERT_EQ(set.count, 3);
  EXPECT_EQ(set.refs[0].delta, -1);
  EXPECT_EQ(set.refs[1].delta, -3);
  EXPECT_FALSE(set.refs[1].used);
  EXPECT_EQ(set.refs[2].delta, 2);
  ASSERT_EQ(got->longCount, 2);
  EXPECT_EQ(got->longRefs[0].lsb, 17u);
  EXPECT_TRUE(got->longRefs[0].used);
  EXPECT_EQ(got->longRefs[1].lsb, 200u);
  EXPECT_TRUE(got->restrictedLists);
  EXPECT_EQ(got->spatial, 33u);
}

TEST(SPS, Main10) {
  hevctest::SPS s;
  s.ptl = {.idc = 2, .compatibility = compat(2)};
  s.lumaMinus8 = 2;
  s.chromaMinus8 = 2;
  auto tenBit = parseSPS(HDR(), hevctest::writeSPS(s));
  ASSERT_TRUE(tenBit.has_value()) << tenBit.error().message();
  EXPECT_FALSE(tenBit->eightBit);
  EXPECT_EQ(tenBit->qpOffset, 12);
  EXPECT_FALSE(tenBit->profile.main[0]);

  s.lumaMinus8 = s.chromaMinus8 = 0;
  auto eightBit = parseSPS(HDR(), hevctest::writeSPS(s));
  ASSERT_TRUE(eightBit.has_value());
  EXPECT_TRUE(eightBit->eightBit);

  s.ptl = {.idc = 4, .compatibility = compat(4) | compat(2)};
  s.lumaMinus8 = s.chromaMinus8 = 2;
  EXPECT_TRUE(parseSPS(HDR(), hevctest::writeSPS(s)).has_value());
}

TEST(SPS, PredictedShortTermSet) {
  hevctest::SPS s;
  hevctest::ShortSet predicted;
  predicted.predicted = true;
  predicted.negativeRps = true;  // deltaRps = -1
  predicted.flags = {{true, true}, {false, true}, {true, true}};
  s.shortSets = {{{{-1, true}, {-2, true}}}, predicted};
  auto got = parseSPS(DV(), hevctest::writeSPS(s));
  ASSERT_TRUE(got.has_value()) << got.error().message();
  const referenceSet& set = got->shortSets[1];
  ASSERT_EQ(set.count, 3);
  EXPECT_EQ(set.refs[0].delta, -1);  // deltaRps alone
  EXPECT_EQ(set.refs[1].delta, -2);
  EXPECT_EQ(set.refs[2].delta, -3);
  EXPECT_TRUE(set.refs[0].used);
  EXPECT_TRUE(set.refs[1].used);
  EXPECT_FALSE(set.refs[2].used);
}

TEST(SPS, DecodedPictureBufferAtTheLevel) {
  EXPECT_TRUE(parseSPS(DV(), hevctest::writeSPS(uhd(5))).has_value());
  EXPECT_TRUE(hevctest::Invalid(parseSPS(DV(), hevctest::writeSPS(uhd(6))), "SPS", DV()));

  hevctest::SPS small = uhd(5);
  small.diffCb = 1;  // CTB 16
  small.diffTb = 2;
  EXPECT_TRUE(hevctest::Invalid(parseSPS(DV(), hevctest::writeSPS(small)), "SPS", DV()));

  hevctest::SPS hd;
  hd.ptl.level = 123;
  hd.diffCb = 1;
  hd.diffTb = 2;
  hd.ordering.bufferMinus1 = {5};
  EXPECT_TRUE(parseSPS(DV(), hevctest::writeSPS(hd)).has_value());
  hd.ordering.bufferMinus1 = {6};
  EXPECT_TRUE(hevctest::Invalid(parseSPS(DV(), hevctest::writeSPS(hd)), "SPS", DV()));

  hevctest::SPS unlimited = uhd(15);
  unlimited.width = 8192;
  unlimited.height = 4320;
  unlimited.ordering.reorder = {3};
  unlimited.ptl.level = 255;
  EXPECT_TRUE(parseSPS(DV(), hevctest::writeSPS(unlimited)).has_value());
}

TEST(Levels, TableAndLargestBuffer) {
  const levelLimit l150 = limitsForLevel(150);
  EXPECT_EQ(l150.MaxLumaPs, 8'912'896u);
  EXPECT_EQ(l150.MaxSliceSegmentsPerPicture, 200u);
  EXPECT_EQ(l150.MaxTileCols, 10u);
  EXPECT_EQ(l150.MaxTileRows, 11u);
  EXPECT_EQ(limitsForLevel(189).MaxLumaPs, 80'216'064u);
  EXPECT_EQ(limitsForLevel(210).MaxSliceSegmentsPerPicture, 1800u);
  EXPECT_EQ(limitsForLevel(63).MaxLumaPs, 245'760u);
  for (unsigned unknown : {0u, 33u, 66u, 255u}) EXPECT_EQ(limitsForLevel(unknown).MaxLumaPs, 0u) << unknown;
  EXPECT_EQ(l150.maxBuffer(3840 * 2160), 6u);
  EXPECT_EQ(l150.maxBuffer(8'912'896 / 4), 16u);
  EXPECT_EQ(l150.maxBuffer(8'912'896 / 4 + 1), 12u);
  EXPECT_EQ(l150.maxBuffer(3 * 8'912'896 / 4), 8u);
}

template <class Change>
std::function<std::vector<uint8_t>()> sps(Change change) {
  return [change] {
    hevctest::SPS s;
    change(s);
    return hevctest::writeSPS(s);
  };
}

class SPSRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(SPSRefusal, Refuses) {
  checkRefusal(GetParam(), [](const Flavour& f, const std::vector<uint8_t>& r) { return parseSPS(f, r); });
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SPSRefusal,
    ::testing::Values(
        Refusal{"NoNesting", sps([](auto& s) { s.nesting = false; }), "SPS-temporal-nesting", Refusal::Invalid},
        Refusal{"SevenSubLayers", sps([](auto& s) { s.subLayersMinus1 = 7; }), "SPS-sublayers", Refusal::Invalid},
        Refusal{"ProfileSpace", sps([](auto& s) { s.ptl.space = 1; }), "HEVC-profile", Refusal::Unsupported},
        Refusal{"RangeExtensionsProfile", sps([](auto& s) { s.ptl = {.idc = 4, .compatibility = compat(4)}; }),
                "HEVC-profile", Refusal::Unsupported},
        Refusal{"Monochrome", sps([](auto& s) { s.chroma = 0; }), "chroma-format", Refusal::Unsupported},
        Refusal{"Chroma422", sps([](auto& s) { s.chroma = 2; }), "chroma-format", Refusal::Unsupported},
        Refusal{"Chroma444", sps([](auto& s) { s.chroma = 3; }), "chroma-format", Refusal::Unsupported},
        Refusal{"ChromaOutOfRange", sps([](auto& s) { s.chroma = 4; }), "chroma-format", Refusal::Invalid},
        Refusal{"SPSIdOutOfRange", sps([](auto& s) { s.id = 16; }), "chroma-format", Refusal::Invalid},
        Refusal{"TwelveBit",
                sps([](auto& s) {
                  s.ptl = {.idc = 2, .compatibility = compat(2)};
                  s.lumaMinus8 = 4;
                }),
                "bit-depth", Refusal::Unsupported},
        Refusal{"MainWithTenBits", sps([](auto& s) { s.ptl = {.idc = 1, .compatibility = compat(1)}, s.lumaMinus8 = 2; }),
                "SPS-geometry", Refusal::Invalid},
        Refusal{"WindowAsWideAsThePicture",
                sps([](auto& s) {
                  s.window = true;
                  s.left = 480;
                  s.right = 480;
                }),
                "SPS-geometry", Refusal::Invalid},
        Refusal{"ZeroWidth", sps([](auto& s) { s.width = 0; }), "SPS-geometry", Refusal::Invalid},
        Refusal{"WidthNotMultipleOfMinCb", sps([](auto& s) { s.width = 1921; }), "SPS-geometry", Refusal::Invalid},
        Refusal{"CtbOf128", sps([](auto& s) { s.minCbMinus3 = 1, s.diffCb = 3; }), "SPS-geometry", Refusal::Invalid},
        Refusal{"TransformLargerThan32", sps([](auto& s) { s.minTbMinus2 = 1; }), "SPS-geometry", Refusal::Invalid},
        Refusal{"ReorderReachesBuffer", sps([](auto& s) { s.ordering = {false, {6}, {7}, {0}}; }), "SPS-geometry",
                Refusal::Invalid},
        Refusal{"UnknownLevel", sps([](auto& s) { s.ptl.level = 33; }), "HEVC-level", Refusal::Unsupported},
        Refusal{"LevelZero", sps([](auto& s) { s.ptl.level = 0; }), "HEVC-level", Refusal::Unsupported},
        Refusal{"PictureAboveTheLevel", sps([](auto& s) { s.ptl.level = 93; }), "SPS", Refusal::Invalid},
        Refusal{"ScalingZeroCoefficient",
                sps([](auto& s) {
                  s.scaling = s.scalingData = true;
                  s.scalingZeroCoefficient = true;
                }),
                "SPS", Refusal::Invalid},
        Refusal{"PCMDeeperThanLuma",
                sps([](auto& s) {
                  s.pcm = true;
                  s.pcmLumaMinus1 = 8;
                }),
                "SPS", Refusal::Invalid},
        Refusal{"SeventeenShortTermPictures",
                sps([](auto& s) {
                  hevctest::ShortSet set;
                  set.counts = std::pair<uint64_t, uint64_t>{9, 8};
                  s.shortSets = {set};
                }),
                "SPS", Refusal::Invalid},
        Refusal{"ShortTermSetAsLargeAsTheBuffer",
                sps([](auto& s) { s.shortSets = {{{{-1, true}, {-2, true}, {-3, true}, {-4, true}, {1, true}}}}; }),
                "SPS", Refusal::Invalid},
        Refusal{"FieldSequence", sps([](auto& s) { s.vui = hevctest::VUI{.fieldSeq = true}; }), "field-sequence",
                Refusal::Unsupported},
        Refusal{"DisplayWindowTooWide",
                sps([](auto& s) { s.vui = hevctest::VUI{.defaultWindow = true, .windowLeft = 960}; }), "VUI",
                Refusal::Invalid},
        Refusal{"ZeroTimeScale", sps([](auto& s) { s.vui = hevctest::VUI{.timing = true, .scale = 0}; }), "VUI",
                Refusal::Invalid},
        Refusal{"ChromaLocation", sps([](auto& s) { s.vui = hevctest::VUI{.chromaLoc = true, .chromaLocTop = 6}; }),
                "VUI", Refusal::Invalid},
        Refusal{"SpatialSegmentation",
                sps([](auto& s) { s.vui = hevctest::VUI{.restriction = true, .spatial = 4096}; }), "VUI",
                Refusal::Invalid},
        Refusal{"HRDCpbCount",
                sps([](auto& s) {
                  s.vui = hevctest::VUI{.timing = true, .hrd = hevctest::HRD{.cpbCountMinus1 = 32}};
                }),
                "VUI", Refusal::Invalid},
        Refusal{"FaultBeforeVUIIsNamedSPS",
                sps([](auto& s) {
                  s.ptl.level = 93;
                  s.vui = hevctest::VUI{.fieldSeq = true};
                }),
                "SPS", Refusal::Invalid},
        Refusal{"RangeExtension", sps([](auto& s) { s.extensionBits = 0x80; }), "SPS-extension", Refusal::Unsupported},
        Refusal{"Extension4Bits", sps([](auto& s) { s.extensionBits = 0x01; }), "SPS-extension",
                Refusal::Unsupported}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SPS, VUIWithHRDAndScalingListsParses) {
  hevctest::SPS s;
  s.scaling = s.scalingData = true;
  s.vui = hevctest::VUI{.aspect = true,
                        .aspectIdc = 255,
                        .videoSignal = true,
                        .colour = true,
                        .chromaLoc = true,
                        .defaultWindow = true,
                        .windowLeft = 8,
                        .timing = true,
                        .pocProportional = true,
                        .hrd = hevctest::HRD{.nal = true, .vcl = true, .subPicture = true, .cpbCountMinus1 = 2}};
  auto got = parseSPS(DV(), hevctest::writeSPS(s));
  ASSERT_TRUE(got.has_value()) << got.error().message();
  EXPECT_TRUE(got->scaling);
}

TEST(SPS, EveryCutIsATruncation) {
  hevctest::SPS s;
  s.shortSets = {{{{-1, true}}}};
  s.vui = hevctest::VUI{.timing = true, .hrd = hevctest::HRD{}, .restriction = true};
  const auto rbsp = hevctest::writeSPS(s);
  ASSERT_TRUE(parseSPS(DV(), rbsp).has_value());
  for (size_t cut = 0; cut < rbsp.size(); ++cut) {
    auto got = parseSPS(HDR(), std::span(rbsp).first(cut));
    ASSERT_FALSE(got.has_value()) << cut;
    EXPECT_TRUE(got.error().Is(HDR().incomplete)) << cut << ": " << got.error().message();
  }
}

TEST(PPS, KeepsItsFields) {
  hevctest::PPS p;
  p.id = 9;
  p.spsId = 3;
  p.dependent = p.output = p.cabac = p.chromaOffsets = p.weighted = p.lists = p.extension = true;
  p.extra = 2;
  p.l0Minus1 = 3;
  p.l1Minus1 = 1;
  p.initQP = -5;
  p.cuQpDelta = true;
  p.qpDepth = 2;
  p.cb = -3;
  p.cr = 4;
  p.merge = 2;
  p.deblockControl = p.deblockOverride = true;
  auto got = parsePPS(DV(), hevctest::writePPS(p));
  ASSERT_TRUE(got.has_value()) << got.error().message();
  EXPECT_EQ(got->id, 9u);
  EXPECT_EQ(got->sps, 3u);
  EXPECT_TRUE(got->dependent && got->output && got->cabac && got->chromaOffsets && got->weighted);
  EXPECT_TRUE(got->lists && got->extension && got->deblockOverride && got->loopFilter);
  EXPECT_FALSE(got->weightedB || got->tiles || got->entropySync || got->deblockDisabled);
  EXPECT_EQ(got->extra, 2u);
  EXPECT_EQ(got->refsL0, 4u);
  EXPECT_EQ(got->refsL1, 2u);
  EXPECT_EQ(got->initQP, -5);
  EXPECT_EQ(got->qpDepth, 2u);
  EXPECT_EQ(got->cbQP, -3);
  EXPECT_EQ(got->crQP, 4);
  EXPECT_EQ(got->merge, 2u);
  EXPECT_EQ(got->cols, 0u);
}

TEST(PPS, TilesKeepAReaderAtTheExplicitSizes) {
  hevctest::PPS p;
  p.tiles = true;
  p.colsMinus1 = 2;
  p.rowsMinus1 = 1;
  p.uniform = false;
  p.widthsMinus1 = {4, 9};
  p.heightsMinus1 = {6};
  const auto rbsp = hevctest::writePPS(p);
  auto got = parsePPS(HDR(), rbsp);
  ASSERT_TRUE(got.has_value()) << got.error().message();
  EXPECT_EQ(got->cols, 3u);
  EXPECT_EQ(got->rows, 2u);
  EXPECT_FALSE(got->uniform);
  bitReader tiles = got->tileDimensions;
  EXPECT_EQ(tiles.ue(), 4u);
  EXPECT_EQ(tiles.ue(), 9u);
  EXPECT_EQ(tiles.ue(), 6u);
}

template <class Change>
std::function<std::vector<uint8_t>()> pps(Change change) {
  return [change] {
    hevctest::PPS p;
    change(p);
    return hevctest::writePPS(p);
  };
}

class PPSRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(PPSRefusal, Refuses) {
  checkRefusal(GetParam(), [](const Flavour& f, const std::vector<uint8_t>& r) { return parsePPS(f, r); });
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PPSRefusal,
    ::testing::Values(Refusal{"OneTile", pps([](auto& p) { p.tiles = true; }), "PPS", Refusal::Invalid},
                      Refusal{"InitQP", pps([](auto& p) { p.initQP = 26; }), "PPS", Refusal::Invalid},
                      Refusal{"ChromaOffset", pps([](auto& p) { p.cb = -13; }), "PPS", Refusal::Invalid},
                      Refusal{"PPSId", pps([](auto& p) { p.id = 64; }), "PPS", Refusal::Invalid},
                      Refusal{"Merge", pps([](auto& p) { p.merge = 5; }), "PPS", Refusal::Invalid},
                      Refusal{"RangeExtension", pps([](auto& p) { p.extensionBits = 0x80; }), "PPS-extension",
                              Refusal::Unsupported},
                      Refusal{"Truncated", [] { return std::vector<uint8_t>{0xC0}; }, "PPS", Refusal::Truncated}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace parameter_sets_test
