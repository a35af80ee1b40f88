#include <gtest/gtest.h>

#include "mediaanalyzer/internal/matroska_scan.h"
#include "mediaanalyzer/internal/mp4_meta.h"
#include "mp4_writer.h"

namespace mp4_meta_test {

using namespace strev::mediaanalyzer;
using namespace strev::mediaanalyzer::testing;

TEST(MP4Ftyp, BrandsToProfileAndCodecID) {
  struct Case {
    const char* name;
    Bytes payload;
    std::vector<Field> want;
  };
  Bytes eightOnly;
  AppendText(eightOnly, "mp41");
  BE32(eightOnly, 0);
  Bytes partialBrand = PayloadOf(Ftyp("isom", {"isom"}));
  AppendText(partialBrand, "av");
  const Case cases[] = {
      {"isom with four brands", PayloadOf(Ftyp("isom", {"isom", "iso2", "avc1", "mp41"})),
       {{"Format profile", "Base Media"}, {"Codec ID", "isom (isom/iso2/avc1/mp41)"}}},
      {"unknown brand ending in a space keeps it", PayloadOf(Ftyp("M4V ", {"M4V ", "mp42"})),
       {{"Codec ID", "M4V  (M4V /mp42)"}}},
      {"iso1 has no profile", PayloadOf(Ftyp("iso1", {"iso1"})), {{"Codec ID", "iso1 (iso1)"}}},
      {"iso9", PayloadOf(Ftyp("iso9", {})), {{"Format profile", "Base Media"}}},
      {"eight bytes give the profile alone", eightOnly, {{"Format profile", "Base Media / Version 1"}}},
      {"an incomplete last brand is ignored", partialBrand,
       {{"Format profile", "Base Media"}, {"Codec ID", "isom (isom)"}}},
      {"under eight bytes", Bytes{'i', 's', 'o', 'm'}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseFtyp(c.payload), c.want) << c.name;
}

TEST(MP4Headers, MovieAndMediaHeaders) {
  const auto movie = ParseMvhdMeta(PayloadOf(Mvhd(600, 1500, 3000000000u, 3000000001u)));
  ASSERT_TRUE(movie.has_value());
  EXPECT_EQ(movie->timescale, 600u);
  EXPECT_DOUBLE_EQ(movie->seconds, 2.5);
  EXPECT_EQ(movie->creation, 3000000000u);
  EXPECT_EQ(movie->modification, 3000000001u);
  EXPECT_FALSE(ParseMvhdMeta(PayloadOf(Mvhd(0, 1500))).has_value()) << "zero timescale";
  Bytes v1{1, 0, 0, 0};
  BE64(v1, 1);
  BE64(v1, 2);
  BE32(v1, 1000);
  BE64(v1, 90000);
  const auto movie1 = ParseMvhdMeta(v1);
  ASSERT_TRUE(movie1.has_value());
  EXPECT_DOUBLE_EQ(movie1->seconds, 90.0);
  v1.pop_back();
  EXPECT_FALSE(ParseMvhdMeta(v1).has_value()) << "version 1 needs 32 bytes";

  const auto media = ParseMdhdMeta(PayloadOf(Mdhd(48000, 480000, 0x55C4)));
  ASSERT_TRUE(media.has_value());
  EXPECT_EQ(media->language, "und");
  EXPECT_EQ(media->durationTicks, 480000u);
  EXPECT_DOUBLE_EQ(media->seconds, 10.0);
  Bytes shortMedia = PayloadOf(Mdhd(48000, 1));
  shortMedia.resize(23);
  EXPECT_FALSE(ParseMdhdMeta(shortMedia).has_value());
}

TEST(MP4Headers, LanguageCodes) {
  const std::pair<uint16_t, const char*> cases[] = {
      {0x55C4, "und"}, {0x15C7, "eng"}, {0, ""}, {(27 << 10) | (1 << 5) | 1, ""}};
  for (const auto& [packed, want] : cases) EXPECT_EQ(DecodeMP4Language(packed), want) << packed;
}

TEST(MP4Headers, HandlerNames) {
  const auto payload = [](const Bytes& area) {
    Bytes body(24, 0);
    Append(body, area);
    return body;
  };
  Bytes counted{12};
  AppendText(counted, "VideoHandler");
  Bytes terminated;
  AppendText(terminated, "VideoHandler");
  terminated.push_back(0);
  AppendText(terminated, "junk");
  Bytes padded;
  AppendText(padded, "  SoundHandler \t");
  Bytes spaceFirst{' '};
  AppendText(spaceFirst, "Name");
  Bytes countTooLong{20};
  AppendText(countTooLong, "Short");
  const std::pair<Bytes, const char*> cases[] = {
      {counted, "VideoHandler"},   {terminated, "VideoHandler"}, {padded, "SoundHandler"},
      {spaceFirst, "Name"},        {countTooLong, "\x14Short"},  {Bytes{}, ""},
  };
  for (const auto& [area, want] : cases) EXPECT_EQ(ParseHdlrName(payload(area)), want);
}

Bytes Item(std::string_view type, uint32_t dataType, std::string_view value) {
  Bytes data;
  BE32(data, dataType);
  BE32(data, 0);
  AppendText(data, value);
  return Box(type, Box("data", data));
}

Bytes Udta(std::initializer_list<Bytes> items, const Bytes& more = {}) {
  Bytes ilst;
  for (const Bytes& item : items) Append(ilst, item);
  return Concat({FullBox("meta", 0, 0, Concat({Hdlr("mdir", ""), Box("ilst", ilst)})), more});
}

TEST(MP4UserData, MetadataItems) {
  const Bytes udta = Udta({Item("\xA9" "cmt", 1, "A comment"), Item("\xA9nam", 1, std::string("Film\0\0", 6)),
                           Item("\xA9too", 1, "Lavf59.27.100  "), Item("desc", 1, "About"),
                           Item("covr", 27, "xx")});
  const std::vector<Field> want{{"Title", "Film"}, {"Comment", "A comment"}};
  EXPECT_EQ(ParseMP4UserMetadata(udta), want) << "fixed order, trailing NULs removed";
  EXPECT_EQ(ParseMP4WritingApp(udta), "Lavf59.27.100  ") << "kept as stored";
  EXPECT_EQ(ParseMP4Description(udta), "About");
  const auto extra = ParseMP4UnknownUserMetadata(udta);
  ASSERT_EQ(extra.size(), 1u);
  EXPECT_EQ(extra[0].Key, "covr");
  EXPECT_EQ(extra[0].Val, "Unknown kind of value!");
  for (const uint32_t known : {13u, 14u, 0x01000000u | 13u}) {
    EXPECT_TRUE(ParseMP4UnknownUserMetadata(Udta({Item("covr", known, "jpg")})).empty()) << known;
  }
  EXPECT_TRUE(ParseMP4UserMetadata(Udta({Item("\xA9nam", 1, std::string("\0\0", 2))})).empty());
  EXPECT_EQ(ParseMP4WritingApp(Udta({Item("\xA9too", 1, "")})), "");
}

TEST(MP4UserData, TrackNames) {
  EXPECT_EQ(ParseMP4TrackName(Box("name", {' ', 'M', 'a', 'i', 'n', ' ', 0, 0})), "Main");
  EXPECT_EQ(ParseMP4TrackName(Box("free", {})), "");
}

Bytes Chpl(uint8_t count, std::initializer_list<std::pair<uint64_t, std::string_view>> chapters) {
  Bytes body(8, 0);
  body[0] = 1;
  body.push_back(count);
  for (const auto& [start, title] : chapters) {
    BE64(body, start);
    body.push_back(static_cast<uint8_t>(title.size()));
    AppendText(body, title);
  }
  return body;
}

TEST(MP4UserData, ChapterLists) {
  const Bytes three = Chpl(5, {{0, "Intro"}, {900000000, "Scene 2"}, {1800000000, ""}});
  const std::vector<MP4Chapter> want{{0, "Intro"}, {90000, "Scene 2"}, {180000, ""}};
  EXPECT_EQ(ParseMP4ChplPayload(three), want) << "a count beyond the chapters present";
  Bytes cut = three;
  cut.pop_back();
  cut.pop_back();
  EXPECT_EQ(ParseMP4ChplPayload(cut).size(), 2u) << "a chapter that does not fit ends the list";
  EXPECT_TRUE(ParseMP4ChplPayload(Bytes(8, 0)).empty());
  // Only the first chapter list counts, found past a 64-bit sized sibling.
  const Bytes udta = Concat({LargeBox("free", {}), Box("chpl", three), Box("chpl", Chpl(1, {{0, "Other"}}))});
  EXPECT_EQ(ParseMP4Chpl(udta), want);
}

TEST(MP4Times, UTCDates) {
  const std::pair<uint64_t, const char*> cases[] = {
      {2082844800, "1970-01-01 00:00:00 UTC"},
      {2082844799, ""},
      {0, ""},
      {2082844800ull + 1682944200, "2023-05-01 12:30:00 UTC"},
      {2082844800ull + 951782400, "2000-02-29 00:00:00 UTC"},
      {2082844800ull + 4107542399, "2100-02-28 23:59:59 UTC"},
      // 64-bit times far past any calendar a C library formats still give a date.
      {0xFFFFFFFFFFFFFFFFull, "584554051157-11-08 07:00:15 UTC"},
  };
  for (const auto& [t, want] : cases) EXPECT_EQ(FormatMP4UTCTime(t), want) << t;
}

TEST(MP4Times, ChapterTimes) {
  struct Case {
    int64_t ms;
    const char* text;
    const char* key;
  };
  const Case cases[] = {
      {1000, "00:00:01.000", "00_00_01_000"},
      {90000, "00:01:30.000", "00_01_30_000"},
      {3723004, "01:02:03.004", "01_02_03_004"},
      {-5, "00:00:00.000", "00_00_00_000"},
      {360000000 + 59999, "100:00:59.999", "100_00_59_999"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatMP4ChapterTimeText(c.ms), c.text);
    EXPECT_EQ(FormatMP4ChapterTimeKey(c.ms), c.key);
  }
  EXPECT_EQ(Fmt2(9), "09");
  EXPECT_EQ(Fmt2(10), "10");
  EXPECT_EQ(Fmt3(9), "009");
  EXPECT_EQ(Fmt3(99), "099");
  EXPECT_EQ(Fmt3(100), "100");
}

TEST(MP4Layout, HeaderDataAndFooter) {
  const Bytes ftyp = Ftyp("isom", {"isom"});
  const Bytes moov = Box("moov", Mvhd(1000, 1));
  const Bytes mdat = Box("mdat", Bytes(50, 0));
  const Bytes freeBox = Box("free", Bytes(3, 0));
  struct Case {
    const char* name;
    Bytes file;
    std::optional<MP4Layout> want;
  };
  const int64_t f = static_cast<int64_t>(ftyp.size()), m = static_cast<int64_t>(moov.size()),
                d = static_cast<int64_t>(mdat.size()), r = static_cast<int64_t>(freeBox.size());
  const Case cases[] = {
      {"streamable", Concat({ftyp, moov, mdat, freeBox}), MP4Layout{f + m, d, r, 1, true}},
      {"movie at the end", Concat({ftyp, mdat, moov}), MP4Layout{f, d, m, 1, false}},
      {"two media data boxes", Concat({ftyp, mdat, moov, mdat}), MP4Layout{f, 2 * d, m, 2, false}},
      {"no media data", Concat({ftyp, moov}), std::nullopt},
  };
  for (const Case& c : cases) {
    MatroskaMemorySource source(c.file);
    auto layout = MP4TopLevelSizes(source, static_cast<int64_t>(c.file.size()));
    ASSERT_TRUE(layout.has_value()) << c.name;
    ASSERT_EQ(layout->has_value(), c.want.has_value()) << c.name;
    if (!c.want) continue;
    const MP4Layout& got = **layout;
    EXPECT_EQ(got.header, c.want->header) << c.name;
    EXPECT_EQ(got.data, c.want->data) << c.name;
    EXPECT_EQ(got.footer, c.want->footer) << c.name;
    EXPECT_EQ(got.mdatCount, c.want->mdatCount) << c.name;
    EXPECT_EQ(got.moovFirst, c.want->moovFirst) << c.name;
  }
}

}  // namespace mp4_meta_test
