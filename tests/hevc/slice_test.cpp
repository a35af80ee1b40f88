// The slice segment header, built with the header writer: sub-layer rules, tiles, long-term
// references, dependent segments, reference lists, weights, entry points and truncation.
#include <gtest/gtest.h>

#include "hevc/slice.h"
#include "hevc/support.h"
#include "hevc/writer.h"

namespace slice_test {

using namespace strev::hevc;
using hevctest::compat;
using hevctest::DV;
using hevctest::HDR;

// A parsed SPS and PPS pair, with the PPS bytes kept alive for its tile reader.
struct Sets {
  hevctest::SPS s;
  hevctest::PPS p;
  unsigned ppsTemporal = 0;
  std::vector<uint8_t> ppsBytes;
  sequence seq;
  pictureSet pic;

  void parse() {
    auto parsedSPS = parseSPS(DV(), hevctest::writeSPS(s));
    ASSERT_TRUE(parsedSPS.has_value()) << parsedSPS.error().message();
    seq = *parsedSPS;
    ppsBytes = hevctest::writePPS(p);
    auto parsedPPS = parsePPS(DV(), ppsBytes);
    ASSERT_TRUE(parsedPPS.has_value()) << parsedPPS.error().message();
    pic = *parsedPPS;
    pic.temporal = static_cast<uint8_t>(ppsTemporal);
  }

