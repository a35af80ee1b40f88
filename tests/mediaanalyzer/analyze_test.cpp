#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>

#include "mediaanalyzer/internal/analyze.h"
#include "mediaanalyzer/internal/context_file.h"
#include "mediaanalyzer/internal/continuous_files.h"
#include "mediaanalyzer/internal/format.h"
#include "mediaanalyzer/library.h"
#include "mediaanalyzer/test_support.h"

namespace strev::mediaanalyzer {
namespace analyze_test {

namespace fs = std::filesystem;

class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "strev-analyze-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }
  std::string Write(const std::string& name, const std::string& bytes) const {
    const fs::path p = path_ / name;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
    return p.string();
  }

 private:
  fs::path path_;
};

std::string Bytes(std::initializer_list<int> values, size_t size = 0) {
  std::string out;
  for (int v : values) out.push_back(static_cast<char>(v));
  if (out.size() < size) out.resize(size, '\x01');
  return out;
}

// A transport-stream-like head: sync bytes at 0, 188 and 376.
std::string TSBytes(size_t size) {
  std::string out(size, '\x01');
  for (size_t at : {0, 188, 376}) {
    if (at < size) out[at] = 0x47;
  }
  return out;
}

std::string BDAVBytes(size_t size) {
  std::string out(size, '\x01');
  for (size_t at : {4, 196, 388}) {
    if (at < size) out[at] = 0x47;
  }
  return out;
}

std::string Format(const std::string& head, const std::string& path) {
  return DetectFormat(std::span(reinterpret_cast<const uint8_t*>(head.data()), head.size()), path);
}

TEST(DetectFormat, NameAndMagicRules) {
  const std::string ebml = Bytes({0x1A, 0x45, 0xDF, 0xA3}, 64);
  struct Row {
    std::string head, path, want;
  };
  const std::vector<Row> rows = {
      {ebml, "clip.m2ts", "BDAV"},  // the extension decides before the bytes
      {ebml, "clip.mkv", "Matroska"},
      {ebml, "dir.v/clip", "Matroska"},  // a "." in a directory is no extension
      {"x", "movie.VOB", "MPEG-PS"},
      {"x", "VIDEO_TS.IFO", "DVD Video"},
      {"x", "VTS_01_0.BUP", "DVD Video"},
      {"x", "a.MTS", "BDAV"},
      {"x", "a.m2t", "BDAV"},
      {"", "movie.vob", "Unknown"},  // an empty head comes first
      {std::string("RIFF\0\0\0\0AVI", 11), "a", "Unknown"},
      {std::string("RIFF\0\0\0\0AVI ", 12), "a", "AVI"},
      {std::string("RIFF\0\0\0\0WAVE", 12), "a", "Wave"},
      {std::string("FORM\0\0\0\0AIFF", 12), "a", "AIFF"},
      {std::string("\0\0\0\x14" "ftypqt  ", 12), "a", "QuickTime"},
      {std::string("\0\0\0\x14" "ftypisom", 12), "a", "MPEG-4"},
      {"fLaC", "a", "FLAC"},
      {"OggS", "a", "Ogg"},
      {"ID3", "a", "MPEG Audio"},
      {Bytes({0xFF, 0xFB}), "a", "MPEG Audio"},
      {Bytes({0xFF, 0x1F}), "a", "Unknown"},
      {TSBytes(377), "a", "MPEG-TS"},
      {TSBytes(376), "a", "Unknown"},
      {BDAVBytes(389), "a", "BDAV"},
      {BDAVBytes(388), "a", "Unknown"},
      {[] {
         std::string both = TSBytes(400);
         for (size_t at : {4, 196, 388}) both[at] = 0x47;
         return both;
       }(),
       "a", "MPEG-TS"},
      {Bytes({0, 0, 1, 0xB3}), "a", "MPEG Video"},
      {Bytes({0, 0, 1, 0xBA}), "a", "MPEG-PS"},
      {"plain text", "notes", "Unknown"},
  };
  for (const Row& row : rows) EXPECT_EQ(Format(row.head, row.path), row.want) << row.path << " " << row.head.size();
}

TEST(AnalyzeOptions, Normalisation) {
  struct Row {
    AnalyzeOptions in;
    double speed;
    bool series;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<Row> rows = {
      {{}, 0.5, false},
      {{.ParseSpeed = 2}, 0.5, false},
      {{.ParseSpeed = 2, .HasParseSpeed = true}, 1, false},
      {{.ParseSpeed = -1, .HasParseSpeed = true}, 0, false},
      {{.ParseSpeed = 0.25, .HasParseSpeed = true}, 0.25, false},
      // A speed that is not a number would lift the readers' bounds; it reads as the default.
      {{.ParseSpeed = nan, .HasParseSpeed = true}, 0.5, false},
      {{.TestContinuousFileNames = true}, 0.5, false},
      {{.TestContinuousFileNames = true, .HasTestContinuousFileNames = true}, 0.5, true},
      {{.HasTestContinuousFileNames = true}, 0.5, false},
  };
  for (const Row& row : rows) {
    const AnalyzeOptions got = NormalizeAnalyzeOptions(row.in);
    EXPECT_EQ(got.ParseSpeed, row.speed);
    EXPECT_EQ(got.TestContinuousFileNames, row.series);
    EXPECT_EQ(got.HasParseSpeed, row.in.HasParseSpeed);
  }
}

std::vector<Field> GeneralFields(const std::string& path, std::initializer_list<AnalyzeOption> options = {}) {
  auto report = AnalyzeFileContext(Context::Background(), path, options);
  EXPECT_TRUE(report) << (report ? "" : report.error().message());
  if (!report) return {};
  EXPECT_EQ(report->Ref, path);
  return report->General.Fields;
}

std::string FieldValue(const std::vector<Field>& fields, const std::string& name) {
  for (const Field& f : fields) {
    if (f.Name == name) return f.Value;
  }
  return "";
}

TEST(AnalyzeFile, UnknownFileHasTheBaseFieldsOnly) {
  TempDir dir;
  const std::string path = dir.Write("notes", "plain text, no media");
  const std::vector<Field> want = {{"Complete name", path}, {"Format", "Unknown"}, {"File size", "20 Bytes"}};
  EXPECT_EQ(GeneralFields(path), want);
  auto report = AnalyzeFileContext(Context::Background(), path);
  ASSERT_TRUE(report);
  EXPECT_TRUE(report->Streams.empty());
  const std::string text = *Render({*report}, "TEXT");
  EXPECT_NE(text.find("Format                                   : Unknown"), std::string::npos) << text;
}

TEST(AnalyzeFile, ErrorsAndCancellation) {
  TempDir dir;
  const std::string missing = (dir.path() / "missing.mkv").string();
  auto report = AnalyzeFileContext(Context::Background(), missing);
  ASSERT_FALSE(report);
  EXPECT_EQ(report.error().message(), "stat " + missing + ": No such file or directory");

  const std::string unreadable = dir.Write("locked.mkv", "x");
  fs::permissions(unreadable, fs::perms::none);
  if (::access(unreadable.c_str(), R_OK) != 0) {  // root reads anything
    report = AnalyzeFileContext(Context::Background(), unreadable);
    ASSERT_FALSE(report);
    EXPECT_EQ(report.error().message(), "open " + unreadable + ": Permission denied");
  }

  // An ended context wins before the file is examined: the missing path gives its error, not
  // the file system's.
  const Context cancelled = Context::Background().WithCancel();
  cancelled.Cancel();
  report = AnalyzeFileContext(cancelled, missing);
  ASSERT_FALSE(report);
  EXPECT_TRUE(report.error().Is(ErrCanceled)) << report.error().message();
}

// Reads through a file and ends the analysis's context on the given read.
class CancellingSource : public MatroskaSource {
 public:
  CancellingSource(MatroskaSource& inner, Context ctx, int cancel_on) : inner_(inner), ctx_(ctx), cancelOn_(cancel_on) {}
  Result<size_t> ReadAt(int64_t offset, std::span<uint8_t> out) override {
    if (++reads_ == cancelOn_) ctx_.Cancel();
    return inner_.ReadAt(offset, out);
  }
  int reads() const { return reads_; }

 private:
  MatroskaSource& inner_;
  Context ctx_;
  int cancelOn_;
  int reads_ = 0;
};

TEST(AnalyzeFile, ContextEndedDuringTheScanWins) {
  TempDir dir;
  // A Matroska head (EBML magic) is enough: the reader's reads go through the cancelling source.
  std::string bytes = Bytes({0x1A, 0x45, 0xDF, 0xA3, 0x80}, 8192);
  const std::string path = dir.Write("clip.mkv", bytes);
  const Context ctx = Context::Background().WithCancel();
  auto file = ContextFile::Open(ctx, path);
  ASSERT_TRUE(file);
  CancellingSource source(**file, ctx, 1);
  bool ran = false;
  auto report = GuardAnalysis(ctx, [&]() -> Result<AnalysisReport> {
    ran = true;
    return AnalyzeOpenedFile(path, static_cast<int64_t>(bytes.size()), source, NormalizeAnalyzeOptions({}));
  });
  EXPECT_TRUE(ran);
  ASSERT_FALSE(report);
  EXPECT_TRUE(report.error().Is(ErrCanceled));
  // After the cancellation every read of the file fails with the context's error.
  std::vector<uint8_t> buf(16);
  auto read = (*file)->ReadAt(0, buf);
  ASSERT_FALSE(read);
  EXPECT_TRUE(read.error().Is(ErrCanceled));
}

TEST(ContextFile, ReadSeekClose) {
  TempDir dir;
  const std::string path = dir.Write("f.bin", "0123456789");
  auto file = ContextFile::Open(Context::Background(), path);
  ASSERT_TRUE(file);
  std::vector<uint8_t> buf(4);
  ASSERT_EQ(*(*file)->Read(buf), 4u);
  EXPECT_EQ(std::string(buf.begin(), buf.end()), "0123");
  ASSERT_EQ(*(*file)->Seek(-3, SEEK_END), 7);
  ASSERT_EQ(*(*file)->Read(buf), 3u);
  EXPECT_EQ(std::string(buf.begin(), buf.begin() + 3), "789");
  EXPECT_EQ(*(*file)->Size(), 10);
  EXPECT_TRUE((*file)->Close());
  auto again = (*file)->Close();
  ASSERT_FALSE(again);
  EXPECT_NE(again.error().message().find("Invalid argument"), std::string::npos);
}

AnalyzeOption SeriesOn() {
  return [](AnalyzeOptions& o) {
    o.TestContinuousFileNames = true;
    o.HasTestContinuousFileNames = true;
  };
}

TEST(AnalyzeFile, NumberedSeriesWidensTheSize) {
  TempDir dir;
  const std::string first = dir.Write("rec001.ts", TSBytes(1000));
  const std::string second = dir.Write("rec002.ts", TSBytes(2000));
  const std::string fourth = dir.Write("rec004.ts", TSBytes(4000));
  dir.Write("rec01.ts", TSBytes(100000));    // shorter number
  dir.Write("rec0001.ts", TSBytes(100000));  // longer number
  dir.Write("REC002.TS", TSBytes(100000));   // other case
  dir.Write("rec003.m2ts", TSBytes(100000));  // other extension
  fs::create_directory(dir.path() / "rec005.ts");

  std::vector<Field> f = GeneralFields(first, {SeriesOn()});
  EXPECT_EQ(FieldValue(f, "Format"), "MPEG-TS");
  EXPECT_EQ(FieldValue(f, "File size"), "6.84 KiB");  // 7000 bytes
  EXPECT_EQ(FieldValue(f, "CompleteName_Last"), fourth);

  f = GeneralFields(second, {SeriesOn()});
  EXPECT_EQ(FieldValue(f, "File size"), "5.86 KiB");  // 6000 bytes
  EXPECT_EQ(FieldValue(f, "CompleteName_Last"), fourth);

  f = GeneralFields(fourth, {SeriesOn()});  // the last member starts no series
  EXPECT_EQ(FieldValue(f, "File size"), "3.91 KiB");
  EXPECT_EQ(FieldValue(f, "CompleteName_Last"), "");

  f = GeneralFields(first, {[](AnalyzeOptions& o) { o.TestContinuousFileNames = true; }, nullptr});
  EXPECT_EQ(FieldValue(f, "File size"), "1000 Bytes");  // the search needs both flags
  // Options apply in the order given; a null one is skipped.
  f = GeneralFields(first, {[](AnalyzeOptions& o) { o.TestContinuousFileNames = true; }, nullptr,
                            [](AnalyzeOptions& o) { o.HasTestContinuousFileNames = true; }});
  EXPECT_EQ(FieldValue(f, "File size"), "6.84 KiB");
  f = GeneralFields(first, {SeriesOn(), [](AnalyzeOptions& o) { o.TestContinuousFileNames = false; }});
  EXPECT_EQ(FieldValue(f, "File size"), "1000 Bytes");

  const ContinuousFileSet set = DetectContinuousFileSet(first);
  EXPECT_TRUE(set.found);
  EXPECT_EQ(set.count, 3);
  EXPECT_EQ(set.total, 7000);
  EXPECT_EQ(set.lastSize, 4000);
  // Without the analysed file's own number among the members there is no series.
  EXPECT_FALSE(DetectContinuousFileSet((dir.path() / "rec000.ts").string()).found);
}

TEST(AnalyzeFile, DVDTitleSetWidensTheSize) {
  TempDir dir;
  const std::string ps = Bytes({0, 0, 1, 0xBA}, 1000);
  const std::string one = dir.Write("VIDEO_TS/VTS_01_1.VOB", ps);
  const std::string two = dir.Write("VIDEO_TS/vts_01_2.vob", Bytes({0, 0, 1, 0xBA}, 3000));
  const std::string menu = dir.Write("VIDEO_TS/VTS_01_0.VOB", ps);
  dir.Write("VIDEO_TS/VTS_02_1.VOB", Bytes({0, 0, 1, 0xBA}, 50000));  // another title
  // A link inside the folder that leads out of it is not a member.
  dir.Write("outside.bin", std::string(70000, 'x'));
  fs::create_symlink(dir.path() / "outside.bin", dir.path() / "VIDEO_TS/VTS_01_3.VOB");

  std::vector<Field> f = GeneralFields(one);
  EXPECT_EQ(FieldValue(f, "Format"), "MPEG-PS");
  EXPECT_EQ(FieldValue(f, "File size"), "3.91 KiB");  // 4000 bytes
  EXPECT_EQ(FieldValue(f, "CompleteName_Last"), two);

  f = GeneralFields(menu);  // a menu VOB starts no title set
  EXPECT_EQ(FieldValue(f, "File size"), "1000 Bytes");

  const std::string lone = dir.Write("elsewhere/VTS_01_1.VOB", ps);  // not in VIDEO_TS
  EXPECT_EQ(FieldValue(GeneralFields(lone), "File size"), "1000 Bytes");

  struct Row {
    std::string path;
    bool want;
  };
  for (const Row& row : std::vector<Row>{{"/d/VIDEO_TS/VTS_01_1.VOB", true},
                                         {"/d/video_ts/vts_12_9.vob", true},
                                         {"/d/VIDEO_TS/VTS_01_0.VOB", false},
                                         {"/d/VIDEO_TS/VTS_1_1.VOB", false},
                                         {"/d/VIDEO/VTS_01_1.VOB", false},
                                         {"VTS_01_1.VOB", false}}) {
    EXPECT_EQ(IsDVDTitleVOBPath(row.path), row.want) << row.path;
  }
}

}  // namespace analyze_test
}  // namespace strev::mediaanalyzer
