#include <gtest/gtest.h>

#include "mediaanalyzer/ebml_writer.h"
#include "mediaanalyzer/internal/matroska_parse.h"
#include "mediaanalyzer/internal/matroska_segment.h"
#include "mediaanalyzer/internal/matroska_stats.h"
#include "mediaanalyzer/test_support.h"

namespace strev::mediaanalyzer {
namespace matroska_segment_test {

using namespace testing;

EbmlData Header(uint64_t docTypeVersion) {
  return EbmlMaster(0x1A45DFA3, {EbmlStr(0x4282, "matroska"), EbmlUint(0x4287, docTypeVersion)});
}

EbmlData Info(double durationMs) {
  return EbmlMaster(0x1549A966, {EbmlUint(0x2AD7B1, 1000000), EbmlFloat8(0x4489, durationMs)});
}

EbmlData AudioTracks() {
  return EbmlMaster(0x1654AE6B, {EbmlMaster(0xAE, {EbmlUint(0xD7, 1), EbmlUint(0x73C5, 7), EbmlUint(0x83, 2),
                                                   EbmlStr(0x86, "A_AC3")})});
}

EbmlData Seek(uint64_t id, uint64_t position) {
  return EbmlMaster(0x4DBB, {EbmlUint(0x53AB, id), EbmlUint(0x53AC, position, 8)});
}

EbmlData AttachedFile(std::string_view name, const EbmlData& data, uint64_t uid = 0) {
  EbmlData file = EbmlCat({EbmlStr(0x466E, name), EbmlEl(0x465C, data)});
  if (uid != 0) file = EbmlCat({file, EbmlUint(0x46AE, uid)});
  return EbmlEl(0x61A7, file);
}

std::optional<MatroskaParseResult> Parse(const EbmlData& head) {
  EmbeddedAssetBudget budget;
  return ParseMatroskaWithBudget(head, budget);
}

TEST(MatroskaSegment, HeaderAndSegmentBounds) {
  const EbmlData segment = EbmlCat({Info(10000)});
  {
    const auto r = Parse(EbmlCat({Header(4), EbmlEl(0x18538067, segment)}));
    ASSERT_TRUE(r);
    ASSERT_FALSE(r->general.empty());
    EXPECT_EQ(r->general[0], (Field{"Format version", "Version 4"}));
    EXPECT_EQ(r->segmentSize, static_cast<int64_t>(segment.size()));
    EXPECT_DOUBLE_EQ(r->durationSeconds, 10);
    EXPECT_EQ(r->timecodeScale, 1000000u);
  }
  {
    const EbmlData file = EbmlCat({Header(0), EbmlUnknown(0x18538067, segment)});
    const auto r = Parse(file);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->general.empty() || r->general[0].Name != "Format version");  // version 0: no field
    EXPECT_EQ(r->segmentSize, 0);  // the reserved size
    EXPECT_EQ(r->segmentOffset, static_cast<int64_t>(file.size() - segment.size()));
  }
}

TEST(MatroskaSegment, NeedsADurationOrAStream) {
  const EbmlData noDuration = EbmlMaster(0x1549A966, {EbmlUint(0x2AD7B1, 1000000)});
  EXPECT_FALSE(Parse(EbmlCat({Header(4), EbmlMaster(0x18538067, {noDuration})})));
  const auto r = Parse(EbmlCat({Header(4), EbmlMaster(0x18538067, {noDuration, AudioTracks()})}));
  ASSERT_TRUE(r);
  ASSERT_EQ(r->streams.size(), 1u);
  EXPECT_EQ(MatroskaStreamScalar("Format", r->streams[0]), "AC-3");
  EXPECT_EQ(r->timecodeScale, 0u);
}

TEST(MatroskaSegment, CRCInsideAClusterMarksErrorDetection) {
  const EbmlData cluster = EbmlMaster(0x1F43B675, {EbmlEl(0xBF, {1, 2, 3, 4}), EbmlUint(0xE7, 0)});
  const auto r = Parse(EbmlCat({Header(4), EbmlMaster(0x18538067, {Info(1000), cluster})}));
  ASSERT_TRUE(r);
  ASSERT_FALSE(r->general.empty());
  EXPECT_EQ(r->general.back(), (Field{"ErrorDetectionType", "Per level 1"}));
  const auto plain = Parse(EbmlCat({Header(4), EbmlMaster(0x18538067, {Info(1000)})}));
  for (const Field& f : plain->general) EXPECT_NE(f.Name, "ErrorDetectionType");
}

TEST(MatroskaSegment, CutOffAttachmentsAreLeftToTheFileScan) {
  const EbmlData png = [] {
    EbmlData d = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R', 0, 0, 0, 2, 0, 0, 0, 3,
                  8, 2, 0, 0, 0, 0, 0, 0, 0};
    d.resize(100, 0);
    return d;
  }();
  const EbmlData attachments = EbmlMaster(0x1941A469, {AttachedFile("cover.png", png)});
  const EbmlData whole = EbmlCat({Header(4), EbmlMaster(0x18538067, {Info(1000), AudioTracks(), attachments})});
  auto r = Parse(whole);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->attachments.size(), 1u);
  EXPECT_EQ(r->attachmentNames, (std::vector<std::string>{"cover.png"}));
  EXPECT_EQ(r->attachments[0].mime, "image/png");  // sniffed
  EXPECT_TRUE(r->attachments[0].complete);

  // Cut inside the attachment: nothing read from the head, while a cut-off Tracks still is.
  const EbmlData cut(whole.begin(), whole.end() - 20);
  r = Parse(cut);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->attachments.empty());
  const EbmlData tracksCut = EbmlCat({Header(4), EbmlMaster(0x18538067, {Info(1000), AudioTracks()})});
  r = Parse(EbmlData(tracksCut.begin(), tracksCut.end() - 1));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->streams.size(), 1u);

  // The same file read through the scan at the Attachments offset.
  MatroskaMemorySource source(whole);
  EmbeddedAssetBudget budget;
  const int64_t at = static_cast<int64_t>(whole.size() - attachments.size());
  const auto scanned = ScanMatroskaAttachmentsFromFile(source, at, static_cast<int64_t>(whole.size()), budget);
  ASSERT_EQ(scanned.size(), 1u);
  EXPECT_EQ(scanned[0].name, "cover.png");
  EXPECT_EQ(scanned[0].data, png);
  EXPECT_TRUE(scanned[0].complete);
  EXPECT_TRUE(ScanMatroskaAttachmentsFromFile(source, at + 1, static_cast<int64_t>(whole.size()), budget).empty());
}

