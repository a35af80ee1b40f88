#include <gtest/gtest.h>

#include "base/error.h"
#include "mediaanalyzer/internal/matroska_scan.h"
#include "mediaanalyzer/internal/mp4.h"
#include "mp4_writer.h"

namespace mp4_boxes_test {

using namespace strev::mediaanalyzer;
using namespace strev::mediaanalyzer::testing;

// A source over bytes that fails every read reaching `failAt` or beyond, and counts what it serves.
class FaultySource : public MatroskaSource {
 public:
  FaultySource(const Bytes& bytes, int64_t failAt) : bytes_(bytes), failAt_(failAt) {}
  strev::Result<size_t> ReadAt(int64_t offset, std::span<uint8_t> out) override {
    if (offset + static_cast<int64_t>(out.size()) > failAt_) return strev::Errorf("disk read failed");
    MatroskaMemorySource inner(bytes_);
    auto got = inner.ReadAt(offset, out);
    if (got) served += *got;
    return got;
  }
  int64_t served = 0;

 private:
  const Bytes& bytes_;
  int64_t failAt_;
};

std::optional<MP4Info> Parse(const Bytes& file) {
  MatroskaMemorySource source(file);
  auto parsed = ParseMP4(source, static_cast<int64_t>(file.size()));
  EXPECT_TRUE(parsed.has_value()) << parsed.error().message();
  return parsed ? *parsed : std::nullopt;
}

Bytes SimpleMoov(uint32_t trackID = 1) {
  return Box("moov", Concat({Mvhd(1000, 5000), Trak(trackID, "vide", "avc1", 24000, 120, 1001)}));
}

TEST(MP4BoxHeader, RulesOnABuffer) {
  struct Case {
    const char* name;
    Bytes bytes;
    uint64_t size;
    uint64_t header;
  };
  Bytes large;
  BE32(large, 1);
  AppendText(large, "mdat");
  Bytes large15 = large;
  BE64(large15, 15);
  large15.resize(24, 0);
  Bytes large16 = large;
  BE64(large16, 16);
  large16.resize(24, 0);
  Bytes toEnd;
  BE32(toEnd, 0);
  AppendText(toEnd, "free");
  toEnd.resize(40, 0);
  Bytes tooLong = Box("free", Bytes(4, 0));
  tooLong.pop_back();
  const Case cases[] = {
      {"plain", Box("free", Bytes(4, 0)), 12, 8},
      {"large size 15 is invalid", large15, 0, 0},
      {"large size 16 is the smallest", large16, 16, 16},
      {"size 0 runs to the end", toEnd, 40, 8},
      {"longer than what remains", tooLong, 0, 0},
      {"size below 8", Bytes{0, 0, 0, 7, 'f', 'r', 'e', 'e'}, 0, 0},
  };
  for (const Case& c : cases) {
    const MP4BoxHeader header = ReadMP4BoxHeaderFrom(c.bytes, 0);
    EXPECT_EQ(header.size, c.size) << c.name;
    EXPECT_EQ(header.headerLength, c.header) << c.name;
  }
}

TEST(MP4BoxSearch, ChildSearchFollowsSizeMarkersThatTheSimpleSearchStopsAt) {
  Bytes toEnd;
  BE32(toEnd, 0);
  AppendText(toEnd, "wide");
  const Bytes withZero = Concat({Box("free", {}), LargeBox("skip", Bytes(3, 0)), Box("colr", {1, 2})});
  EXPECT_FALSE(FindMP4Box(withZero, "colr").has_value()) << "a 64-bit size stops the simple search";
  const auto child = FindMP4ChildBox(withZero, 0, "colr");
  ASSERT_TRUE(child.has_value());
  EXPECT_EQ(Bytes(child->begin(), child->end()), (Bytes{1, 2}));
  const Bytes zeroLast = Concat({Box("free", {}), toEnd, Bytes{9, 9}});
  const auto wide = FindMP4ChildBox(zeroLast, 0, "wide");
  ASSERT_TRUE(wide.has_value());
  EXPECT_EQ(wide->size(), 2u) << "size 0 runs to the end of the bytes";
  EXPECT_FALSE(FindMP4Box(zeroLast, "wide").has_value());
  EXPECT_FALSE(FindMP4ChildBox(zeroLast, -1, "wide").has_value());
}

TEST(MP4BoxSearch, SearchByNameSkipsImplausibleHits) {
  // "hvcC" appears first with a size field of 3 before it, then as a real box.
  Bytes bytes{0, 0, 0, 3};
  AppendText(bytes, "hvcC");
  Append(bytes, Box("hvcC", {7, 7, 7}));
  const auto found = FindMP4BoxByName(bytes, "hvcC");
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(Bytes(found->begin(), found->end()), (Bytes{7, 7, 7}));
  Bytes runsPast{0, 0, 0, 99};
  AppendText(runsPast, "mdcv");
  EXPECT_FALSE(FindMP4BoxByName(runsPast, "mdcv").has_value());
  Bytes atStart;
  AppendText(atStart, "clli");
  atStart.resize(12, 0);
  EXPECT_FALSE(FindMP4BoxByName(atStart, "clli").has_value()) << "no size field before the hit";
}

TEST(MP4StructuredFacts, SetKeepsOneFactPerNameAndIgnoresEmptyValues) {
  MP4StructuredFacts facts;
  facts.Set("BitRate", "1000");
  facts.Set("Duration", "5.005");
  facts.Set("BitRate", "2000");
  facts.Set("BitRate", "");
  facts.Set("", "x");
  EXPECT_EQ(facts.Get("BitRate"), "2000");
  ASSERT_EQ(facts.facts().values().size(), 2u);
  EXPECT_EQ(facts.facts().values()[0].name, "BitRate") << "replaced in place";
  EXPECT_EQ(facts.Get("Missing"), "");
}

TEST(MP4StructuredFacts, SeedsFromStructuredPlainEntries) {
  FieldEntry shown;
  shown.Name = "Format";
  shown.Value = "AVC";
  shown.Options.ShowStructured = true;
  FieldEntry keyed = shown;
  keyed.Name = "Codec ID";
  keyed.StructuredKey = "CodecID";
  keyed.Value = "avc1";
  FieldEntry textOnly = shown;
  textOnly.Name = "Format/Info";
  textOnly.Options.ShowStructured = false;
  FieldEntry empty = shown;
  empty.Name = "Width";
  empty.Value = "";
  FieldEntry node = shown;
  node.Name = "extra";
  node.Node = StructuredNode::String("x");
  const MP4StructuredFacts facts({shown, keyed, textOnly, empty, node});
  EXPECT_EQ(facts.Get("Format"), "AVC");
  EXPECT_EQ(facts.Get("CodecID"), "avc1");
  EXPECT_EQ(facts.facts().values().size(), 2u);
  EXPECT_EQ(facts.facts().Projection("Format"), "") << "seeded facts have no projected value";
}

TEST(MP4Walker, TopLevelBoxRules) {
  const Bytes ftyp = Ftyp("isom", {"isom", "iso2", "avc1", "mp41"});
  Bytes zeroSizedMdat;
  BE32(zeroSizedMdat, 0);
  AppendText(zeroSizedMdat, "mdat");
  zeroSizedMdat.resize(64, 0);
  Bytes cutMoov = SimpleMoov();
  cutMoov.resize(cutMoov.size() - 1);
  struct Case {
    const char* name;
    Bytes file;
    bool ok;
  };
  const Case cases[] = {
      {"moov after a 64-bit mdat", Concat({ftyp, LargeBox("mdat", Bytes(100, 0)), SimpleMoov()}), true},
      {"moov first", Concat({ftyp, SimpleMoov(), Box("mdat", Bytes(10, 0))}), true},
      {"size 0 mdat runs to the end, hiding what follows", Concat({ftyp, zeroSizedMdat, SimpleMoov()}), false},
      {"moov longer than the file ends the walk", Concat({ftyp, Box("free", {}), cutMoov}), false},
      {"no moov", Concat({ftyp, Box("mdat", {})}), false},
  };
  for (const Case& c : cases) {
    const auto info = Parse(c.file);
    EXPECT_EQ(info.has_value(), c.ok) << c.name;
    if (info) {
      ASSERT_EQ(info->Tracks.size(), 1u) << c.name;
      EXPECT_EQ(info->General.size(), 2u) << c.name;
    }
  }
}

TEST(MP4Walker, MovieBoxOfSixteenMebibytesIsTheLimit) {
  const Bytes moov = SimpleMoov();
  for (const size_t extra : {size_t{0}, size_t{1}}) {
    const size_t padding = 16 * 1024 * 1024 - (moov.size() - 8) - 8 + extra;
    Bytes body = PayloadOf(moov);
    Append(body, Box("free", Bytes(padding, 0)));
    const Bytes file = Concat({Ftyp("isom", {"isom"}), Box("moov", body), SimpleMoov(7)});
    const auto info = Parse(file);
    if (extra == 0) {
      ASSERT_TRUE(info.has_value());
      EXPECT_EQ(info->Tracks.at(0).ID, 1u);
    } else {
      EXPECT_FALSE(info.has_value()) << "one byte over the limit gives up even before a usable later box";
    }
  }
}

TEST(MP4Walker, FileTypeBoxesBeforeTheMovieOnly) {
  const Bytes file = Concat({Ftyp("mp42", {"mp42"}), Ftyp("qt  ", {"qt  "}), SimpleMoov(), Ftyp("isom", {"isom"})});
  const auto info = Parse(file);
  ASSERT_TRUE(info.has_value());
  const std::vector<Field> want{{"Format profile", "Base Media / Version 2"},
                                {"Codec ID", "mp42 (mp42)"},
                                {"Format profile", "QuickTime"},
                                {"Codec ID", "qt   (qt  )"}};
  EXPECT_EQ(info->General, want);
}

TEST(MP4Walker, UselessMovieBoxIsPassedOver) {
  const Bytes empty = Box("moov", Mvhd(1000, 0));
  const auto info = Parse(Concat({empty, SimpleMoov(3)}));
  ASSERT_TRUE(info.has_value());
  ASSERT_EQ(info->Tracks.size(), 1u);
  EXPECT_EQ(info->Tracks[0].ID, 3u);
}

TEST(MP4Walker, HugeFileTypeBoxIsNotReadIntoMemory) {
  // The file-type box claims 40 MiB; it is skipped without reading it and the movie box still counts.
  const size_t claimed = 40 * 1024 * 1024;
  Bytes file;
  BE32(file, claimed);
  AppendText(file, "ftyp");
  AppendText(file, "isom");
  file.resize(claimed, 0);
  Append(file, SimpleMoov());
  FaultySource source(file, static_cast<int64_t>(file.size()) + 1);
  auto info = ParseMP4(source, static_cast<int64_t>(file.size()));
  ASSERT_TRUE(info.has_value());
  ASSERT_TRUE(info->has_value());
  EXPECT_TRUE((*info)->General.empty());
  EXPECT_LT(source.served, 64 * 1024);
}

TEST(MP4Walker, ReadErrorsEndTheWalkWithTheError) {
  const Bytes ftyp = Ftyp("isom", {"isom"});
  const Bytes file = Concat({ftyp, Box("mdat", Bytes(100, 0)), SimpleMoov()});
  struct Case {
    const char* name;
    int64_t failAt;
  };
  const int64_t moovAt = static_cast<int64_t>(file.size() - SimpleMoov().size());
  const Case cases[] = {
      {"in the file-type box", 18},
      {"at a top-level header", moovAt + 4},
      {"in the movie box", static_cast<int64_t>(file.size()) - 10},
  };
  for (const Case& c : cases) {
    FaultySource source(file, c.failAt);
    auto info = ParseMP4(source, static_cast<int64_t>(file.size()));
    ASSERT_FALSE(info.has_value()) << c.name;
    EXPECT_NE(info.error().message().find("disk read failed"), std::string::npos) << c.name;
  }
  // The same bytes ending early are the end of the file, not a failure.
  Bytes cut = file;
  cut.resize(static_cast<size_t>(moovAt) + 20);
  MatroskaMemorySource cutSource(cut);
  auto shortFile = ParseMP4(cutSource, static_cast<int64_t>(file.size()));
  ASSERT_TRUE(shortFile.has_value());
  EXPECT_FALSE(shortFile->has_value());
}

TEST(MP4Walker, TracksAndChapterReferences) {
  Bytes chap;
  BE32(chap, 0);
  BE32(chap, 2);
  const Bytes tref = Box("tref", Box("chap", chap));
  const Bytes moov = Box("moov", Concat({Mvhd(1000, 5000), Trak(1, "vide", "avc1", 24000, 120, 1001, tref),
                                         Trak(2, "text", "text", 1000, 2, 1000), Trak(3, "hint", "rtp ", 1000, 1, 1),
                                         Trak(4, "soun", "mp4a", 48000, 10, 1024)}));
  const auto info = Parse(Concat({Ftyp("isom", {"isom"}), moov}));
  ASSERT_TRUE(info.has_value());
  ASSERT_EQ(info->Tracks.size(), 3u) << "the hint track is dropped";
  EXPECT_EQ(info->Tracks[0].Kind, "Video");
  EXPECT_EQ(info->Tracks[0].Format, "AVC");
  EXPECT_EQ(info->Tracks[0].chapterTrackRefs, std::vector<uint32_t>{2});
  EXPECT_EQ(info->Tracks[1].Kind, "Menu");
  EXPECT_EQ(info->Tracks[1].menuForTrackID, 1u);
  EXPECT_EQ(info->Tracks[1].Format, "Timed Text");
  EXPECT_EQ(info->Tracks[2].Kind, "Audio");
  EXPECT_EQ(info->Tracks[2].LanguageCode, "und");
  EXPECT_EQ(info->Tracks[2].Timescale, 48000u);
  EXPECT_EQ(info->Tracks[2].SampleCount, 10u);
  EXPECT_EQ(info->Tracks[2].movieTimescale, 1000u);
  EXPECT_TRUE(info->Tracks[2].Default);
  EXPECT_EQ(info->MovieTimescale, 1000u);
  EXPECT_DOUBLE_EQ(info->Container.DurationSeconds, 5.0);
}

TEST(MP4Walker, TrackWithoutHeaderAndMovieHeaderAfterTracks) {
  // No track header: ID 0, no movie timescale; the movie header after the tracks leaves them without edits.
  const Bytes mdia = Box("mdia", Concat({Mdhd(1000, 1000), Hdlr("soun", "")}));
  const Bytes edts = Elst({{1000, 0, 65536}});
  const Bytes withEdits = Box("trak", Concat({Tkhd(5, 1000), edts, mdia}));
  const Bytes moov = Box("moov", Concat({Box("trak", mdia), withEdits, Mvhd(1000, 1000)}));
  const auto info = Parse(moov);
  ASSERT_TRUE(info.has_value());
  ASSERT_EQ(info->Tracks.size(), 2u);
  EXPECT_EQ(info->Tracks[0].ID, 0u);
  EXPECT_EQ(info->Tracks[0].movieTimescale, 0u);
  EXPECT_FALSE(info->Tracks[0].Default);
  EXPECT_EQ(info->Tracks[0].Format, "Audio") << "no sample description: the kind names the format";
  EXPECT_EQ(info->Tracks[1].ID, 5u);
  EXPECT_TRUE(info->Tracks[1].editList.empty());
  EXPECT_EQ(info->Tracks[1].EditDuration, 0);
}

TEST(MP4Walker, TrackHeaderVersions) {
  struct Case {
    const char* name;
    Bytes payload;
    bool ok;
    uint64_t duration;
  };
  Bytes v1{1, 0, 0, 1};
  BE64(v1, 10);
  BE64(v1, 11);
  BE32(v1, 9);
  BE32(v1, 0);
  BE64(v1, ~uint64_t{0});
  v1.resize(46, 0);
  BE16(v1, 3);
  Bytes v0unknown = PayloadOf(Tkhd(1, 0xFFFFFFFFu));
  Bytes shortV1 = v1;
  shortV1.resize(40);
  Bytes v2 = v1;
  v2[0] = 2;
  const Case cases[] = {
      {"version 1, unknown duration", v1, true, 0},
      {"version 0, unknown duration", v0unknown, true, 0},
      {"version 1 too short", shortV1, false, 0},
      {"version 2", v2, false, 0},
      {"under 20 bytes", Bytes(19, 0), false, 0},
  };
  for (const Case& c : cases) {
    const auto header = ParseTkhd(c.payload);
    ASSERT_EQ(header.has_value(), c.ok) << c.name;
    if (header) {
      EXPECT_EQ(header->duration, c.duration) << c.name;
    }
  }
  const auto header = ParseTkhd(v1);
  EXPECT_EQ(header->id, 9u);
  EXPECT_EQ(header->creation, 10u);
  EXPECT_EQ(header->alternateGroup, 3);
  EXPECT_TRUE(header->enabled);
}

TEST(MP4Walker, ChapterReferencesSkipZeroAndLastReferrerWins) {
  Bytes ids;
  BE32(ids, 0);
  BE32(ids, 9);
  BE32(ids, 4);
  EXPECT_EQ(ParseMP4ChapterTrackRefs(Box("chap", ids)), (std::vector<uint32_t>{9, 4}));
  EXPECT_TRUE(ParseMP4ChapterTrackRefs(Box("chap", {0, 1})).empty());
  std::vector<MP4Track> tracks(3);
  tracks[0].ID = 1;
  tracks[0].chapterTrackRefs = {3};
  tracks[1].ID = 2;
  tracks[1].chapterTrackRefs = {3};
  tracks[2].ID = 3;
  tracks[2].Kind = "Text";
  MarkMP4ChapterTracks(tracks);
  EXPECT_EQ(tracks[2].Kind, "Menu");
  EXPECT_EQ(tracks[2].menuForTrackID, 2u);
}

}  // namespace mp4_boxes_test