  strev::Result<sliceHeader> slice(const hevctest::Slice& slice, unsigned kind, unsigned temporal = 0,
                                   int64_t* headerBytes = nullptr, const Flavour& flavour = DV()) const {
    const auto rbsp = hevctest::writeSlice(slice, kind, p, s, headerBytes);
    return parseSlice(flavour, rbsp, kind, temporal, pic, seq);
  }
};

Sets parsed(const std::function<void(Sets&)>& change = {}) {
  Sets sets;
  if (change) change(sets);
  sets.parse();
  return sets;
}

// Two sub-layers with temporal nesting.
void twoSubLayers(Sets& sets) {
  sets.s.subLayersMinus1 = 1;
  sets.s.ordering = {false, {4}, {2}, {0}};
}

TEST(Slice, IDRHasNoReferences) {
  const Sets sets = parsed();
  hevctest::Slice idr;
  idr.noPrior = true;
  idr.data = {0xDE, 0xAD, 0xBE, 0xEF};
  int64_t headerBytes = 0;
  auto got = sets.slice(idr, 19, 0, &headerBytes);
  ASSERT_TRUE(got.has_value()) << got.error().message();
  EXPECT_TRUE(got->first);
  EXPECT_TRUE(got->noPrior);
  EXPECT_TRUE(got->output);
  EXPECT_EQ(got->lsb, 0u);
  EXPECT_EQ(got->shortSet.count, 0);
  EXPECT_EQ(got->longCount, 0);
  EXPECT_EQ(got->kind, 19);
  EXPECT_EQ(got->bytes, headerBytes);
  EXPECT_EQ(got->refCounts[0], 0);
}

TEST(Slice, IRAPMustBeIntra) {
  const Sets sets = parsed();
  hevctest::Slice cra;
  cra.type = 1;
  cra.own.refs = {{-1, true}};
  EXPECT_TRUE(hevctest::Invalid(sets.slice(cra, 21), "slice-header", DV()));
  cra.type = 2;
  EXPECT_TRUE(sets.slice(cra, 21).has_value());
}

TEST(Slice, SubLayerRules) {
  const Sets nested = parsed(twoSubLayers);
  hevctest::Slice trail;
  trail.type = 1;
  trail.own.refs = {{-1, true}};
  EXPECT_TRUE(hevctest::FailsWith(nested.slice(trail, 1, 1), "slice-temporal-nesting", {DV().invalidBitstream}));
  EXPECT_TRUE(nested.slice(trail, 3, 1).has_value());  // TSA_R
  EXPECT_TRUE(nested.slice(trail, 9, 1).has_value());  // RASL_R
  EXPECT_TRUE(hevctest::Invalid(nested.slice(trail, 2, 0), "slice-header", DV()));  // TSA_N at TemporalId 0
  EXPECT_TRUE(hevctest::FailsWith(nested.slice(trail, 1, 2), "slice-parameter-temporal-id", {DV().invalidBitstream}));

  const Sets free = parsed([](Sets& sets) {
    twoSubLayers(sets);
    sets.s.nesting = false;
  });
  EXPECT_TRUE(free.slice(trail, 5, 1).has_value());  // STSA_R
  EXPECT_TRUE(hevctest::Invalid(free.slice(trail, 4, 0), "slice-header", DV()));
  EXPECT_TRUE(hevctest::Invalid(free.slice(hevctest::Slice{}, 19, 1), "slice-header", DV()));  // IRAP above 0

  const Sets higherPPS = parsed([](Sets& sets) {
    twoSubLayers(sets);
    sets.s.nesting = false;
    sets.ppsTemporal = 1;
  });
  EXPECT_TRUE(hevctest::FailsWith(higherPPS.slice(trail, 1, 0), "slice-parameter-temporal-id", {DV().invalidBitstream}));
  EXPECT_TRUE(higherPPS.slice(trail, 1, 1).has_value());
}

TEST(Slice, NinePicturesForTheCurrentPictureNeedUnlimitedLevels) {
  auto sets = [](unsigned level0, unsigned level1) {
    return parsed([=](Sets& s) {
      s.s.width = 416;
      s.s.height = 240;
      s.s.subLayersMinus1 = 1;
      s.s.nesting = false;
      s.s.ptl.level = level1;
      s.s.ptl.sub = {{false, true, 1, compat(1), level0}};
      s.s.ordering = {false, {15}, {0}, {0}};
    });
  };
  hevctest::Slice p;
  p.type = 1;
  for (int i = 1; i <= 9; ++i) p.own.refs.push_back({-i, true});
  EXPECT_TRUE(hevctest::Invalid(sets(123, 123).slice(p, 1), "slice-header", DV()));
  EXPECT_TRUE(sets(255, 255).slice(p, 1).has_value());
  // Only the sub-layers from the slice's TemporalId up count.
  EXPECT_TRUE(sets(123, 255).slice(p, 1, 1).has_value());
  EXPECT_TRUE(hevctest::Invalid(sets(123, 255).slice(p, 1, 0), "slice-header", DV()));
}

TEST(Tiles, UniformColumns) {
  bitReader none;
  std::vector<uint64_t> widths;
  for (uint64_t x : {0, 7, 15, 22}) {
    const tileSpan span = tileDimension(none, true, 4, 30, x, 1920, 64, 256);
    widths.push_back(span.extent);
    EXPECT_EQ(span.start, x);
  }
  EXPECT_EQ(widths, (std::vector<uint64_t>{7, 8, 7, 8}));
  EXPECT_EQ(tileDimension(none, true, 4, 30, 29, 1920, 64, 256).largest, 512u);
}

Sets tiled(const std::function<void(hevctest::PPS&)>& change, uint64_t width = 640, uint64_t height = 128) {
  return parsed([&](Sets& sets) {
    sets.s.width = width;
    sets.s.height = height;
    sets.p.tiles = true;
    sets.p.colsMinus1 = 1;
    change(sets.p);
  });
}

hevctest::Slice segmentAt(uint64_t address) {
  hevctest::Slice slice;
  slice.first = address == 0;
  slice.address = address;
  return slice;
}

TEST(Tiles, SegmentAddressesBecomeTileScan) {
  const Sets sets = tiled([](hevctest::PPS&) {});
  auto at12 = sets.slice(segmentAt(12), 1);
  ASSERT_TRUE(at12.has_value()) << at12.error().message();
  EXPECT_EQ(at12->address, 7u);
  auto at7 = sets.slice(segmentAt(7), 1);
  ASSERT_TRUE(at7.has_value());
  EXPECT_EQ(at7->address, 12u);

  const Sets explicitSizes = tiled([](hevctest::PPS& p) {
    p.uniform = false;
    p.colsMinus1 = 2;
    p.rowsMinus1 = 1;
    p.widthsMinus1 = {3, 3};  // 4, 4 and the remaining 2 CTBs
    p.heightsMinus1 = {0};
  }, 640, 192);
  // The last column, 128 samples, is narrower than 256.
  EXPECT_TRUE(hevctest::Invalid(explicitSizes.slice(segmentAt(0), 1), "tile-geometry", DV()));
}

struct TileFault {
  const char* name;
  uint64_t width;
  uint64_t colsMinus1;
  std::vector<uint64_t> widthsMinus1;  // empty = uniform
  unsigned level;
};

void PrintTo(const TileFault& c, std::ostream* os) { *os << c.name; }

class TileGeometry : public ::testing::TestWithParam<TileFault> {};

TEST_P(TileGeometry, Refused) {
  const TileFault& c = GetParam();
  const Sets sets = parsed([&](Sets& s) {
    s.s.width = c.width;
    s.s.ptl.level = c.level;
    s.p.tiles = true;
    s.p.colsMinus1 = c.colsMinus1;
    s.p.uniform = c.widthsMinus1.empty();
    s.p.widthsMinus1 = c.widthsMinus1;
  });
  EXPECT_TRUE(hevctest::Invalid(sets.slice(segmentAt(0), 1), "tile-geometry", DV()));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TileGeometry,
    ::testing::Values(TileFault{"LastColumnEmpty", 640, 2, {4, 4}, 123},
                      TileFault{"ColumnOfThreeCTBs", 640, 1, {2}, 123},
                      TileFault{"ColumnBeyondThePicture", 640, 1, {10}, 123},
                      TileFault{"EightUniformColumnsIn1920", 1920, 7, {}, 153}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Tiles, ParameterChecksAgainstTheSPS) {
  // More columns than the level allows.
  const Sets level93 = parsed([](Sets& s) {
    s.s.width = 1280;
    s.s.height = 720;
    s.s.ptl.level = 93;
    s.p.tiles = true;
    s.p.colsMinus1 = 3;
  });
  EXPECT_TRUE(hevctest::Invalid(level93.slice(segmentAt(0), 1), "slice-header", DV()));
  // Tiles together with wavefronts.
  const Sets both = tiled([](hevctest::PPS& p) { p.entropySync = true; });
  EXPECT_TRUE(hevctest::Invalid(both.slice(segmentAt(0), 1), "slice-header", DV()));
  // More columns than CTBs.
  const Sets narrow = tiled([](hevctest::PPS& p) { p.colsMinus1 = 10; }, 640, 128);
  EXPECT_TRUE(hevctest::Invalid(narrow.slice(segmentAt(0), 1), "slice-header", DV()));
}

TEST(Tiles, EntryPointsAtMostOnePerTile) {
  const Sets sets = tiled([](hevctest::PPS&) {});
  hevctest::Slice slice = segmentAt(0);
  slice.entryPoints = {100};
  EXPECT_TRUE(sets.slice(slice, 1).has_value());
  slice.entryPoints = {100, 200};
  EXPECT_TRUE(hevctest::Invalid(sets.slice(slice, 1), "slice-header", DV()));
}

TEST(Wavefronts, SpatialSegmentationBoundsTheRowWork) {
  auto sets = [](uint64_t spatial) {
    return parsed([=](Sets& s) {
      s.p.entropySync = true;
      s.s.vui = hevctest::VUI{.restriction = true, .spatial = spatial};
    });
  };
  EXPECT_TRUE(sets(27).slice(segmentAt(0), 1).has_value());
  EXPECT_TRUE(hevctest::Invalid(sets(28).slice(segmentAt(0), 1), "slice-header", DV()));
  hevctest::Slice rows = segmentAt(0);
  rows.entryPoints = std::vector<uint64_t>(16, 3);  // heightCTB - 1
  EXPECT_TRUE(sets(0).slice(rows, 1).has_value());
  rows.entryPoints.push_back(3);
  EXPECT_TRUE(hevctest::Invalid(sets(0).slice(rows, 1), "slice-header", DV()));
}

TEST(Segments, AddressesAndDependentSegments) {
  const Sets sets = parsed([](Sets& s) { s.p.dependent = true; });
  // 510 CTBs: addresses are 9-bit codes, so 510 and 511 can be written but lie outside.
  for (uint64_t outside : {510u, 511u}) {
    EXPECT_TRUE(hevctest::Invalid(sets.slice(segmentAt(outside), 1), "slice-header", DV())) << outside;
  }
  EXPECT_TRUE(sets.slice(segmentAt(509), 1).has_value());
  hevctest::Slice zero;
  zero.first = false;
  zero.address = 0;
  EXPECT_TRUE(hevctest::Invalid(sets.slice(zero, 1), "slice-header", DV()));

  hevctest::Slice dependent;
  dependent.first = false;
  dependent.dependent = true;
  dependent.address = 300;
  dependent.data = {1, 2, 3};
  int64_t headerBytes = 0;
  auto got = sets.slice(dependent, 1, 0, &headerBytes);
  ASSERT_TRUE(got.has_value()) << got.error().message();
  EXPECT_TRUE(got->dependent);
  EXPECT_FALSE(got->first);
  EXPECT_TRUE(got->output);
  EXPECT_EQ(got->address, 300u);
  EXPECT_EQ(got->lsb, 0u);
  EXPECT_EQ(got->bytes, headerBytes);
}

TEST(References, PSliceNeedsAPictureForTheCurrentPicture) {
  const Sets sets = parsed();
  hevctest::Slice p;
  p.type = 1;
  p.own.refs = {{-1, false}, {-2, false}};
  EXPECT_TRUE(hevctest::Invalid(sets.slice(p, 1), "slice-header", DV()));
}

Sets bPictures(const std::function<void(Sets&)>& more = {}) {
  return parsed([&](Sets& s) {
    s.p.l0Minus1 = 1;
    s.p.l1Minus1 = 1;
    if (more) more(s);
  });
}

hevctest::Slice bSlice() {
  hevctest::Slice b;
  b.type = 0;
  b.lsb = 5;
  b.own.refs = {{-1, true}, {-2, true}, {1, true}};
  return b;
}

TEST(References, DefaultListsOfABSlice) {
  auto got = bPictures().slice(bSlice(), 1);
  ASSERT_TRUE(got.has_value()) << got.error().message();
  EXPECT_EQ(got->lsb, 5u);
  EXPECT_EQ(got->shortSet.count, 3);
  EXPECT_EQ(got->refCounts, (std::array<uint8_t, 2>{2, 2}));
  EXPECT_EQ(got->refLists[0][0], 0);
  EXPECT_EQ(got->refLists[0][1], 1);
  EXPECT_EQ(got->refLists[1][0], 2);
  EXPECT_EQ(got->refLists[1][1], 0);
  EXPECT_FALSE(got->collocatedKnown);
}

TEST(References, ListModificationAndCollocatedPicture) {
  const Sets sets = bPictures([](Sets& s) { s.p.lists = true; });
  hevctest::Slice b = bSlice();
  b.modification[0] = std::vector<uint64_t>{2, 2};
  b.override = true;
  b.l0Minus1 = 1;
  b.l1Minus1 = 2;
  b.modification[1] = std::vector<uint64_t>{1, 0, 2};
  b.temporalMVP = true;
  b.collocatedFromL0 = false;
  b.collocatedIndex = 2;
  auto got = sets.slice(b, 1);
  ASSERT_TRUE(got.has_value()) << got.error().message();
  EXPECT_EQ(got->refCounts, (std::array<uint8_t, 2>{2, 3}));
  EXPECT_EQ(got->refLists[0][0], 2);
  EXPECT_EQ(got->refLists[0][1], 2);
  // List 1 candidates are 2, 0, 1.
  EXPECT_EQ(got->refLists[1][0], 0);
  EXPECT_EQ(got->refLists[1][1], 2);
  EXPECT_EQ(got->refLists[1][2], 1);
  EXPECT_TRUE(got->temporalMVP);
  EXPECT_TRUE(got->collocatedKnown);
  EXPECT_EQ(got->collocated, 1);

  b.modification[0] = std::vector<uint64_t>{3, 0};  // beyond NumPicTotalCurr
  EXPECT_TRUE(hevctest::Invalid(sets.slice(b, 1), "slice-header", DV()));
}

TEST(References, ShortTermSetFromTheSPS) {
  const Sets sets = parsed([](Sets& s) { s.s.shortSets = {{{{-1, true}}}, {{{-2, true}, {-4, true}}}}; });
  hevctest::Slice p;
  p.type = 1;
  p.shortSPS = true;
  p.shortIndex = 1;
  auto got = sets.slice(p, 1);
  ASSERT_TRUE(got.has_value()) << got.error().message();
  EXPECT_TRUE(got->shortSPS);
  EXPECT_EQ(got->shortIndex, 1);
  ASSERT_EQ(got->shortSet.count, 2);
  EXPECT_EQ(got->shortSet.refs[1].delta, -4);

  // A set predicted from the SPS's second set in the slice header itself.
  hevctest::Slice predicted;
  predicted.type = 1;
  predicted.own.predicted = true;
  predicted.own.deltaIdxMinus1 = 0;  // the SPS's last set
  predicted.own.negativeRps = true;
  predicted.own.absDeltaRpsMinus1 = 1;  // -2
  predicted.own.flags = {{true, true}, {false, false}, {true, true}};
  auto own = sets.slice(predicted, 1);
  ASSERT_TRUE(own.has_value()) << own.error().message();
  ASSERT_EQ(own->shortSet.count, 2);
  EXPECT_EQ(own->shortSet.refs[0].delta, -2);
  EXPECT_EQ(own->shortSet.refs[1].delta, -4);

  const Sets noSets = parsed();
  EXPECT_TRUE(hevctest::Invalid(noSets.slice(p, 1), "slice-header", DV()));
}

Sets longTerm() {
  return parsed([](Sets& s) {
    s.s.longTerm = true;
    s.s.longRefs = {{40, false}, {77, true}, {99, true}};
    s.s.ordering = {false, {5}, {2}, {0}};
  });
}

TEST(References, LongTermEntries) {
  hevctest::Slice p;
  p.type = 1;
  p.own.refs = {{-1, true}};
  p.longFromSPS = 1;
  p.longs = {{.index = 1, .msb = true, .cycle = 3},
             {.lsb = 5, .used = true, .msb = true, .cycle = 2},
             {.lsb = 9, .used = false, .msb = true, .cycle = 4},
             {.lsb = 11, .used = true}};
  auto got = longTerm().slice(p, 1);
  ASSERT_TRUE(got.has_value()) << got.error().message();
  EXPECT_EQ(got->longFromSPS, 1);
  ASSERT_EQ(got->longCount, 4);
  EXPECT_EQ(got->longIndices[0], 1);
  EXPECT_EQ(got->longRefs[0].lsb, 77u);
  EXPECT_TRUE(got->longRefs[0].used);
  EXPECT_EQ(got->longRefs[0].cycle, 3u);
  // The running sum restarts at the first explicit entry.
  EXPECT_EQ(got->longRefs[1].cycle, 2u);
  EXPECT_EQ(got->longRefs[2].cycle, 6u);
  EXPECT_FALSE(got->longRefs[3].msb);
  EXPECT_EQ(got->longRefs[3].cycle, 0u);
  // List 0: the short-term picture, then the used long-term ones (candidates 1, 2, 4).
  EXPECT_EQ(got->refCounts[0], 1);
  EXPECT_EQ(got->refLists[0][0], 0);

  hevctest::Slice bigger = p;
  bigger.override = true;
  bigger.l0Minus1 = 3;
  auto list = longTerm().slice(bigger, 1);
  ASSERT_TRUE(list.has_value());
  EXPECT_EQ(list->refLists[0][1], 1);
  EXPECT_EQ(list->refLists[0][2], 2);
  EXPECT_EQ(list->refLists[0][3], 4);
}

TEST(References, LongTermEntriesMustFitTheBuffer) {
  hevctest::Slice p;
  p.type = 1;
  p.own.refs = {{-1, true}, {-2, true}};
  p.longs = {{.lsb = 5}, {.lsb = 6}, {.lsb = 7}, {.lsb = 8}};  // 2 + 4 >= 6
  EXPECT_TRUE(hevctest::Invalid(longTerm().slice(p, 1), "slice-header", DV()));
  p.longs.pop_back();
  EXPECT_TRUE(longTerm().slice(p, 1).has_value());
}

Sets weighted() {
  return parsed([](Sets& s) {
    s.p.weighted = true;
    s.p.weightedB = true;
  });
}

hevctest::Slice weightedSlice(int luma, int chroma) {
  hevctest::Slice p;
  p.type = 1;
  p.own.refs = {{-1, true}};
  p.override = true;
  p.l0Minus1 = 12;
  hevctest::Weights w;
  for (int i = 0; i < 13; ++i) {
    w.luma[0].push_back(i < luma);
    w.chroma[0].push_back(i < chroma);
  }
  p.weights = w;
  return p;
}

TEST(Weights, AtMostTwentyFourFlags) {
  EXPECT_TRUE(weighted().slice(weightedSlice(12, 6), 1).has_value());
  EXPECT_TRUE(hevctest::Invalid(weighted().slice(weightedSlice(13, 6), 1), "slice-header", DV()));

  // Both lists of a B slice count together.
  hevctest::Slice b = bSlice();
  hevctest::Weights w;
  w.luma[0] = {true, true};
  w.chroma[0] = {true, false};
  w.luma[1] = {false, true};
  w.chroma[1] = {true, true};
  b.weights = w;
  const Sets sets = parsed([](Sets& s) {
    s.p.weightedB = true;
    s.p.l0Minus1 = s.p.l1Minus1 = 1;
  });
  EXPECT_TRUE(sets.slice(b, 1).has_value());
  w.lumaDenom = 8;
  b.weights = w;
  EXPECT_TRUE(hevctest::Invalid(sets.slice(b, 1), "slice-header", DV()));
}

TEST(Quantiser, SliceQPAndChromaOffsets) {
  const Sets sets = parsed([](Sets& s) {
    s.p.chromaOffsets = true;
    s.p.cb = 10;
  });
  hevctest::Slice slice;
  slice.qpDelta = 25;
  EXPECT_TRUE(sets.slice(slice, 1).has_value());
  slice.qpDelta = 26;
  EXPECT_TRUE(hevctest::Invalid(sets.slice(slice, 1), "slice-header", DV()));
  slice.qpDelta = 0;
  slice.cbOffset = 3;
  EXPECT_TRUE(hevctest::Invalid(sets.slice(slice, 1), "slice-header", DV()));
  slice.cbOffset = 2;
  EXPECT_TRUE(sets.slice(slice, 1).has_value());
}

TEST(Parameters, PPSAgainstSPS) {
  EXPECT_TRUE(hevctest::Invalid(parsed([](Sets& s) { s.p.scaling = true; }).slice(segmentAt(0), 1), "slice-header", DV()));
  EXPECT_TRUE(hevctest::Invalid(parsed([](Sets& s) { s.p.merge = 4; s.s.diffCb = 1; s.s.diffTb = 2; s.s.ptl.level = 123; }).slice(segmentAt(0), 1),
                                "slice-header", DV()));
  EXPECT_TRUE(hevctest::Invalid(parsed([](Sets& s) { s.p.initQP = -27; }).slice(segmentAt(0), 1), "slice-header", DV()));
  const Sets tenBit = parsed([](Sets& s) {
    s.p.initQP = -38;
    s.s.ptl = {.idc = 2, .compatibility = compat(2)};
    s.s.lumaMinus8 = s.s.chromaMinus8 = 2;
  });
  hevctest::Slice slice;
  slice.qpDelta = 0;  // 26 - 38 = -12, the lowest a 10-bit picture allows
  EXPECT_TRUE(tenBit.slice(slice, 1).has_value());
  hevctest::Slice otherPPS;
  otherPPS.ppsId = 1;
  EXPECT_TRUE(hevctest::Invalid(parsed().slice(otherPPS, 1), "slice-header", DV()));
}

// A header that uses nearly everything: long-term pictures, lists, weights, deblocking,
// entry points and an extension.
struct Rich {
  Sets sets = parsed([](Sets& s) {
    s.s.longTerm = true;
    s.s.longRefs = {{40, true}, {77, true}};
    s.s.ordering = {false, {5}, {2}, {0}};
    s.p.dependent = s.p.output = s.p.cabac = s.p.chromaOffsets = s.p.weightedB = s.p.lists = true;
    s.p.extension = s.p.entropySync = true;
    s.p.extra = 2;
    s.p.deblockControl = s.p.deblockOverride = true;
  });
  hevctest::Slice slice = [] {
    hevctest::Slice b;
    b.type = 0;
    b.first = false;
    b.address = 31;
    b.lsb = 200;
    b.own.refs = {{-1, true}, {2, true}};
    b.longFromSPS = 1;
    b.longs = {{.index = 1, .msb = true, .cycle = 1}, {.lsb = 3, .used = true}};
    b.temporalMVP = true;
    b.collocatedFromL0 = true;
    b.modification[1] = std::vector<uint64_t>{3};
    hevctest::Weights w;
    w.luma[0] = {true};
    w.chroma[0] = {true};
    w.luma[1] = {false};
    w.chroma[1] = {true};
    b.weights = w;
    b.cbOffset = -2;
    b.deblockOverride = true;
    b.entryPoints = {1000, 20000, 5};
    b.offsetLenMinus1 = 15;
    b.extensionBytes = {0, 0, 0, 7};
    b.data = {0x11, 0x22, 0x33};
    return b;
  }();
};

TEST(Truncation, EveryCutOfAHeaderIsIncomplete) {
  const Rich rich;
  int64_t headerBytes = 0;
  const auto rbsp = hevctest::writeSlice(rich.slice, 1, rich.sets.p, rich.sets.s, &headerBytes);
  for (const Flavour* flavour : {&DV(), &HDR()}) {
    auto whole = parseSlice(*flavour, rbsp, 1, 0, rich.sets.pic, rich.sets.seq);
    ASSERT_TRUE(whole.has_value()) << whole.error().message();
    EXPECT_EQ(whole->bytes, headerBytes);
    EXPECT_EQ(whole->address, 31u);
    EXPECT_EQ(whole->longCount, 2);
    EXPECT_EQ(whole->refLists[1][0], 3);
    for (int64_t cut = 0; cut < headerBytes; ++cut) {
      auto got = parseSlice(*flavour, std::span(rbsp).first(static_cast<size_t>(cut)), 1, 0, rich.sets.pic,
                            rich.sets.seq);
      ASSERT_TRUE(hevctest::Truncated(got, "slice-header", *flavour)) << "cut " << cut;
    }
    auto exact = parseSlice(*flavour, std::span(rbsp).first(static_cast<size_t>(headerBytes)), 1, 0, rich.sets.pic,
                            rich.sets.seq);
    ASSERT_TRUE(exact.has_value());
    EXPECT_EQ(exact->bytes, headerBytes);
  }
}

TEST(Truncation, EntryPointsAndExtensionBeyondTheDataAreTruncation) {
  Rich rich;
  rich.slice.entryPoints = std::vector<uint64_t>(16, 1);
  rich.slice.offsetLenMinus1 = 31;
  rich.slice.data.clear();
  const auto rbsp = hevctest::writeSlice(rich.slice, 1, rich.sets.p, rich.sets.s);
  // 16 offsets of 32 bits fit the full header but not a prefix without them.
  auto cut = parseSlice(DV(), std::span(rbsp).first(rbsp.size() - 70), 1, 0, rich.sets.pic, rich.sets.seq);
  EXPECT_TRUE(hevctest::Truncated(cut, "slice-header", DV()));
  rich.slice.entryPoints = {1};
  rich.slice.extensionBytes = std::vector<uint8_t>(200, 1);
  const auto extended = hevctest::writeSlice(rich.slice, 1, rich.sets.p, rich.sets.s);
  auto shortened = parseSlice(DV(), std::span(extended).first(extended.size() - 150), 1, 0, rich.sets.pic, rich.sets.seq);
  EXPECT_TRUE(hevctest::Truncated(shortened, "slice-header", DV()));
}

}  // namespace slice_test
