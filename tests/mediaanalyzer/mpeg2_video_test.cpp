#include <gtest/gtest.h>

#include "mediaanalyzer/bit_writer.h"
#include "mediaanalyzer/internal/mpeg2_video.h"
#include "mediaanalyzer/media_fixtures.h"

namespace strev::mediaanalyzer {
namespace mpeg2_video_test {

using testing::BitWriter;
using testing::Bytes;
using testing::Concat;

const Bytes kSequenceEnd = {0, 0, 1, 0xB7};

// The zigzag scan of ISO/IEC 13818-2: the raster index of the n-th coefficient sent.
constexpr int kZigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                             12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                             35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                             58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

MPEG2VideoParser Parse(std::span<const uint8_t> stream, int intraFreezeAfterI = 0) {
  MPEG2VideoParser p;
  p.intraFreezeAfterI = intraFreezeAfterI;
  Consume(p, stream);
  Consume(p, kSequenceEnd);
  return p;
}

std::string MatrixOption(int base) {
  std::string out;
  for (int i = 0; i < 64; ++i) out += (i ? "," : "") + std::to_string(base + i % 8 + i / 8);
  return out;
}

// The matrix of MatrixOption as sent: zigzag order, upper-case hexadecimal.
std::string MatrixHex(int base) {
  std::string out;
  char byte[3];
  for (const int raster : kZigzag) {
    std::snprintf(byte, sizeof byte, "%02X", base + raster % 8 + raster / 8);
    out += byte;
  }
  return out;
}

TEST(MPEG2VideoTest, EncodesGiveTheirCommandLine) {
  const std::vector<std::string> common = {"-c:v", "mpeg2video", "-g", "12", "-bf", "2", "-f", "mpeg2video"};
  const auto with = [&](std::vector<std::string> extra) {
    extra.insert(extra.end(), common.begin(), common.end());
    return extra;
  };
  {
    SCOPED_TRACE("PAL, rate control, time code");
    const Bytes stream = testing::FFmpegStream("720x576", 30,
                                               with({"-b:v", "5M", "-maxrate", "5M", "-bufsize", "1835008",
                                                     "-timecode", "10:11:12:13"}),
                                               "m2v", 25);
    const MPEG2VideoParser p = Parse(stream);
    EXPECT_EQ(p.info.Width, 720u);
    EXPECT_EQ(p.info.Height, 576u);
    EXPECT_EQ(p.info.FrameRate, 25);
    EXPECT_EQ(p.info.Profile, "Main@Main");
    EXPECT_EQ(p.info.Version, "Version 2");
    EXPECT_EQ(p.info.ChromaSubsampling, "4:2:0");
    EXPECT_EQ(p.info.BitRate, 5000000);
    EXPECT_EQ(p.maxBitRateKbps, 5000);
    EXPECT_EQ(p.info.BufferSize, 1835008 / 8);
    EXPECT_EQ(p.info.TimeCode, "10:11:12:13");
    EXPECT_EQ(p.info.TimeCodeSource, "Group of pictures header");
    EXPECT_EQ(p.info.Matrix, "Default");
    EXPECT_EQ(p.info.BVOP, true);
    EXPECT_EQ(p.pictureCount, 30);
    EXPECT_EQ(p.iFrameCount, 3);
    // In decode order the first GOP (I P B B P B B P B B) holds 10 pictures, the second 12 (the
    // two B pictures before its I picture are sent after it); the third is still open.
    EXPECT_EQ(p.gopLengthCounts, (MPEG2Histogram{{10, 1}, {12, 1}}));
    EXPECT_EQ(p.gopNCounts, (MPEG2Histogram{{10, 1}, {12, 1}}));
    // Anchor distances: 1 from the first I to its P, then 3 across each B B pair.
    EXPECT_EQ(p.gopMCounts.at(1), 1);
    EXPECT_GT(p.gopMCounts.at(3), 5);
    EXPECT_TRUE(p.progressiveSeq);
    EXPECT_EQ(p.progressiveFrames, 30);
  }
  {
    SCOPED_TRACE("NTSC drop frame, interlaced, DC precision 10");
    const Bytes stream = testing::FFmpegStream(
        "720x480", 12, with({"-r", "30000/1001", "-timecode", "01:00:00;00", "-flags", "+ilme+ildct", "-top", "1", "-dc", "10"}),
        "m2v", 30);
    const MPEG2VideoParser p = Parse(stream);
    EXPECT_EQ(p.info.FrameRateNumer, 30000u);
    EXPECT_EQ(p.info.FrameRateDenom, 1001u);
    EXPECT_EQ(p.info.TimeCode, "01:00:00;00");
    EXPECT_EQ(p.info.GOPDropFrame, true);
    EXPECT_FALSE(p.progressiveSeq);
    EXPECT_EQ(p.progressiveFrames, 0);
    EXPECT_EQ(p.topFieldFirst, 12);
    EXPECT_EQ(p.firstIntraDC, 2);
    EXPECT_EQ(p.intraDCCounts, (MPEG2Histogram{{2, 12}}));
  }
  {
    SCOPED_TRACE("custom matrices and colour");
    const Bytes stream = testing::FFmpegStream(
        "352x288", 6,
        with({"-intra_matrix", MatrixOption(8), "-inter_matrix", MatrixOption(16), "-color_primaries", "bt709",
              "-color_trc", "bt709", "-colorspace", "bt709"}),
        "m2v");
    const MPEG2VideoParser p = Parse(stream);
    EXPECT_EQ(p.info.Matrix, "Custom");
    EXPECT_EQ(p.info.MatrixData, MatrixHex(8) + " / " + MatrixHex(16));
    EXPECT_TRUE(p.info.ColourDescriptionPresent);
    EXPECT_EQ(p.info.ColourPrimaries, "BT.709");
    EXPECT_EQ(p.info.TransferCharacteristics, "BT.709");
    EXPECT_EQ(p.info.MatrixCoefficients, "BT.709");
  }
  {
    SCOPED_TRACE("MPEG-1");
    const Bytes stream = testing::FFmpegStream("352x288", 6, {"-c:v", "mpeg1video", "-b:v", "1M", "-f", "mpeg1video"}, "m1v");
    const MPEG2VideoParser p = Parse(stream);
    EXPECT_TRUE(p.sawSequence);
    EXPECT_FALSE(p.gotSeqExt);
    EXPECT_EQ(p.info.Version, "");
    EXPECT_EQ(p.info.Width, 352u);
    EXPECT_EQ(p.pictureCount, 0) << "MPEG-1 has no picture coding extensions";
  }
}

TEST(MPEG2VideoTest, TheStateDoesNotDependOnHowTheStreamIsSplit) {
  const Bytes stream = Concat({testing::FFmpegStream("64x64", 5,
                                                     {"-c:v", "mpeg2video", "-g", "3", "-bf", "1", "-timecode",
                                                      "00:00:01:02", "-intra_matrix", MatrixOption(9), "-f", "mpeg2video"},
                                                     "m2v"),
                               kSequenceEnd});
  MPEG2VideoParser whole;
  Consume(whole, stream);
  ASSERT_EQ(whole.pictureCount, 5);
  for (size_t k = 0; k <= stream.size(); ++k) {
    MPEG2VideoParser split;
    Consume(split, std::span(stream).first(k));
    Consume(split, std::span(stream).subspan(k));
    ASSERT_TRUE(split == whole) << "split at " << k;
  }
  MPEG2VideoParser bytewise;
  for (const uint8_t b : stream) Consume(bytewise, Bytes{b});
  EXPECT_TRUE(bytewise == whole);
}

// A sequence header unit after its start code.
Bytes SequenceHeader(int width, int height, int aspect, int rateCode, int bitRateValue, int vbv,
                     const std::vector<uint8_t>* intra = nullptr, const std::vector<uint8_t>* nonIntra = nullptr) {
  BitWriter w;
  w.Bits(0x000001B3, 32).Bits(width, 12).Bits(height, 12).Bits(aspect, 4).Bits(rateCode, 4).Bits(bitRateValue, 18);
  w.Bit(1).Bits(vbv, 10).Bit(0).Bit(intra != nullptr);
  if (intra) w.Append(*intra);
  w.Bit(nonIntra != nullptr);
  if (nonIntra) w.Append(*nonIntra);
  return w.Align().Take();
}

Bytes Unit(uint32_t code, const std::function<void(BitWriter&)>& body) {
  BitWriter w;
  w.Bits(0x00000100 | code, 32);
  body(w);
  return w.Align().Take();
}

Bytes Picture(int type) { return Unit(0x00, [=](BitWriter& w) { w.Bits(0, 10).Bits(type, 3).Bits(0xFFFF, 16).Bits(0, 3); }); }

Bytes PictureExtension(int intraDC) {
  return Unit(0xB5, [=](BitWriter& w) {
    w.Bits(8, 4).Bits(0xFFFF, 16).Bits(intraDC, 2).Bits(3, 2).Bit(1).Bits(0, 5).Bit(0).Bit(1).Bit(1).Bit(0).Bits(0, 6);
  });
}

const Bytes kSlice = {0, 0, 1, 0x01, 0x12, 0x34};

TEST(MPEG2VideoTest, SequenceHeaders) {
  std::vector<uint8_t> defaultIntra = {8,  16, 19, 22, 26, 27, 29, 34, 16, 16, 22, 24, 27, 29, 34, 37, 19, 22, 26, 27, 29, 34,
                                       34, 38, 22, 22, 26, 27, 29, 34, 37, 40, 22, 26, 27, 29, 32, 35, 40, 48, 26, 27, 29, 32,
                                       35, 40, 48, 58, 26, 27, 29, 34, 38, 46, 56, 69, 27, 29, 35, 38, 46, 56, 69, 83};
  std::vector<uint8_t> zigzagged(64);
  for (int i = 0; i < 64; ++i) zigzagged[static_cast<size_t>(i)] = defaultIntra[static_cast<size_t>(kZigzag[i])];
  std::vector<uint8_t> flat(64, 16);
  flat[0] = 8;

  struct Row {
    const char* name;
    Bytes stream;
    std::string matrix;
    bool matrixData;
  };
  const Row rows[] = {
      {"default raster", SequenceHeader(720, 576, 2, 3, 1000, 112, &defaultIntra), "Default", false},
      {"flat", SequenceHeader(720, 576, 2, 3, 1000, 112, &flat), "Default", false},
      {"default sent in zigzag order", SequenceHeader(720, 576, 2, 3, 1000, 112, &zigzagged), "Custom", true},
      {"non-intra not all 16", SequenceHeader(720, 576, 2, 3, 1000, 112, nullptr, &zigzagged), "Custom", true},
  };
  for (const Row& row : rows) {
    const MPEG2VideoParser p = Parse(row.stream);
    EXPECT_EQ(p.info.Matrix, row.matrix) << row.name;
    EXPECT_EQ(!p.info.MatrixData.empty(), row.matrixData) << row.name;
    EXPECT_EQ(p.info.Width, 720u) << row.name;
  }

  const MPEG2VideoParser vbr = Parse(SequenceHeader(720, 576, 2, 3, 0x3FFFF, 112));
  EXPECT_EQ(vbr.info.BitRate, 0);
  EXPECT_FALSE(vbr.maxBitRateSet);
  EXPECT_EQ(vbr.info.BitRateMode, "Variable");

  const MPEG2VideoParser rates = Parse(Concat({SequenceHeader(720, 576, 2, 0, 37500, 112), SequenceHeader(720, 576, 2, 9, 20000, 112),
                                               SequenceHeader(720, 576, 2, 4, 20000, 112)}));
  EXPECT_DOUBLE_EQ(rates.info.FrameRate, 30000.0 / 1001);
  EXPECT_EQ(rates.info.BitRate, 15000000);
  EXPECT_EQ(rates.maxBitRateKbps, 15000);
  EXPECT_TRUE(rates.maxBitRateMixed);

  Bytes cut = SequenceHeader(720, 576, 2, 3, 1000, 112, &defaultIntra);
  cut.resize(40);
  const MPEG2VideoParser shortMatrix = Parse(Concat({cut, kSlice}));
  EXPECT_TRUE(shortMatrix.sawSequence);
  EXPECT_EQ(shortMatrix.info.Width, 0u);
  EXPECT_EQ(shortMatrix.info.FrameRate, 0);
  EXPECT_EQ(shortMatrix.info.BitRate, 0);

  MPEG2VideoParser last;
  Consume(last, SequenceHeader(720, 576, 2, 3, 1000, 112));
  EXPECT_FALSE(last.sawSequence) << "the last unit waits for the next start code";
  Consume(last, kSequenceEnd);
  EXPECT_TRUE(last.sawSequence);
}

TEST(MPEG2VideoTest, ExtensionsAndPictures) {
  const Bytes display = Unit(0xB5, [](BitWriter& w) { w.Bits(2, 4).Bits(1, 3).Bit(1).Bits(5, 8).Bits(6, 8).Bits(9, 8); });
  const MPEG2VideoParser colour = Parse(Concat({SequenceHeader(720, 576, 2, 3, 1000, 112), display}));
  EXPECT_EQ(colour.info.Standard, "PAL");
  EXPECT_EQ(colour.info.ColourPrimaries, "BT.470 BG");
  EXPECT_EQ(colour.info.TransferCharacteristics, "BT.601");
  EXPECT_EQ(colour.info.MatrixCoefficients, "BT.2020 non-constant");

  // A picture coding extension after a slice of its picture belongs to no picture.
  const MPEG2VideoParser late = Parse(Concat({Picture(1), kSlice, PictureExtension(1), Picture(2), PictureExtension(3)}));
  EXPECT_EQ(late.pictureCount, 1);
  EXPECT_EQ(late.firstIntraDC, 3);

  // Freezing after eight I pictures: the ninth and later leave the intra DC statistics.
  Bytes frames;
  for (int i = 0; i < 10; ++i) frames = Concat({frames, Picture(1), PictureExtension(i < 8 ? 1 : 3)});
  const MPEG2VideoParser frozen = Parse(frames, 8);
  EXPECT_EQ(frozen.intraDCCounts, (MPEG2Histogram{{1, 8}}));
  EXPECT_EQ(frozen.lastIntraDC, 1);
  EXPECT_EQ(frozen.pictureCount, 10);
  EXPECT_EQ(Parse(frames).intraDCCounts, (MPEG2Histogram{{1, 8}, {3, 2}}));
}

TEST(MPEG2VideoTest, WritingLibraryInUserData) {
  struct Row {
    const char* text;
    const char* library;
    const char* name;
    const char* version;
  };
  const Row rows[] = {
      {"Title xyz encoded by TMPGEnc (ver. 2.525.64.184)", "encoded by TMPGEnc (ver. 2.525.64.184)", "TMPGEnc",
       "2.525.64.184"},
      {"  TMPGEnc MPEG Editor  ", "TMPGEnc MPEG Editor", "TMPGEnc", ""},
      {"Saar Software MPEG", "Saar Software MPEG", "Saar Software MPEG", ""},
      {"Lavc60", "", "", ""},
  };
  for (const Row& row : rows) {
    const Bytes unit = Concat({Bytes{0x01, 0x02}, testing::TextBytes(row.text), Bytes{0x00}});
    const MPEGVideoWritingLibrary found = ParseMPEGVideoWritingLibrary(unit);
    EXPECT_EQ(found.library, row.library) << row.text;
    EXPECT_EQ(found.name, row.name) << row.text;
    EXPECT_EQ(found.version, row.version) << row.text;
  }
}

TEST(MPEG2VideoTest, ANewSegmentFreezesTheSequenceFacts) {
  MPEG2VideoParser p;
  Consume(p, Concat({SequenceHeader(720, 576, 2, 3, 20000, 112), kSequenceEnd}));
  StartSegment(p);
  Consume(p, Concat({SequenceHeader(1920, 1080, 3, 3, 30000, 112), kSequenceEnd}));
  EXPECT_EQ(p.info.Width, 720u);
  EXPECT_EQ(p.sequenceAspectCode, 2u);
  EXPECT_TRUE(p.maxBitRateMixed) << "the rate tracking is not frozen";
}

TEST(MPEG2VideoTest, ALongUnitFedInSmallPiecesIsParsedOnce) {
  // A user-data unit of 1 MiB arriving in transport-packet-sized pieces, then its end.
  Bytes unit = Concat({Bytes{0, 0, 1, 0xB2}, testing::TextBytes("encoded by TMPGEnc (ver. 1.0)")});
  unit.resize(1 << 20, 0x20);
  MPEG2VideoParser p;
  for (size_t at = 0; at < unit.size(); at += 184) Consume(p, std::span(unit).subspan(at, std::min<size_t>(184, unit.size() - at)));
  EXPECT_TRUE(p.rescanFromZero);
  EXPECT_EQ(p.carry.size(), unit.size());
  Consume(p, kSequenceEnd);
  EXPECT_EQ(p.info.EncodedLibraryVersion, "1.0");
}

TEST(MPEG2VideoTest, ADamagedStreamDoesNotGrowTheCarryWithoutBound) {
  // One start code, then 12 MiB without another, fed as a raw file reader does.
  MPEG2VideoParser p;
  Bytes chunk(1 << 20, 0x5A);
  chunk[0] = 0;
  chunk[1] = 0;
  chunk[2] = 1;
  chunk[3] = 0xB2;
  Consume(p, chunk);
  chunk[2] = 0x5A;
  size_t largest = 0;
  for (int i = 0; i < 12; ++i) {
    Consume(p, chunk);
    largest = std::max(largest, p.carry.size());
  }
  EXPECT_LE(largest, kMPEG2CarryLimit);
  // The stream recovers at the next sound unit.
  Consume(p, Concat({SequenceHeader(720, 576, 2, 3, 20000, 112), kSequenceEnd}));
  EXPECT_EQ(p.info.Width, 720u);
}


// A sequence extension with the profile Main@Main, progressive_sequence and 4:2:0.
Bytes SequenceExtension(int progressive) {
  return Unit(0xB5, [=](BitWriter& w) { w.Bits(1, 4).Bits(0x48, 8).Bit(progressive).Bits(1, 2).Bits(0, 25); });
}

Bytes GOPHeader(bool closed) {
  return Unit(0xB8, [=](BitWriter& w) { w.Bit(0).Bits(1, 5).Bits(2, 6).Bit(1).Bits(3, 6).Bits(4, 6).Bit(closed).Bit(0).Bits(0, 5); });
}

// A picture coding extension with the given picture flags.
Bytes PictureFlags(int structure, bool topFirst, bool repeatFirst, bool progressiveFrame) {
  return Unit(0xB5, [=](BitWriter& w) {
    w.Bits(8, 4).Bits(0xFFFF, 16).Bits(0, 2).Bits(structure, 2).Bit(topFirst).Bits(0, 5).Bit(repeatFirst).Bit(0);
    w.Bit(progressiveFrame).Bit(0).Bits(0, 6);
  });
}

TEST(MPEG2FinalizeTest, GOPLengthSteadinessDiffersForTransportStreams) {
  Bytes stream = Concat({SequenceHeader(720, 576, 2, 3, 20000, 112), SequenceExtension(1)});
  for (const int length : {12, 12, 12, 13}) {
    stream = Concat({stream, GOPHeader(true), Picture(1)});
    for (int i = 1; i < length; ++i) stream = Concat({stream, Picture(2)});
  }
  MPEG2VideoParser p = Parse(stream);
  MPEG2VideoParser ts = p;
  const MPEG2VideoInfo info = Finalize(p);
  EXPECT_EQ(info.GOPLength, 12);
  EXPECT_EQ(info.GOPSamples, 4);
  EXPECT_FALSE(info.GOPVariable);
  EXPECT_EQ(info.GOPOpenClosed, "Closed");
  EXPECT_EQ(info.BitRateMode, "Variable") << "vbv_delay 0xFFFF";
  EXPECT_EQ(info.AspectRatio, "4:3");
  const MPEG2VideoInfo tsInfo = FinalizeTS(ts);
  EXPECT_TRUE(tsInfo.GOPVariable);
  EXPECT_EQ(tsInfo.GOPLength, 0);
  EXPECT_EQ(ts.info.GOPLength, 12) << "the transport-stream rules change only the copy";
  // A second finalisation does not count the open GOP again.
  EXPECT_EQ(Finalize(p).GOPSamples, 4);
}

TEST(MPEG2FinalizeTest, PulldownNeedsThePictureThreshold) {
  Bytes stream = Concat({SequenceHeader(720, 480, 2, 4, 20000, 112), SequenceExtension(0)});
  for (int i = 0; i < 8; ++i) stream = Concat({stream, Picture(i == 0 ? 1 : 2), PictureFlags(3, true, i % 2 == 1, true)});
  MPEG2VideoParser p = Parse(stream);
  MPEG2VideoParser ts = p;
  const MPEG2VideoInfo plain = Finalize(p);
  EXPECT_EQ(plain.ScanType, "Interlaced");
  EXPECT_EQ(plain.PictureStructure, "") << "repeated fields leave no picture structure for interlaced material";
  EXPECT_EQ(plain.FrameRateNumer, 30000u);
  const MPEG2VideoInfo pulldown = FinalizeTS(ts);
  EXPECT_EQ(pulldown.ScanType, "Progressive");
  EXPECT_EQ(pulldown.ScanOrder, "2:3 Pulldown");
  EXPECT_EQ(pulldown.FrameRateNumer, 24000u);
  EXPECT_EQ(pulldown.FrameRateDenom, 1001u);
  EXPECT_DOUBLE_EQ(pulldown.FrameRate, 23.976023976023978);
}

TEST(MPEG2FinalizeTest, MPEG1AndOtherDefaults) {
  // MPEG-1: no sequence extension; M varies (1 then 2) and is still reported.
  Bytes mpeg1 = SequenceHeader(352, 240, 12, 4, 2000, 20);
  for (const int type : {1, 2, 3, 2, 3, 2}) mpeg1 = Concat({mpeg1, Picture(type)});
  MPEG2VideoParser p = Parse(mpeg1);
  const MPEG2VideoInfo info = Finalize(p);
  EXPECT_EQ(info.Version, "Version 1");
  EXPECT_EQ(info.AspectRatio, "1.304");
  EXPECT_EQ(info.ScanType, "Progressive");
  EXPECT_EQ(info.GOPM, 2);
  EXPECT_EQ(info.BVOP, true);

  struct Row {
    int width;
    int height;
    int64_t want;
  };
  for (const Row row : {Row{720, 576, 8000}, Row{1920, 1080, 0}}) {
    MPEG2VideoParser mixed = Parse(
        Concat({SequenceHeader(row.width, row.height, 3, 3, 20000, 112), SequenceHeader(row.width, row.height, 3, 3, 30000, 112)}));
    EXPECT_EQ(Finalize(mixed).MaxBitRateKbps, row.want) << row.width;
  }

  MPEG2VideoParser nothing;
  const MPEG2VideoInfo empty = Finalize(nothing);
  EXPECT_EQ(empty.ColorSpace, "YUV");
  EXPECT_EQ(empty.ChromaSubsampling, "4:2:0");
  EXPECT_EQ(empty.Matrix, "Default");
  EXPECT_EQ(empty.BVOP, false);
  EXPECT_EQ(empty.ScanType, "Interlaced");

  // Bottom field first: no scan order.
  Bytes bff = Concat({SequenceHeader(720, 576, 2, 3, 20000, 112), SequenceExtension(0)});
  for (int i = 0; i < 3; ++i) bff = Concat({bff, Picture(1), PictureFlags(3, false, false, false)});
  MPEG2VideoParser bottom = Parse(bff);
  EXPECT_EQ(Finalize(bottom).ScanOrder, "");
  EXPECT_EQ(bottom.info.PictureStructure, "Frame");
}

TEST(MPEG2FinalizeTest, EncodesFinalise) {
  const Bytes cbr = testing::FFmpegStream(
      "720x576", 6,
      {"-c:v", "mpeg2video", "-b:v", "4M", "-minrate", "4M", "-maxrate", "4M", "-bufsize", "1835008", "-aspect", "16:9",
       "-flags", "+ilme+ildct", "-top", "1", "-dc", "9", "-f", "mpeg2video"},
      "m2v");
  MPEG2VideoParser p = Parse(cbr);
  const MPEG2VideoInfo info = Finalize(p);
  EXPECT_EQ(info.BitRateMode, "Constant");
  EXPECT_EQ(info.AspectRatio, "16:9");
  EXPECT_EQ(info.ScanType, "Interlaced");
  EXPECT_EQ(info.ScanOrder, "TFF");
  EXPECT_EQ(info.PictureStructure, "Frame");
  EXPECT_EQ(info.IntraDCPrecision, 9);
  EXPECT_EQ(info.MaxBitRateKbps, 4000);
}

TEST(MPEG2FinalizeTest, StandardsByFrameRate) {
  const std::pair<double, const char*> rows[] = {{59.94, "Component"}, {60, "Component"}, {50, ""},   {29.97, "NTSC"},
                                                 {30, "NTSC"},         {25, "PAL"},         {24, ""}, {0, ""}};
  for (const auto& [rate, want] : rows) EXPECT_EQ(MapMPEG2Standard(rate), want) << rate;
  EXPECT_EQ(MapMPEG1DisplayAspectRatio(352, 240, 15), "");
}

}  // namespace mpeg2_video_test
}  // namespace strev::mediaanalyzer
