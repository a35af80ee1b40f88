#include <gtest/gtest.h>

#include "mediaanalyzer/bit_writer.h"
#include "mediaanalyzer/internal/eia608_xds.h"
#include "mediaanalyzer/internal/mpeg2_cc.h"

namespace strev::mediaanalyzer {
namespace mpeg2_cc_test {

using testing::Bytes;
using testing::Concat;

struct Triplet {
  uint8_t flags;  // marker bits, cc_valid, cc_type
  uint8_t first;
  uint8_t second;
};

// An A/53 user-data unit with its start code: "GA94", type 3, cc_count, em_data, triplets.
Bytes GA94(const std::vector<Triplet>& triplets) {
  Bytes out = {0, 0, 1, 0xB2, 'G', 'A', '9', '4', 0x03, static_cast<uint8_t>(0xC0 | triplets.size()), 0xFF};
  for (const Triplet& t : triplets) out.insert(out.end(), {t.flags, t.first, t.second});
  out.push_back(0xFF);
  return out;
}

// A DVD user-data unit without start code: "CC", 0x01, 0xF8, count, field-marked entries.
Bytes DVD(const std::vector<Triplet>& entries) {
  Bytes out = {'C', 'C', 0x01, 0xF8, static_cast<uint8_t>(entries.size())};
  for (const Triplet& t : entries) out.insert(out.end(), {t.flags, t.first, t.second});
  return out;
}

const Bytes kPicture = {0, 0, 1, 0x00, 0x00, 0x0F, 0xFF, 0xF8};

TEST(MPEG2CaptionsTest, FieldsOfA53UserData) {
  struct Row {
    const char* name;
    std::vector<Triplet> triplets;
    CCFieldFlags field1;
    CCFieldFlags field2;
  };
  const Row rows[] = {
      {"end of caption, field 1", {{0xFC, 0x94, 0x2F}}, {true, true, true}, {}},
      {"text, field 2", {{0xFD, 0xC1, 0xC2}}, {}, {true, false, false}},
      {"resume caption loading on channel 2", {{0xFC, 0x1C, 0x20}}, {true, true, false}, {}},
      {"filler", {{0xFC, 0x80, 0x80}, {0xFD, 0x80, 0x80}}, {}, {}},
      {"DTVCC only", {{0xFE, 0x41, 0x42}, {0xFF, 0x43, 0x44}}, {}, {}},
      {"not valid", {{0xF8, 0x94, 0x2F}}, {}, {}},
  };
  for (const Row& row : rows) {
    const Bytes unit = GA94(row.triplets);
    const CCFields fields = ParseGA94UserDataFields(std::span(unit).subspan(4));
    EXPECT_EQ(fields[0], row.field1) << row.name;
    EXPECT_EQ(fields[1], row.field2) << row.name;
    EXPECT_TRUE(HasMPEG2CaptionHeader(unit)) << row.name;
  }
  // A cut triplet is skipped.
  Bytes cut = GA94({{0xFC, 0x94, 0x2F}});
  cut.resize(cut.size() - 3);
  EXPECT_FALSE(ParseGA94UserDataFields(cut)[0].present);
}

TEST(MPEG2CaptionsTest, DVDUserData) {
  const Bytes both = DVD({{0xFF, 0x94, 0x2F}, {0xFE, 0xC1, 0xC2}, {0x00, 0x94, 0x2F}});
  const CCFields fields = ParseDVDUserDataFields(both);
  EXPECT_EQ(fields[0], (CCFieldFlags{true, true, true}));
  EXPECT_EQ(fields[1], (CCFieldFlags{true, false, false}));
  const DVDUserData picked = ParseDVDUserData(both);
  EXPECT_TRUE(picked.found);
  EXPECT_EQ(picked.field, 1) << "field 2 wins";
  EXPECT_EQ(ParseDVDUserData(DVD({{0xFF, 0x94, 0x2F}})).field, 0);
  EXPECT_FALSE(ParseDVDUserData(DVD({{0xFF, 0x80, 0x80}})).found);
  EXPECT_FALSE(ParseDVDUserData(DVD({})).found);
  // A/53 wins when it has a field; otherwise the DVD form is used.
  EXPECT_TRUE(ParseMPEG2UserDataFields(both)[1].present);
}

TEST(MPEG2CaptionsTest, ProgramStreamTracks) {
  PSStream s;
  // Frame 1 has text on field 1; frame 2, in a payload without PTS, has more; frame 3 shows it.
  ConsumeMPEG2Captions(&s, Concat({kPicture, GA94({{0xFC, 0xC1, 0xC2}})}), 9000, true);
  ConsumeMPEG2Captions(&s, Concat({kPicture, GA94({{0xFC, 0xC3, 0xC4}})}), 0, false);
  EXPECT_TRUE(s.ccFound);
  EXPECT_TRUE(s.ccOdd.found);
  EXPECT_EQ(s.ccOdd.firstFrame, 1);
  EXPECT_EQ(s.ccOdd.lastFrame, 2);
  EXPECT_EQ(s.ccOdd.firstPTS, 9000u);
  EXPECT_EQ(s.ccOdd.lastPTS, 9000u);
  ConsumeMPEG2Captions(&s, Concat({kPicture, GA94({{0xFC, 0x94, 0x2F}})}), 12000, true);
  EXPECT_EQ(s.ccOdd.firstType, "PopOn");
  EXPECT_EQ(s.ccOdd.firstFrame, 3) << "moved to the first pop-on display";
  EXPECT_EQ(s.ccOdd.firstDisplayPTS, 12000u);
  EXPECT_EQ(s.ccOdd.firstCommandPTS, 12000u);
  EXPECT_FALSE(s.ccEven.found);
  EXPECT_EQ(s.ccEven.firstFrame, -1);

  // A user-data start code split between payloads is found once.
  PSStream split;
  const Bytes unit = GA94({{0xFD, 0xC1, 0xC2}});
  ConsumeMPEG2Captions(&split, std::span(unit).first(2), 1, true);
  ConsumeMPEG2Captions(&split, std::span(unit).subspan(2), 2, true);
  EXPECT_TRUE(split.ccEven.found);
  EXPECT_EQ(split.ccEven.firstPTS, 2u);

  // Filler only: the header is seen, no field is.
  PSStream filler;
  ConsumeMPEG2Captions(&filler, GA94({{0xFC, 0x80, 0x80}}), 1, true);
  EXPECT_TRUE(filler.ccHeaderFound);
  EXPECT_FALSE(filler.ccFound);
}

// Feeds the pairs, returning the last successful decode.
XDSResult FeedAll(EIA608XDS& xds, const std::vector<std::pair<uint8_t, uint8_t>>& pairs) {
  XDSResult last;
  for (const auto& [a, b] : pairs) {
    XDSResult r = xds.Feed(a, b);
    if (r.ok) last = r;
  }
  return last;
}

std::vector<std::pair<uint8_t, uint8_t>> Characters(const std::string& text) {
  std::vector<std::pair<uint8_t, uint8_t>> out;
  for (size_t i = 0; i < text.size(); i += 2) {
    out.emplace_back(text[i], i + 1 < text.size() ? text[i + 1] : 0);
  }
  return out;
}

TEST(EIA608XDSTest, ProgrammeName) {
  EIA608XDS xds;
  auto pairs = Characters("Evening News");
  pairs.insert(pairs.begin(), {0x01, 0x03});
  pairs.emplace_back(0x0F, 0x1D);
  EXPECT_EQ(FeedAll(xds, pairs).programName, "Evening News");

  // Interrupted by captions, resumed with the continue code.
  EIA608XDS resumed;
  std::vector<std::pair<uint8_t, uint8_t>> interrupted = {{0x01, 0x03}, {'A', 'B'}, {0x94, 0x2F},
                                                          {0x02, 0x03}, {'C', 'D'}, {0x0F, 0x00}};
  EXPECT_EQ(FeedAll(resumed, interrupted).programName, "ABCD");

  // A continue code without a start leaves assembly off.
  EIA608XDS orphan;
  EXPECT_FALSE(FeedAll(orphan, {{0x02, 0x03}, {'A', 'B'}, {0x0F, 0x00}}).ok);

  // 30 informational bytes decode, 32 are too many.
  for (const auto& [length, ok] : {std::pair{30, true}, std::pair{32, false}}) {
    EIA608XDS sized;
    auto body = Characters(std::string(static_cast<size_t>(length), 'x'));
    body.insert(body.begin(), {0x01, 0x03});
    body.emplace_back(0x0F, 0x00);
    EXPECT_EQ(FeedAll(sized, body).ok, ok) << length;
  }
}

TEST(EIA608XDSTest, ContentAdvisory) {
  struct Row {
    uint8_t a;
    uint8_t b;
    const char* want;
  };
  const Row rows[] = {
      {0x08 | 0x20, 0x04 | 0x08 | 0x10, "TV-PG (DLS)"},
      {0x08, 0x02 | 0x20, "TV-Y7 (FV)"},
      {0x08, 0x06 | 0x20, "TV-MA (V)"},
      {0x08, 0x00, "None"},
      {0x06, 0x00, "C"},
      {0x12, 0x00, "PG"},
      {0x18, 0x04, "PG"},
      {0x18 | 0x20, 0x03, "13+"},
      {0x18, 0x08, "(Reserved)"},
      {0x07, 0x00, ""},
  };
  for (const Row& row : rows) {
    EIA608XDS xds;
    const XDSResult r = FeedAll(xds, {{0x01, 0x05}, {row.a | 0x40, row.b | 0x40}, {0x0F, 0x00}});
    EXPECT_EQ(r.contentAdvisory, row.want) << std::hex << int{row.a} << " " << int{row.b};
    EXPECT_EQ(r.ok, *row.want != '\0');
  }
}

}  // namespace mpeg2_cc_test
}  // namespace strev::mediaanalyzer