TEST(MatroskaSegment, SeekPositions) {
  std::vector<EbmlData> seeks;
  for (uint64_t i = 0; i < 20; ++i) seeks.push_back(Seek(0x1941A469, 1000 + i));
  seeks.push_back(Seek(0x1941A469, 1000));  // a repeat
  seeks.push_back(Seek(0x1654AE6B, 77));
  EbmlData seekHead;
  for (const EbmlData& s : seeks) seekHead = EbmlCat({seekHead, s});
  const EbmlData file =
      EbmlCat({Header(4), EbmlMaster(0x18538067, {EbmlEl(0x114D9B74, seekHead), EbmlMaster(0x114D9B74, {Seek(0x1254C367, 5)}),
                                                  Info(1000)})});
  const auto r = Parse(file);
  ASSERT_TRUE(r);
  const auto attachments = FindMatroskaSeekPositions(file, r->segmentOffset, 0x1941A469);
  ASSERT_EQ(attachments.size(), 16u);
  EXPECT_EQ(attachments.front(), 1000u);
  EXPECT_EQ(attachments.back(), 1015u);
  EXPECT_EQ(FindMatroskaSeekPosition(file, r->segmentOffset, 0x1654AE6B), 77u);
  EXPECT_EQ(FindMatroskaSeekPosition(file, r->segmentOffset, 0x1254C367), 5u);  // a second SeekHead
  EXPECT_EQ(FindMatroskaSeekPosition(file, r->segmentOffset, 0x1043A770), std::nullopt);
  EXPECT_EQ(FindMatroskaSeekPosition(file, 0, 0x1654AE6B), std::nullopt);
  EXPECT_FALSE(ParseMatroskaSeekEntry(EbmlUint(0x53AB, 0x1654AE6B)));  // no position
}

TEST(MatroskaParse, SpeedAndTargets) {
  EXPECT_EQ(MatroskaParseSpeed(1.7, true), 1);
  EXPECT_EQ(MatroskaParseSpeed(1.7, false), 0.5);
  EXPECT_EQ(MatroskaParseSpeed(-3, true), 0);
  EXPECT_EQ(MatroskaAACProbeTargetFrames(0.25), 8);
  EXPECT_EQ(MatroskaAACProbeTargetFrames(0.4), 32);
  EXPECT_EQ(MatroskaAACProbeTargetFrames(0.5), 128);
}

