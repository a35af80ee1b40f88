#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "analyze_files_support.h"
#include "base/error.h"
#include "mediaanalyzer/internal/analyze.h"
#include "mediaanalyzer/internal/canonical_seed.h"
#include "mediaanalyzer/internal/matroska_scan.h"
#include "mediaanalyzer/internal/ts_report.h"

namespace ts_report_test {

using namespace strev;
using namespace strev::mediaanalyzer;
using namespace strev::mediaanalyzer::testing;
namespace fs = std::filesystem;

class Dir {
 public:
  Dir() {
    std::string pattern = (fs::temp_directory_path() / "strev-ts-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~Dir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

void Write(const fs::path& p, std::string_view bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

// 100 frames at 25 fps of H.264 and mono AC-3; the Blu-ray form at 24000/1001.
std::vector<std::string> Clip(int frames, const char* rate, std::vector<std::string> more) {
  std::vector<std::string> args = {"-f", "lavfi", "-i", std::string("testsrc2=size=320x240:rate=") + rate, "-f",
                                   "lavfi", "-i", "sine=frequency=440:sample_rate=48000", "-frames:v",
                                   std::to_string(frames), "-c:v", "libx264", "-bf", "0", "-c:a", "ac3", "-b:a", "192k",
                                   "-shortest", "-muxdelay", "0"};
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

TEST(TSReportFiles, TransportStreamEndToEnd) {
  const std::string path = FFmpegOutputPath(Clip(100, "25", {"-mpegts_start_pid", "0x100", "-metadata",
                                                             "service_name=Strev"}),
                                            "ts");
  ASSERT_FALSE(path.empty());
  const RenderedReport r = AnalyzeAndRender(path);
  ASSERT_TRUE(r.ok);
  const json::Value* general = JSONTrack(r.media, "General");
  EXPECT_EQ(JSONValue(general, "Format"), "MPEG-TS");
  EXPECT_EQ(JSONValue(general, "ID"), "1");
  EXPECT_EQ(JSONValue(general, "FrameCount"), "100");
  EXPECT_EQ(JSONValue(general, "FrameRate"), "25.000");
  EXPECT_FALSE(JSONValue(general, "OverallBitRate").empty());
  EXPECT_FALSE(JSONExtra(general, "OverallBitRate_Precision_Min").empty());
  EXPECT_EQ(TextLine(r.text, "General", "Overall bit rate mode"), "Variable");
  const json::Value* video = JSONTrack(r.media, "Video");
  EXPECT_EQ(JSONValue(video, "ID"), "256");
  EXPECT_EQ(JSONValue(video, "Format"), "AVC");
  EXPECT_EQ(JSONValue(video, "Duration"), "4.000");
  EXPECT_EQ(TextLine(r.text, "Video", "ID"), "256 (0x100)");
  EXPECT_EQ(TextLine(r.text, "Video", "Width"), "320 pixels");
  const json::Value* audio = JSONTrack(r.media, "Audio");
  EXPECT_EQ(JSONValue(audio, "Format"), "AC-3");
  EXPECT_EQ(TextLine(r.text, "Audio", "Bit rate"), "192 kb/s");
  EXPECT_EQ(TextLine(r.text, "Menu", "List"), "256 (0x100) (AVC) / 257 (0x101) (AC-3)");
}

// MPEG-2 video: the duration and frame count from the pictures, the lone video stream's rate
// from the overall rate less the audio, and the General facts of the MPEG video.
TEST(TSReportFiles, MPEG2TransportStream) {
  std::vector<std::string> args = Clip(100, "25", {"-mpegts_start_pid", "0x100"});
  std::replace(args.begin(), args.end(), std::string("libx264"), std::string("mpeg2video"));
  const std::string path = FFmpegOutputPath(args, "ts");
  ASSERT_FALSE(path.empty());
  const RenderedReport r = AnalyzeAndRender(path);
  ASSERT_TRUE(r.ok);
  const json::Value* general = JSONTrack(r.media, "General");
  EXPECT_EQ(JSONValue(general, "FrameCount"), "100");
  EXPECT_FALSE(JSONValue(general, "StreamSize").empty());
  const json::Value* video = JSONTrack(r.media, "Video");
  EXPECT_EQ(JSONValue(video, "Format"), "MPEG Video");
  EXPECT_EQ(JSONValue(video, "Duration"), "4.000");
  EXPECT_EQ(JSONValue(video, "FrameCount"), "100");
  EXPECT_EQ(JSONValue(video, "FrameRate"), "25.000");
  EXPECT_FALSE(JSONValue(video, "BitRate").empty());
  EXPECT_EQ(TextLine(r.text, "Video", "Bit rate mode"), "Variable");
  EXPECT_EQ(TextLine(r.text, "Video", "Frame rate"), "25.000 FPS");
  EXPECT_EQ(TextLine(r.text, "Video", "Format version"), "Version 2");
}

TEST(TSReportFiles, BluRayFileAndTheDiscMaximum) {
  const std::string path = FFmpegOutputPath(Clip(240, "24000/1001", {"-mpegts_m2ts_mode", "1"}), "m2ts");
  ASSERT_FALSE(path.empty());
  Dir dir;
  const std::string bytes = [&] {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }();
  struct Row {
    const char* name;
    const char* streamDir;  // under the temp dir
    const char* index;      // written as BDMV/index.bdmv beside the STREAM directory; null: none
    const char* want;
  };
  const std::vector<Row> rows = {
      {"version 0300", "BDMV/STREAM", "INDX0300xxxx", "109000000"},
      {"version 0200, lower case", "bdmv/stream", "INDX0200", "48000000"},
      {"no index: AVC", "BDMV/STREAM", nullptr, "48000000"},
      {"short index", "BDMV/STREAM", "INDX020", "48000000"},
      {"wrong magic", "BDMV/STREAM", "XXXX0300", "48000000"},
      {"not in a STREAM directory", "BDMV/OTHER", "INDX0300", "48000000"},
  };
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const fs::path root = dir.path() / std::to_string(n++);
    const fs::path file = root / row.streamDir / "00000.m2ts";
    Write(file, bytes);
    if (row.index != nullptr) Write(file.parent_path().parent_path() / "index.bdmv", row.index);
    const RenderedReport r = AnalyzeAndRender(file.string());
    ASSERT_TRUE(r.ok);
    const json::Value* general = JSONTrack(r.media, "General");
    EXPECT_EQ(JSONValue(general, "Format"), "BDAV");
    EXPECT_EQ(JSONValue(general, "ID"), "0");
    EXPECT_EQ(JSONValue(general, "OverallBitRate_Maximum"), row.want);
    EXPECT_EQ(JSONValue(general, "FrameCount"), "240");
    const json::Value* video = JSONTrack(r.media, "Video");
    EXPECT_EQ(JSONValue(video, "FrameCount"), "240");
    EXPECT_EQ(JSONValue(video, "Duration"), "10.010");
    EXPECT_EQ(JSONExtra(video, "format_identifier"), "HDMV");
    EXPECT_EQ(TextLine(r.text, "Video", "Frame rate"), "23.976 (24000/1001) FPS");
    EXPECT_EQ(JSONTrack(r.media, "Menu"), nullptr);
  }

  // A linked index file is not followed.
  const fs::path file = dir.path() / "link" / "BDMV" / "STREAM" / "00000.m2ts";
  Write(file, bytes);
  Write(dir.path() / "elsewhere.bdmv", "INDX0300");
  fs::create_symlink(dir.path() / "elsewhere.bdmv", file.parent_path().parent_path() / "index.bdmv");
  EXPECT_EQ(BDAVIndexVersion(file.string()), "");
}

TEST(TSReportFiles, DiscMaximumFromTheStreams) {
  struct Row {
    bool hevc, pcm;
    int videos, audios, texts;
    const char* want;
  };
  const Row rows[] = {
      {true, true, 1, 1, 0, "127900000"}, {true, false, 1, 2, 0, "109000000"}, {true, false, 1, 1, 1, "109000000"},
      {true, false, 1, 1, 0, "127900000"}, {false, true, 1, 1, 0, "48000000"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(BDAVOverallBitRateMaximum("/nowhere/x.m2ts", row.hevc, row.pcm, row.videos, row.audios, row.texts),
              row.want);
  }
}

// A Blu-ray series cut by ffmpeg's segment muxer: the size is the series', the last file is read
// for the durations, and only under the analysis's own context.
TEST(TSReportFiles, BluRaySeries) {
  const std::string base = FFmpegOutputPath(Clip(240, "24000/1001", {"-g", "24", "-mpegts_m2ts_mode", "1"}), "m2ts");
  ASSERT_FALSE(base.empty());
  Dir dir;
  const std::string cmd = "ffmpeg -hide_banner -loglevel error -y -i '" + base +
                          "' -map 0 -c copy -f segment -segment_time 4 -reset_timestamps 0 -segment_format mpegts "
                          "-segment_format_options mpegts_m2ts_mode=1 '" +
                          (dir.path() / "rec%03d.m2ts").string() + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  int64_t total = 0;
  std::string last;
  for (int i = 0; fs::exists(dir.path() / fmt::format("rec{:03d}.m2ts", i)); ++i) {
    last = (dir.path() / fmt::format("rec{:03d}.m2ts", i)).string();
    total += static_cast<int64_t>(fs::file_size(last));
  }
  ASSERT_FALSE(last.empty());
  ASSERT_NE(last, (dir.path() / "rec000.m2ts").string()) << "more than one file";
  const std::string first = (dir.path() / "rec000.m2ts").string();

  AnalyzeOptions options;
  options.TestContinuousFileNames = options.HasTestContinuousFileNames = true;
  auto report = AnalyzeFileWithOptionsContext(Context::Background(), first, options);
  ASSERT_TRUE(report.has_value());
  EXPECT_EQ(CanonicalSeedValue("FileSize", &report->General), std::to_string(total));
  bool named = false;
  for (const Field& f : report->General.Fields) named = named || (f.Name == "CompleteName_Last" && f.Value == last);
  EXPECT_TRUE(named);
  const TSLastFile lastFile = ReadBDAVLastFile(Context::Background(), last, 0.5);
  ASSERT_TRUE(lastFile.ok);
  ASSERT_FALSE(lastFile.streams.empty());
  const Stream* video = nullptr;
  for (const Stream& s : report->Streams) video = video == nullptr && s.Kind == "Video" ? &s : video;
  ASSERT_NE(video, nullptr);
  EXPECT_EQ(CanonicalSeedValue("FrameCount", video), CanonicalSeedValue("FrameCount", &lastFile.streams[0]))
      << "the video frame count comes from the last file";

  // A cancelled analysis does not read the last file.
  const Context cancelled = Context::Background().WithCancel();
  cancelled.Cancel();
  EXPECT_FALSE(ReadBDAVLastFile(cancelled, last, 0.5).ok);
  EXPECT_FALSE(AnalyzeFileWithOptionsContext(cancelled, first, options).has_value());
}

class FailingSource : public MatroskaSource {
 public:
  FailingSource(std::span<const uint8_t> bytes, int64_t failAt) : inner_(bytes), failAt_(failAt) {}
  Result<size_t> ReadAt(int64_t offset, std::span<uint8_t> out) override {
    if (offset + static_cast<int64_t>(out.size()) > failAt_) return Errorf("disk read failed");
    return inner_.ReadAt(offset, out);
  }

 private:
  MatroskaMemorySource inner_;
  int64_t failAt_;
};

TEST(TSReportFiles, ReadErrorEndsTheAnalysis) {
  const std::vector<uint8_t> file = FFmpegOutput(Clip(100, "25", {}), "ts");
  ASSERT_FALSE(file.empty());
  const int64_t size = static_cast<int64_t>(file.size());
  FailingSource failing(file, size / 2);
  auto failed = AnalyzeOpenedFile("clip.ts", size, failing, NormalizeAnalyzeOptions({}));
  ASSERT_FALSE(failed.has_value());
  EXPECT_NE(failed.error().message().find("disk read failed"), std::string::npos);
}

// A file over 200 MiB read in its head and tail windows (speed 0.5) and read whole (1.0): the
// durations and frame counts agree within one frame (40 ms at 25 fps).
TEST(TSReportFiles, WindowedAndWholeReadsAgreeWithinOneFrame) {
  const std::string path = FFmpegOutputPath(
      {"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=25", "-f", "lavfi", "-i",
       "sine=frequency=440:sample_rate=48000", "-frames:v", "1100", "-c:v", "mpeg2video", "-q:v", "1", "-qmin", "1",
       "-g", "1", "-c:a", "mp2", "-shortest", "-muxdelay", "0"},
      "ts");
  ASSERT_FALSE(path.empty());
  ASSERT_GT(fs::file_size(path), 200u * 1024 * 1024);
  const auto analyse = [&](double speed) -> json::Value {
    AnalyzeOptions options;
    options.ParseSpeed = speed;
    options.HasParseSpeed = true;
    auto report = AnalyzeFileWithOptionsContext(Context::Background(), path, options);
    if (!report) return {};
    auto rendered = Render({*report}, "JSON");
    if (!rendered) return {};
    auto parsed = json::Parse(*rendered);
    if (!parsed || parsed->Find("media") == nullptr) return {};
    return *parsed->Find("media");
  };
  const json::Value windowed = analyse(0.5);
  const json::Value whole = analyse(1.0);
  for (const char* kind : {"General", "Video", "Audio"}) {
    const json::Value* w = JSONTrack(windowed, kind);
    const json::Value* a = JSONTrack(whole, kind);
    ASSERT_NE(w, nullptr) << kind;
    ASSERT_NE(a, nullptr) << kind;
    ASSERT_FALSE(JSONValue(w, "Duration").empty()) << kind;
    EXPECT_NEAR(std::stod(JSONValue(w, "Duration")), std::stod(JSONValue(a, "Duration")), 0.040) << kind;
  }
  const json::Value* w = JSONTrack(windowed, "Video");
  const json::Value* a = JSONTrack(whole, "Video");
  EXPECT_NEAR(std::stod(JSONValue(w, "Duration")), 44.0, 0.040);
  EXPECT_NEAR(std::stoll(JSONValue(w, "FrameCount")), std::stoll(JSONValue(a, "FrameCount")), 1);
  EXPECT_EQ(JSONValue(a, "FrameCount"), "1100");
}

}  // namespace ts_report_test
