// The cluster scan over Matroska files that ffmpeg wrote: what the probes learn follows from
// the ffmpeg command lines (encoder, its settings, HDR metadata, dialogue level, rates).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "mediaanalyzer/internal/ebml.h"
#include "mediaanalyzer/internal/matroska_scan.h"
#include "mediaanalyzer/media_fixtures.h"

namespace strev::mediaanalyzer {
namespace matroska_scan_files_test {

using namespace testing;

struct Range {
  int64_t start = 0;
  int64_t size = 0;
};

// Where the Segment's data lies in the file.
Range SegmentOf(std::span<const uint8_t> file) {
  Range r;
  WalkEbml(file, [&](const EbmlElement& e) {
    if (e.id == 0x18538067) r = {static_cast<int64_t>(e.dataOffset), static_cast<int64_t>(e.data.size())};
  });
  return r;
}

// Counts what the scan reads.
class CountingSource : public MatroskaSource {
 public:
  explicit CountingSource(std::span<const uint8_t> bytes) : inner_(bytes) {}
  Result<size_t> ReadAt(int64_t offset, std::span<uint8_t> out) override {
    auto n = inner_.ReadAt(offset, out);
    if (n) bytesRead += static_cast<int64_t>(*n);
    return n;
  }
  int64_t bytesRead = 0;