TEST(MatroskaParse, TracksAtTheirSeekPosition) {
  // A head of 4 MiB without Tracks whose SeekHead points at a Tracks element after it.
  const EbmlData tracks = AudioTracks();
  const uint64_t filler = kMatroskaHeadBytes;
  const EbmlData voidElement = EbmlEl(0xEC, EbmlData(filler, 0));
  EbmlData body = EbmlCat({EbmlMaster(0x114D9B74, {Seek(0x1654AE6B, 0)}), Info(1000), voidElement});
  // Fix the seek position now that the Tracks offset is known.
  const uint64_t tracksAt = body.size();
  body = EbmlCat({EbmlMaster(0x114D9B74, {Seek(0x1654AE6B, tracksAt)}), Info(1000), voidElement});
  ASSERT_EQ(body.size(), tracksAt);
  const EbmlData file = EbmlCat({Header(4), EbmlEl(0x18538067, EbmlCat({body, tracks}))});
  MatroskaMemorySource source(file);
  const auto r = ParseMatroskaForAnalysis(source, static_cast<int64_t>(file.size()), 0.5, false);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->streams.size(), 1u);
  EXPECT_EQ(MatroskaStreamScalar("Format", r->streams[0]), "AC-3");

  // The same layout pointing beyond the file: no streams, the duration alone carries the parse.
  const EbmlData beyond = EbmlCat(
      {Header(4), EbmlEl(0x18538067, EbmlCat({EbmlMaster(0x114D9B74, {Seek(0x1654AE6B, 1u << 30)}), Info(1000),
                                              voidElement}))});
  MatroskaMemorySource beyondSource(beyond);
  const auto b = ParseMatroskaForAnalysis(beyondSource, static_cast<int64_t>(beyond.size()), 0.5, false);
  ASSERT_TRUE(b);
  EXPECT_TRUE(b->streams.empty());
  EXPECT_FALSE(ParseMatroskaForAnalysis(beyondSource, 0, 0.5, false));
}

std::string FieldOf(const Stream& s, std::string_view name) {
  for (const Field& f : s.Fields) {
    if (f.Name == name) return f.Value;
  }
  return "";
}

// The HEVC track's own record names every video stream without an HDR format.
TEST(MatroskaParse, DolbyVisionFromTheHEVCTrackReachesEveryVideo) {
  const EbmlData record = {0x01, 0x00, 0x10, 0x35, 0x10, 0x00};
  const EbmlData mapping = EbmlMaster(0x41E4, {EbmlStr(0x41E7, "dvvC"), EbmlEl(0x41ED, record)});
  auto file = [&](bool withMapping) {
    EbmlData hevc = EbmlCat({EbmlUint(0xD7, 1), EbmlUint(0x73C5, 1), EbmlUint(0x83, 1), EbmlStr(0x86, "V_MPEGH/ISO/HEVC"),
                             EbmlEl(0x63A2, EbmlData(23, 0))});
    if (withMapping) hevc = EbmlCat({hevc, mapping});
    const EbmlData vp9 = EbmlCat({EbmlUint(0xD7, 2), EbmlUint(0x73C5, 2), EbmlUint(0x83, 1), EbmlStr(0x86, "V_VP9")});
    return EbmlCat({Header(4), EbmlMaster(0x18538067, {Info(1000), EbmlMaster(0x1654AE6B, {EbmlEl(0xAE, hevc),
                                                                                           EbmlEl(0xAE, vp9)})})});
  };
  const EbmlData with = file(true);
  MatroskaMemorySource source(with);
  const auto r = ParseMatroskaForAnalysis(source, static_cast<int64_t>(with.size()), 0.5, false);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->streams.size(), 2u);
  const std::string want =
      "Dolby Vision, Version 1.0, Profile 8.1, dvhe.08.06, BL+RPU, no metadata compression, HDR10 compatible";
  EXPECT_EQ(FieldOf(r->streams[0], "HDR format"), want);
  EXPECT_EQ(FieldOf(r->streams[1], "HDR format"), want);

  const EbmlData without = file(false);
  MatroskaMemorySource plain(without);
  const auto p = ParseMatroskaForAnalysis(plain, static_cast<int64_t>(without.size()), 0.5, false);
  ASSERT_TRUE(p);
  EXPECT_EQ(FieldOf(p->streams[1], "HDR format"), "");
}

}  // namespace matroska_segment_test
}  // namespace strev::mediaanalyzer
