// The clip information reader: declared streams, accepted versions and one fault per message.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "discscanner/bd_fixtures.h"
#include "discscanner/internal/bdrom/errors.h"
#include "discscanner/internal/bdrom/streamfile.h"
#include "discscanner/internal/fs/disk.h"
#include "discscanner/support.h"

namespace strev::discscanner::testing {
namespace clipinfo_test {

using bdrom::StreamClipFile;

ClpiSpec MovieClip() {
  ClpiSpec spec;
  spec.streams = {
      {0x1011, 0x1B, VideoAttrs(6, 1, 3)},
      {0x1100, 0x83, AudioAttrs(6, 1, "eng")},
      {0x1101, 0x81, AudioAttrs(3, 12, "fre")},
      {0x1102, 0x86, AudioAttrs(6, 14, "xyz")},
      {0x1200, 0x90, GraphicsAttrs("ger")},
      {0x1400, 0x91, GraphicsAttrs("jpn")},
      {0x1800, 0x92, TextAttrs("eng")},
      {0x1012, 0x20, VideoAttrs(6, 1, 3)},
      {0x1900, 0x06, {1, 2, 3}},
  };
  return spec;
}

std::shared_ptr<StreamClipFile> Scanned(const std::vector<uint8_t>& bytes, bool capture = false) {
  auto clip = bdrom::NewStreamClipFile(MemFile("00001.clpi", bytes));
  clip->CaptureTimeline = capture;
  auto ok = clip->Scan();
  EXPECT_TRUE(ok) << ok.error().message();
  return clip;
}

TEST(ClipInfo, ReadsTheDeclaredStreams) {
  auto clip = Scanned(BuildClpi(MovieClip()).bytes);
  EXPECT_EQ(clip->Name, "00001.CLPI");
  EXPECT_EQ(clip->FileType, "HDMV0200");
  EXPECT_EQ(clip->StreamOrder,
            (std::vector<uint16_t>{0x1011, 0x1100, 0x1101, 0x1102, 0x1200, 0x1400, 0x1800, 0x1012, 0x1900}));
  ASSERT_EQ(clip->Streams.size(), 9u);

  auto* video = stream::AsVideo(clip->Streams[0x1011]);
  ASSERT_NE(video, nullptr);
  EXPECT_EQ(video->PID, 0x1011);
  EXPECT_EQ(video->StreamType, 0x1B);
  EXPECT_EQ(video->Height, 1080);
  EXPECT_FALSE(video->IsInterlaced);
  EXPECT_EQ(video->FrameRateEnum, 24000);
  EXPECT_EQ(video->FrameRateDen, 1001);
  EXPECT_EQ(video->AspectRatio, stream::Aspect16x9);

  auto* truehd = stream::AsAudio(clip->Streams[0x1100]);
  ASSERT_NE(truehd, nullptr);
  EXPECT_EQ(truehd->ChannelLayout, stream::ChannelLayoutMulti);
  EXPECT_EQ(truehd->SampleRate, 48000);
  EXPECT_EQ(truehd->LanguageCode(), "eng");
  EXPECT_EQ(truehd->LanguageName, "English");
  EXPECT_EQ(stream::AsAudio(clip->Streams[0x1101])->SampleRate, 192000);  // code 12
  EXPECT_EQ(stream::AsAudio(clip->Streams[0x1101])->LanguageName, "French");
  EXPECT_EQ(stream::AsAudio(clip->Streams[0x1102])->SampleRate, 96000);   // code 14
  EXPECT_EQ(stream::AsAudio(clip->Streams[0x1102])->LanguageName, "xyz");

  auto* pgs = stream::AsGraphics(clip->Streams[0x1200]);
  ASSERT_NE(pgs, nullptr);
  EXPECT_TRUE(pgs->IsVBR);
  EXPECT_EQ(pgs->LanguageName, "German");
  EXPECT_EQ(stream::AsGraphics(clip->Streams[0x1400])->StreamType, 0x91);
  auto* text = stream::AsText(clip->Streams[0x1800]);
  ASSERT_NE(text, nullptr);
  EXPECT_TRUE(text->IsVBR && text->IsInitialized);
  EXPECT_EQ(text->LanguageCode(), "eng");

  // MVC and unknown types are plain records.
  for (uint16_t pid : {0x1012, 0x1900}) {
    const auto& s = clip->Streams[pid];
    EXPECT_EQ(stream::AsVideo(s), nullptr);
    EXPECT_EQ(stream::AsAudio(s), nullptr);
    EXPECT_EQ(s->PID, pid);
  }
  EXPECT_EQ(clip->Streams[0x1012]->StreamType, 0x20);
}

TEST(ClipInfo, AcceptsEveryVersion) {
  for (const char* type : {"HDMV0100", "HDMV0200", "HDMV0300"}) {
    ClpiSpec spec = MovieClip();
    spec.typeIndicator = type;
    EXPECT_EQ(Scanned(BuildClpi(spec).bytes)->FileType, type);
  }
}

TEST(ClipInfo, LaterEntryOfOnePIDReplacesTheEarlier) {
  ClpiSpec spec;
  spec.streams = {{0x1100, 0x81, AudioAttrs(3, 1, "eng")}, {0x1011, 0x1B, VideoAttrs(6, 1, 3)},
                  {0x1100, 0x84, AudioAttrs(6, 1, "spa")}};
  auto clip = Scanned(BuildClpi(spec).bytes);
  EXPECT_EQ(clip->StreamOrder, (std::vector<uint16_t>{0x1100, 0x1011}));
  EXPECT_EQ(clip->Streams[0x1100]->StreamType, 0x84);
  EXPECT_EQ(clip->Streams[0x1100]->LanguageName, "Spanish");
}

// The body length, not the declared coding length, decides whether an entry is read.
TEST(ClipInfo, ShortEntries) {
  // The first entry declares its coding type only, so its attributes are read from the bytes
  // of the next entry, which is still read in its own right.
  ClpiSpec spec;
  spec.streams = {{0x1100, 0x81, {}, 1}, {0x1101, 0x81, AudioAttrs(3, 1, "eng")}};
  auto clip = Scanned(BuildClpi(spec).bytes);
  ASSERT_EQ(clip->Streams.size(), 2u);
  auto* borrowed = stream::AsAudio(clip->Streams[0x1100]);
  ASSERT_NE(borrowed, nullptr);
  EXPECT_EQ(borrowed->LanguageCode(), std::string("\x01\x05\x81", 3));
  EXPECT_EQ(borrowed->SampleRate, 48000);
  auto* next = stream::AsAudio(clip->Streams[0x1101]);
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(next->LanguageName, "English");

  // A last audio entry that ends before its language code is skipped.
  ClpiSpec last;
  last.streams = {{0x1011, 0x1B, VideoAttrs(6, 1, 3)}, {0x1100, 0x81, {0x31, 'e'}}};
  auto short_last = Scanned(BuildClpi(last).bytes);
  EXPECT_EQ(short_last->StreamOrder, std::vector<uint16_t>{0x1011});
}

TEST(ClipInfo, TwelveByteBodyHasNoStreams) {
  Clpi clpi = BuildClpi(ClpiSpec{});
  clpi.bytes.resize(clpi.programInfo + 4 + 12);
  PutBE32(clpi.bytes, clpi.programInfo, 12);
  clpi.bytes[clpi.programInfo + 4 + 8] = 1;  // one stream, but no room for it
  auto clip = Scanned(clpi.bytes);
  EXPECT_TRUE(clip->Streams.empty());
}

struct ClipFailure {
  std::string label;
  std::function<void(std::vector<uint8_t>&, const Clpi&)> damage;
  std::string want;
  std::string fileType;  // what the record keeps
};

class ClipInfoFailureTest : public ::testing::TestWithParam<ClipFailure> {};

TEST_P(ClipInfoFailureTest, NamesTheFault) {
  Clpi clpi = BuildClpi(MovieClip());
  std::vector<uint8_t> bytes = clpi.bytes;
  GetParam().damage(bytes, clpi);
  auto clip = bdrom::NewStreamClipFile(MemFile("00001.clpi", bytes));
  auto ok = clip->Scan();
  ASSERT_FALSE(ok);
  EXPECT_EQ(ok.error().message(), GetParam().want);
  EXPECT_EQ(clip->FileType, GetParam().fileType);
  EXPECT_TRUE(clip->Streams.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ClipInfoFailureTest,
    ::testing::Values(
        ClipFailure{"TooShort", [](auto& b, auto&) { b.resize(19); }, "clip info 00001.CLPI too short", ""},
        ClipFailure{"PlaylistHeader", [](auto& b, auto&) { std::copy_n("MPLS0200", 8, b.begin()); },
                    "clip info 00001.CLPI has unknown file type MPLS0200", "MPLS0200"},
        ClipFailure{"UnknownVersion", [](auto& b, auto&) { b[7] = '4'; },
                    "clip info 00001.CLPI has unknown file type HDMV0204", "HDMV0204"},
        ClipFailure{"TwentyBytes", [](auto& b, auto&) { b.resize(20); }, "clip info 00001.CLPI invalid clip index",
                    "HDMV0200"},
        ClipFailure{"IndexBeyondFile", [](auto& b, auto&) { PutBE32(b, 12, static_cast<uint32_t>(b.size() - 3)); },
                    "clip info 00001.CLPI invalid clip index", "HDMV0200"},
        ClipFailure{"LengthBeyondFile",
                    [](auto& b, const Clpi& c) { PutBE32(b, c.programInfo, static_cast<uint32_t>(b.size())); },
                    "clip info 00001.CLPI invalid clip length", "HDMV0200"},
        ClipFailure{"ElevenByteBody", [](auto& b, const Clpi& c) { PutBE32(b, c.programInfo, 11); },
                    "clip info 00001.CLPI invalid clip data", "HDMV0200"}),
    [](const auto& info) { return info.param.label; });

TEST(ClipInfo, WithoutFileOrOpenable) {
  StreamClipFile none;
  EXPECT_EQ(none.Scan().error().message(), "clip info file missing");

  TempDir tmp;
  std::ofstream(tmp.Join("00001.clpi")) << "x";
  auto dir = fs::NewDiskFileSystem()->GetDirectoryInfo(tmp.path());
  ASSERT_TRUE(dir);
  auto file = (*dir)->GetFile("00001.clpi");
  ASSERT_TRUE(file);
  std::filesystem::remove(tmp.Join("00001.clpi"));
  auto clip = bdrom::NewStreamClipFile(*file);
  EXPECT_EQ(clip->Scan().error().message(), "open " + tmp.Join("00001.clpi") + ": No such file or directory");
}

TEST(ClipInfo, CapturesTheTimeline) {
  ClpiSpec spec = MovieClip();
  spec.sourcePackets = 5000;
  spec.atc = {ClpiAtc{0, 3, {{0x1001, 0, 0, 90000}, {0x1001, 2000, 90000, 180000}}}};
  auto clip = Scanned(BuildClpi(spec).bytes, true);
  EXPECT_FALSE(clip->SequenceErr);
  ASSERT_EQ(clip->STCSequences.size(), 2u);
  EXPECT_EQ(clip->STCSequences[0].ID, 3);
  EXPECT_EQ(clip->STCSequences[0].EndPacket, 2000u);
  EXPECT_EQ(clip->STCSequences[1].ID, 4);
  EXPECT_EQ(clip->STCSequences[1].EndPacket, 5000u);

  // Timeline problems never fail the scan: the first program's streams are still read.
  spec.programs = 2;
  spec.atc = {};
  auto doubtful = Scanned(BuildClpi(spec).bytes, true);
  ASSERT_TRUE(doubtful->SequenceErr);
  EXPECT_EQ(doubtful->SequenceErr->message(),
            "unsupported video source mapping: no CLPI STC sequences\n"
            "unsupported video source mapping: 2 CLPI program sequences");
  EXPECT_TRUE(doubtful->SequenceErr->Is(bdrom::errSourceMapping));
  EXPECT_TRUE(doubtful->STCSequences.empty());
  EXPECT_EQ(doubtful->Streams.size(), 9u);

  // Without capture nothing of the timeline is looked at.
  auto plain = Scanned(BuildClpi(spec).bytes, false);
  EXPECT_FALSE(plain->SequenceErr);
}

}  // namespace clipinfo_test
}  // namespace strev::discscanner::testing