 private:
  MatroskaMemorySource inner_;
};

struct Scanned {
  MatroskaScanResult result;
  int64_t bytesRead = 0;
};

Scanned ScanFile(std::span<const uint8_t> file, MatroskaAudioProbes& audio, MatroskaVideoProbes& video,
                 double speed = 0.5) {
  const Range seg = SegmentOf(file);
  EXPECT_GT(seg.size, 0);
  CountingSource source(file);
  MatroskaScanInput in;
  in.parseSpeed = speed;
  in.trackCount = 1;
  Scanned out;
  out.result = ScanMatroskaClusters(source, seg.start, seg.size, audio, video, in);
  out.bytesRead = source.bytesRead;
  return out;
}

const std::vector<uint8_t>& X264File() {
  static const auto file = FFmpegOutput({"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=24", "-t", "6", "-c:v",
                                         "libx264", "-preset", "ultrafast", "-g", "24", "-bf", "2", "-x264-params",
                                         "b-adapt=0:scenecut=0", "-an"},
                                        "mkv");
  return file;
}

TEST(MatroskaScanFiles, X264SettingsAndPacketTarget) {
  const auto& file = X264File();
  MatroskaAudioProbes audio;
  MatroskaVideoProbes video;
  video[1].codec = "AVC";
  video[1].nalLengthSize = 4;
  video[1].targetPackets = 30;
  const Scanned s = ScanFile(file, audio, video);
  ASSERT_TRUE(s.result.ok);
  const MatroskaVideoProbe& p = video[1];
  EXPECT_TRUE(p.writingLib.starts_with("x264 core ")) << p.writingLib;
  EXPECT_NE(p.encoding.find("bframes=2"), std::string::npos) << p.encoding;
  EXPECT_NE(p.encoding.find("keyint=24"), std::string::npos) << p.encoding;
  EXPECT_NE(p.encoding.find("b_adapt=0"), std::string::npos) << p.encoding;
  EXPECT_EQ(p.sliceCount, 1);
  EXPECT_TRUE(p.exhausted);
  EXPECT_EQ(p.packetCount, 30);
  EXPECT_FALSE(p.avcAnnexB.empty());
  // The scan stopped at its 30th frame of 144: the stats end there.
  EXPECT_EQ(s.result.stats.at(1).blockCount, 30);
  EXPECT_LT(s.bytesRead, static_cast<int64_t>(file.size()));
}

// A long file under a small shared budget: the probe stops when the budget cannot cover a
// frame, the scan stops with it, and it read little more than the budget.
TEST(MatroskaScanFiles, BudgetBoundsALongScan) {
  const auto file = FFmpegOutput({"-f", "lavfi", "-i", "testsrc2=size=640x360:rate=25", "-t", "40", "-c:v",
                                  "libx264", "-preset", "ultrafast", "-crf", "12", "-an"},
                                 "mkv");
  ASSERT_GT(file.size(), 4u << 20);
  MatroskaAudioProbes audio;
  MatroskaVideoProbes video;
  video[1].codec = "AVC";
  video[1].nalLengthSize = 4;
  video[1].budget = std::make_shared<MatroskaVideoProbeBudget>();
  video[1].budget->remaining = 512 * 1024;
  const Scanned s = ScanFile(file, audio, video, 1);
  ASSERT_TRUE(s.result.ok);
  EXPECT_LE(video[1].budget->remaining, 0);
  EXPECT_LT(s.bytesRead, 512 * 1024 + 256 * 1024);
  EXPECT_LT(s.result.stats.at(1).blockCount, 1000);
}

// The same scan through the file itself: the same statistics and probe facts as from memory;
// a cancelled analysis ends the scan at its next read; a missing file fails to open.
TEST(MatroskaScanFiles, FileSource) {
  const auto& file = X264File();
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("strev-matroska-source-" + std::to_string(::getpid()) + ".mkv");
  {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  }
  const Range seg = SegmentOf(file);
  const auto scan = [&](MatroskaSource& source, MatroskaVideoProbes& video) {
    MatroskaAudioProbes audio;
    video[1].codec = "AVC";
    video[1].nalLengthSize = 4;
    video[1].targetPackets = 30;
    MatroskaScanInput in;
    in.trackCount = 1;
    return ScanMatroskaClusters(source, seg.start, seg.size, audio, video, in);
  };
  auto opened = MatroskaFileSource::Open(path.string(), Context::Background());
  ASSERT_TRUE(opened) << opened.error().message();
  EXPECT_EQ((*opened)->size(), static_cast<int64_t>(file.size()));
  MatroskaVideoProbes fromFile, fromMemory;
  const MatroskaScanResult a = scan(**opened, fromFile);
  MatroskaMemorySource memory(file);
  const MatroskaScanResult b = scan(memory, fromMemory);
  ASSERT_TRUE(a.ok);
  EXPECT_EQ(a.stats.at(1).blockCount, b.stats.at(1).blockCount);
  EXPECT_EQ(a.stats.at(1).dataBytes, b.stats.at(1).dataBytes);
  EXPECT_EQ(a.stats.at(1).maxTimeNs, b.stats.at(1).maxTimeNs);
  EXPECT_EQ(fromFile.at(1).writingLib, fromMemory.at(1).writingLib);
  EXPECT_EQ(fromFile.at(1).avcAnnexB, fromMemory.at(1).avcAnnexB);

  std::vector<uint8_t> tail(64);
  EXPECT_EQ((*opened)->ReadAt(static_cast<int64_t>(file.size()) - 10, tail).value_or(99), 10u);
  EXPECT_EQ((*opened)->ReadAt(static_cast<int64_t>(file.size()) + 10, tail).value_or(99), 0u);

  const Context cancelled = Context::Background().WithCancel();
  cancelled.Cancel();
  auto stopped = MatroskaFileSource::Open(path.string(), cancelled);
  ASSERT_TRUE(stopped);
  EXPECT_FALSE((*stopped)->ReadAt(0, tail));
  MatroskaVideoProbes none;
  EXPECT_FALSE(scan(**stopped, none).ok);

  std::filesystem::remove(path);
  const auto missing = MatroskaFileSource::Open(path.string(), Context::Background());
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().message().find("matroska source: open"), std::string::npos);
  EXPECT_FALSE(MatroskaFileSource::Open(std::filesystem::temp_directory_path().string(), Context::Background()));
}

TEST(MatroskaScanFiles, X265HDR10) {
  const std::string params =
      "master-display=G(8500,39850)B(6550,2300)R(35400,14600)WP(15635,16450)L(10000000,50):max-cll=1000,400:"
      "hdr10-opt=1:repeat-headers=1";
  const auto file = FFmpegOutput({"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=24", "-frames:v", "4",
                                  "-pix_fmt", "yuv420p10le", "-c:v", "libx265", "-preset", "ultrafast", "-x265-params",
                                  params, "-an"},
                                 "mkv");
  MatroskaAudioProbes audio;
  MatroskaVideoProbes video;
  video[1].codec = "HEVC";
  video[1].nalLengthSize = 4;
  video[1].targetPackets = 300;
  ASSERT_TRUE(ScanFile(file, audio, video).result.ok);
  const HEVCHDRInfo& h = video[1].hdrInfo;
  EXPECT_TRUE(h.hasMastering);
  EXPECT_EQ(h.maxCLL, 1000u);
  EXPECT_EQ(h.maxFALL, 400u);
  EXPECT_EQ(video[1].hevcSPS.Width, 320u);
  EXPECT_EQ(video[1].hevcSPS.Height, 240u);
}

MatroskaAudioProbes AudioProbe(const std::string& format) {
  MatroskaAudioProbes audio;
  audio[1].format = format;
  if (format == "AC-3" || format == "E-AC-3") {
    audio[1].collect = true;
    audio[1].targetPackets = 300;
  }
  if (format == "E-AC-3") {
    audio[1].parseJOC = true;
    audio[1].jocStopPackets = 198;
  }
  if (format != "AC-3" && format != "E-AC-3") audio[1].targetPackets = 1;
  return audio;
}

TEST(MatroskaScanFiles, AudioFormats) {
  {
    SCOPED_TRACE("AC-3");
    const auto file = FFmpegAudio(2, "stereo", 48000, 0.5, {"-c:a", "ac3", "-dialnorm", "-27"}, "mkv");
    MatroskaAudioProbes audio = AudioProbe("AC-3");
    MatroskaVideoProbes video;
    ASSERT_TRUE(ScanFile(file, audio, video).result.ok);
    EXPECT_TRUE(audio[1].ok);
    EXPECT_EQ(audio[1].info.dialnorm, -27);
    EXPECT_EQ(audio[1].info.acmod, 2);
    EXPECT_GT(audio[1].info.framesMerged, 10);  // 0.5 s is about 16 frames of 32 ms
  }
  {
    SCOPED_TRACE("E-AC-3");
    const auto file = FFmpegAudio(6, "5.1(side)", 48000, 0.5, {"-c:a", "eac3"}, "mkv");
    MatroskaAudioProbes audio = AudioProbe("E-AC-3");
    MatroskaVideoProbes video;
    ASSERT_TRUE(ScanFile(file, audio, video).result.ok);
    EXPECT_TRUE(audio[1].ok);
    EXPECT_EQ(audio[1].info.acmod, 7);
    EXPECT_TRUE(audio[1].info.lfeon);
  }
  {
    SCOPED_TRACE("DTS");
    const auto file = FFmpegAudio(2, "stereo", 48000, 0.3, {"-c:a", "dca", "-strict", "-2"}, "mkv");
    MatroskaAudioProbes audio = AudioProbe("DTS");
    MatroskaVideoProbes video;
    ASSERT_TRUE(ScanFile(file, audio, video).result.ok);
    EXPECT_TRUE(audio[1].ok);
    EXPECT_FALSE(audio[1].collect);
    EXPECT_EQ(audio[1].dts.sampleRate, 48000);
    EXPECT_EQ(audio[1].dts.channels, 2);
    EXPECT_FALSE(audio[1].dts.hd);
  }
  {
    SCOPED_TRACE("TrueHD");
    const auto file = FFmpegAudio(2, "stereo", 48000, 0.3, {"-c:a", "truehd", "-strict", "-2"}, "mkv");
    MatroskaAudioProbes audio = AudioProbe("TrueHD");
    MatroskaVideoProbes video;
    ASSERT_TRUE(ScanFile(file, audio, video).result.ok);
    EXPECT_TRUE(audio[1].ok);
    EXPECT_EQ(audio[1].truehd.sampleRate, 48000);
  }
  {
    SCOPED_TRACE("MPEG Audio");
    const auto file = FFmpegAudio(2, "stereo", 44100, 0.5, {"-c:a", "libmp3lame", "-b:a", "128k"}, "mkv");
    MatroskaAudioProbes audio = AudioProbe("MPEG Audio");
    MatroskaVideoProbes video;
    ASSERT_TRUE(ScanFile(file, audio, video).result.ok);
    EXPECT_TRUE(audio[1].ok);
    EXPECT_EQ(audio[1].mp3.bitRateKbps, 128);
    EXPECT_EQ(audio[1].mp3.sampleRate, 44100);
    EXPECT_EQ(audio[1].mp3.channels, 2);
    EXPECT_TRUE(audio[1].mp3XingTag.empty());  // Matroska carries no Info frame
  }
}

}  // namespace matroska_scan_files_test
}  // namespace strev::mediaanalyzer
