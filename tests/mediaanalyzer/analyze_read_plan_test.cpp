#include <gtest/gtest.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>

#include "mediaanalyzer/analyze_files_support.h"
#include "mediaanalyzer/internal/dolby_vision.h"
#include "mediaanalyzer/internal/matroska_parse.h"
#include "mediaanalyzer/internal/matroska_segment.h"

namespace strev::mediaanalyzer {
namespace analyze_read_plan_test {

using namespace testing;
namespace fs = std::filesystem;

constexpr int64_t kMiB = 1024 * 1024;

struct ReadCall {
  int64_t offset;
  int64_t length;
};

// Logs every positioned read of the file.
class CountingSource : public MatroskaSource {
 public:
  explicit CountingSource(std::unique_ptr<MatroskaFileSource> file) : file_(std::move(file)) {}
  Result<size_t> ReadAt(int64_t offset, std::span<uint8_t> out) override {
    calls.push_back({offset, static_cast<int64_t>(out.size())});
    auto got = file_->ReadAt(offset, out);
    if (got) bytes += static_cast<int64_t>(*got);
    return got;
  }
  int64_t size() const { return file_->size(); }
  std::vector<ReadCall> calls;
  int64_t bytes = 0;

 private:
  std::unique_ptr<MatroskaFileSource> file_;
};

// An x264 + AC-3 clip of 10 s (about 10 MiB) and copies of it cut at a size, made by looping
// the clip without re-encoding.
std::string BaseClip() {
  return FFmpegOutputPath({"-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=25", "-f", "lavfi", "-i",
                           "sine=frequency=300:sample_rate=48000", "-t", "10", "-c:v", "libx264", "-preset",
                           "ultrafast", "-b:v", "8M", "-c:a", "ac3", "-b:a", "448k", "-ac", "6"},
                          "mkv");
}

std::string LoopedCopy(const std::string& size) {
  return FFmpegOutputPath({"-stream_loop", "-1", "-i", BaseClip(), "-map", "0", "-c", "copy", "-fs", size}, "mkv");
}

struct Plan {
  std::vector<ReadCall> calls;
  int64_t bytes = 0;
  int64_t size = 0;
  std::optional<int64_t> tagsOffset;  // where the SeekHead puts the Tags
  bool ok = false;
};

Plan ReadPlan(const std::string& path, double speed = 0.5, bool has_speed = false) {
  Plan plan;
  auto file = MatroskaFileSource::Open(path, Context::Background());
  if (!file) return plan;
  CountingSource source(std::move(*file));
  plan.size = source.size();
  plan.ok = ParseMatroskaForAnalysis(source, plan.size, speed, has_speed).has_value();
  plan.calls = source.calls;
  plan.bytes = source.bytes;
  std::vector<uint8_t> head(static_cast<size_t>(std::min(plan.size, kMatroskaHeadBytes)));
  MatroskaMemorySource none({});
  auto again = MatroskaFileSource::Open(path, Context::Background());
  if (again && (*again)->ReadAt(0, head)) {
    EmbeddedAssetBudget budget;
    if (auto parsed = ParseMatroskaWithBudget(head, budget)) {
      if (auto pos = FindMatroskaSeekPosition(head, parsed->segmentOffset, kMatroskaTagsID)) {
        plan.tagsOffset = parsed->segmentOffset + static_cast<int64_t>(*pos);
      }
    }
  }
  return plan;
}

int CountReads(const Plan& plan, int64_t offset, int64_t length) {
  int n = 0;
  for (const ReadCall& c : plan.calls) n += (c.offset == offset && c.length == length) ? 1 : 0;
  return n;
}

int CountLength(const Plan& plan, int64_t length) {
  int n = 0;
  for (const ReadCall& c : plan.calls) n += c.length == length ? 1 : 0;
  return n;
}

// The reads a file beyond the head costs: the 4 MiB head, the Tags at their seek position
// (ffmpeg's tags carry no byte counts, so tag facts stay missing) and, above 32 MiB, the last
// 32 MiB; never the 16 MiB extended head.
void ExpectLargeFilePlan(const Plan& plan, bool tail) {
  ASSERT_TRUE(plan.ok);
  ASSERT_FALSE(plan.calls.empty());
  EXPECT_EQ(plan.calls[0].offset, 0);
  EXPECT_EQ(plan.calls[0].length, kMatroskaHeadBytes);
  ASSERT_TRUE(plan.tagsOffset.has_value());
  EXPECT_EQ(CountReads(plan, *plan.tagsOffset, std::min(plan.size - *plan.tagsOffset, kMatroskaTagsRegion)), 1);
  EXPECT_EQ(CountLength(plan, kMatroskaExtendedHead - kMatroskaHeadBytes), 0);
  EXPECT_EQ(CountReads(plan, plan.size - kMatroskaTail, kMatroskaTail), tail ? 1 : 0);
  for (const ReadCall& c : plan.calls) {
    EXPECT_GE(c.offset, 0);
    EXPECT_LE(c.offset + c.length, std::max<int64_t>(plan.size, c.offset + 8192));
  }
}

TEST(AnalyzeReadPlan, SmallFileIsReadFromItsHead) {
  const Plan plan = ReadPlan(FFmpegOutputPath(
      {"-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=25", "-f", "lavfi", "-i", "sine=sample_rate=48000", "-t",
       "10", "-c:v", "libx264", "-preset", "ultrafast", "-b:v", "2M", "-c:a", "ac3", "-b:a", "448k", "-ac", "6"},
      "mkv"));
  ASSERT_TRUE(plan.ok);
  ASSERT_GT(plan.size, 2 * kMiB);
  ASSERT_LE(plan.size, kMatroskaHeadBytes);
  EXPECT_EQ(plan.calls[0].offset, 0);
  EXPECT_EQ(plan.calls[0].length, plan.size);
  // No Tracks, Chapters, tag or tail reads: everything else is the cluster scan's small reads.
  for (size_t i = 1; i < plan.calls.size(); ++i) EXPECT_LE(plan.calls[i].length, kMatroskaScanBuffer);
}

TEST(AnalyzeReadPlan, MidSizeFileReadsTagsAtTheirSeekPosition) {
  const Plan plan = ReadPlan(LoopedCopy("20M"));
  ExpectLargeFilePlan(plan, false);
}

TEST(AnalyzeReadPlan, LargeFileAddsTheTailAndStaysBounded) {
  const Plan plan = ReadPlan(LoopedCopy("100M"));
  ExpectLargeFilePlan(plan, true);
  // Head, tags, tail, and a scan that stops when the probes are done: far below the file.
  EXPECT_LT(plan.bytes, kMatroskaHeadBytes + kMatroskaTagsRegion + kMatroskaTail + 24 * kMiB);

  // A parse speed that is not a number reads exactly like the default.
  const Plan nan = ReadPlan(LoopedCopy("100M"), std::numeric_limits<double>::quiet_NaN(), true);
  ASSERT_EQ(nan.calls.size(), plan.calls.size());
  EXPECT_EQ(nan.bytes, plan.bytes);
}

// The bytes read do not grow with the file: a copy of about 2 GB costs what 100 MiB cost.
TEST(AnalyzeReadPlan, MultiGigabyteCopyReadsNoMore) {
  const std::string base = BaseClip();
  struct statvfs fsinfo {};
  const fs::path dir = fs::temp_directory_path();
  if (::statvfs(dir.c_str(), &fsinfo) != 0 ||
      static_cast<double>(fsinfo.f_bavail) * static_cast<double>(fsinfo.f_frsize) < 6e9) {
    GTEST_SKIP() << "less than 6 GB free in " << dir << " for the 2 GB copy";
  }
  const fs::path big = dir / ("strev-read-plan-" + std::to_string(::getpid()) + ".mkv");
  const std::string command = "ffmpeg -nostdin -hide_banner -loglevel error -y -stream_loop -1 -i '" + base +
                              "' -map 0 -c copy -fs 2100M '" + big.string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const Plan plan = ReadPlan(big.string());
  std::error_code ec;
  fs::remove(big, ec);
  ASSERT_GT(plan.size, 2000 * kMiB);
  ExpectLargeFilePlan(plan, true);
  const Plan hundred = ReadPlan(LoopedCopy("100M"));
  EXPECT_LE(std::llabs(plan.bytes - hundred.bytes), kMiB) << plan.bytes << " vs " << hundred.bytes;
  EXPECT_LE(std::abs(static_cast<int>(plan.calls.size()) - static_cast<int>(hundred.calls.size())), 16);
}

// Above 32 MiB the scan measures no video bit rate: it is derived from the overall rate minus
// the audio's 448 kb/s, and x264's "bitrate=8000" names the rate shown.
TEST(AnalyzeReadPlan, DerivedVideoBitRateOfALargeFile) {
  const std::string path = LoopedCopy("40M");
  const RenderedReport r = AnalyzeAndRender(path);
  ASSERT_TRUE(r.ok);
  const json::Value* general = JSONTrack(r.media, "General");
  const json::Value* video = JSONTrack(r.media, "Video");
  const json::Value* audio = JSONTrack(r.media, "Audio");
  ASSERT_EQ(JSONValue(audio, "BitRate"), "448000");
  const double overall = std::stod(JSONValue(general, "OverallBitRate"));
  const double frames = std::stod(JSONValue(video, "FrameCount"));
  const double rate = std::stod(JSONValue(video, "FrameRate"));
  ASSERT_EQ(rate, 25.0);
  const double budget = (0.99 * overall - 448000 / 0.99) * 0.99;
  const auto size = static_cast<int64_t>(std::llround(0.125 * budget * frames / rate));
  EXPECT_EQ(JSONValue(video, "StreamSize"), std::to_string(size)) << r.rawJSON;
  EXPECT_EQ(JSONValue(video, "BitRate"), "8000000");
}

// A Dolby Vision configuration record in an attachment does not make the video Dolby Vision:
// only the HEVC track's own CodecPrivate and block addition mappings are searched.
TEST(AnalyzeReadPlan, DolbyVisionRecordInAttachmentIsIgnored) {
  std::string record = {0, 0, 0, 32, 'd', 'v', 'v', 'C', 1, 0, 0x10, 0x35, 0x10};
  record.resize(32, '\0');
  const std::string dv = FixtureInputFile("dv.bin", record);
  const std::string path = FFmpegOutputPath(
      {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=24", "-t", "1", "-pix_fmt", "yuv420p10le", "-c:v", "libx265",
       "-preset", "ultrafast", "-x265-params",
       "log-level=error:hdr10=1:colorprim=bt2020:transfer=smpte2084:colormatrix=bt2020nc",
       "-attach", dv, "-metadata:s:t", "mimetype=application/octet-stream"},
      "mkv");
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // Precondition: the record is in the file's first 4 MiB, where a search of the head finds it.
  const std::string_view view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  ASSERT_NE(view.find("dvvC"), std::string_view::npos);
  ASSERT_LT(bytes.size(), static_cast<size_t>(kMatroskaHeadBytes));
  ASSERT_FALSE(ParseDolbyVisionConfigFromPrivate(bytes).empty()) << "a search of the head would find the record";
  const RenderedReport r = AnalyzeAndRender(path);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(JSONValue(JSONTrack(r.media, "Video"), "Format"), "HEVC");
  EXPECT_EQ(r.text.find("Dolby Vision"), std::string::npos) << r.text;
  EXPECT_EQ(JSONExtra(JSONTrack(r.media, "General"), "Attachments"), "dv.bin");
}

}  // namespace analyze_read_plan_test
}  // namespace strev::mediaanalyzer
