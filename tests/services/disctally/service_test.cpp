// The disc-scan service on generated discs and with stand-in runners: reports written 0600,
// read back, the selector, the image read-error rule and the failures.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <mutex>

#include "discscanner/media_fixture.h"
#include "discscanner/support.h"
#include "services/disctally/disctally.h"

namespace strev::disctallysvc {
namespace service_test {

namespace fsys = std::filesystem;
using discscanner::testing::TempDir;

class LineLogger : public api::Logger {
 public:
  void Log(api::LogLevel level, std::string_view message) override {
    std::lock_guard lock(mu);
    lines.emplace_back(std::string(api::LogLevelName(level)) + " " + std::string(message));
  }
  bool Has(const std::string& line) {
    std::lock_guard lock(mu);
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
  std::mutex mu;
  std::vector<std::string> lines;
};

// One two-second playlist, 00800, on a folder and an image.
discscanner::testing::DiscSpec ServiceDisc() {
  using namespace discscanner::testing;
  DiscSpec spec;
  spec.title = "Service Disc";
  spec.clips.push_back({"00001", FfmpegClip(ClipVideo::kAVC, ClipAudio::kAC3), ClipInfoFor(ClipVideo::kAVC, ClipAudio::kAC3)});
  MplsSpec main;
  main.items = {PlayItemFor("00001", ClipVideo::kAVC, ClipAudio::kAC3)};
  spec.playlists = {{"00800", main}};
  return spec;
}

class DiscScanService : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir();
    discscanner::testing::WriteDisc(discscanner::testing::DiscTree(ServiceDisc()), dir_->Join("SERVICEDISC"),
                                    dir_->Join("service.iso"));
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static std::string Folder() { return dir_->Join("SERVICEDISC"); }
  static std::string Image() { return dir_->Join("service.iso"); }
  static TempDir* dir_;
};
TempDir* DiscScanService::dir_ = nullptr;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(DiscScanService, PlaylistReportIsWrittenAndReadBack) {
  for (const std::string& disc : {Folder(), Image()}) {
    SCOPED_TRACE(disc);
    TempDir out;
    auto log = std::make_shared<LineLogger>();
    Service service(log);
    std::vector<std::string> messages;
    std::mutex mu;
    Context ctx = WithProgressReporter(Context::Background(), [&](const std::string& m) {
      std::lock_guard lock(mu);
      messages.push_back(m);
    });
    const std::string path = out.Join("reports/sub/00800.txt");
    auto written = service.ExecuteForPlaylist(ctx, disc, " BDMV\\PLAYLIST\\00800.mpls ", path, false);
    ASSERT_TRUE(written) << written.error().message();
    EXPECT_EQ(*written, path);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(fsys::status(out.Join("reports/sub")).permissions() & fsys::perms::all,
              fsys::perms::owner_all | fsys::perms::group_read | fsys::perms::group_exec | fsys::perms::others_read |
                  fsys::perms::others_exec);
    // Nothing but the report is left in its directory.
    EXPECT_EQ(std::distance(fsys::directory_iterator(out.Join("reports/sub")), fsys::directory_iterator()), 1);

    // The two-second playlist was named, so it is reported although it is short.
    const std::string report = ReadFile(path);
    EXPECT_NE(report.find("PLAYLIST: 00800.MPLS"), std::string::npos);
    EXPECT_EQ(report.find("STREAM DIAGNOSTICS:"), std::string::npos);

    auto parsed = service.ParseOutput(Context::Background(), path);
    ASSERT_TRUE(parsed) << parsed.error().message();
    EXPECT_EQ(parsed->at("title"), "Service Disc");
    EXPECT_EQ(parsed->at("length"), "0:00:02.000 (h:m:s.ms)");
    EXPECT_TRUE(parsed->contains("label"));
    EXPECT_NE(parsed->at("size").find(" bytes"), std::string::npos);
    EXPECT_NE(parsed->at("summary").find("Playlist: 00800.MPLS"), std::string::npos);

    EXPECT_TRUE(log->Has("debug disctally: normalized playlist name: 00800.MPLS"));
    EXPECT_TRUE(log->Has("debug disctally: progress stage=done percent=100% bdmvPath=" + disc + " playlist=00800.MPLS"));
    EXPECT_TRUE(log->Has("debug disctally: output file found at " + path));
    EXPECT_NE(std::find(messages.begin(), messages.end(), "Scanning: " + disc), messages.end());
    EXPECT_NE(std::find(messages.begin(), messages.end(), "Found 1 playlists, 1 clip infos, 1 streams"), messages.end());
    EXPECT_NE(std::find(messages.begin(), messages.end(), "Rendering report"), messages.end());
  }
}

TEST_F(DiscScanService, SummaryOnlyAndFullScan) {
  TempDir out;
  Service service(nullptr);
  auto written = service.ExecuteForPlaylist(Context::Background(), Folder(), "800", out.Join("s.txt"), true);
  // "800" is 800.MPLS, which the disc does not have.
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().message(), "disctally: execution failed: playlist not found: 800.MPLS");
  written = service.ExecuteForPlaylist(Context::Background(), Folder(), "00800", out.Join("s.txt"), true);
  ASSERT_TRUE(written) << written.error().message();
  EXPECT_EQ(ReadFile(*written).rfind("QUICK SUMMARY:\n\n", 0), 0u);

  // The whole disc: the short playlist is left out by the validity filter, so the report is the
  // disc header only; it is still written.
  auto full = service.ExecuteFullScan(Context::Background(), Folder(), out.Join("full"), {});
  ASSERT_TRUE(full) << full.error().message();
  EXPECT_EQ(full->outputPath, out.Join("full") + "/BD_FULL.txt");
  EXPECT_EQ(ReadFile(full->outputPath), full->report);
  EXPECT_EQ(full->report.find("PLAYLIST:"), std::string::npos);
}

TEST(DiscScanServiceUnits, SelectorNormalisation) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {" BDMV\\PLAYLIST\\00800.mpls ", "00800.MPLS"},
      {"800", "800.MPLS"},
      {"", ".MPLS"},
      {"BDMV/PLAYLIST/ 00001.MPLS", "00001.MPLS"},
      {"dir/", ".MPLS"},
      {"00002.Mpls", "00002.MPLS"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(normalizePlaylistSelector(in), want) << in;
}

scan::Result ImageResult(std::map<std::string, std::string> file_errors) {
  scan::Result r;
  r.Report = "report\n";
  r.Scan.FileErrors = std::move(file_errors);
  scan::PlayItem item;
  scan::Angle angle;
  angle.Source = {.Path = "BDMV/STREAM/SSIF/00001.ssif", .Kind = "ssif", .LogicalClip = "00001.M2TS"};
  item.Angles = {angle};
  scan::PlaylistTimeline main{.Name = "00800.MPLS", .Items = {item}};
  scan::PlayItem other_item = item;
  other_item.Angles[0].Source = {.Path = "BDMV/STREAM/00009.m2ts", .Kind = "m2ts", .LogicalClip = "00009.M2TS"};
  scan::PlaylistTimeline other{.Name = "00900.MPLS", .Items = {other_item}};
  r.Timelines = {main, other};
  return r;
}

TEST(DiscScanServiceUnits, ImageCheckRule) {
  const std::string unreadable =
      "disctally: selected ISO content could not be read; use a readable decrypted 3D Blu-ray image";
  const std::string unassociated = "disctally: cannot associate ISO scan errors with selected content";
  struct Case {
    const char* name;
    std::vector<std::string> requested;
    scan::Result result;
    std::string want;  // "" passes
  };
  scan::Result incomplete = ImageResult({});
  incomplete.Scan.ScanError = "context canceled";
  scan::Result no_timelines = ImageResult({{"00001.M2TS", "bad"}});
  no_timelines.Timelines.clear();
  scan::Result no_items = ImageResult({{"00001.M2TS", "bad"}});
  no_items.Timelines[0].Items.clear();
  scan::Result no_clip = ImageResult({{"00001.M2TS", "bad"}});
  no_clip.Timelines[0].Items[0].Angles[0].Source.LogicalClip.clear();
  const std::vector<Case> cases = {
      {"overall scan error", {"00800"}, incomplete, "disctally: incomplete ISO scan; use a readable decrypted 3D Blu-ray image"},
      {"no file errors", {"00800"}, ImageResult({}), ""},
      {"error outside the selection", {"00800"}, ImageResult({{"00009.M2TS", "bad"}}), ""},
      {"clip information of the selection", {"00800"}, ImageResult({{"00001.clpi", "bad"}}), unreadable},
      {"stream file of the selection", {"00800.mpls"}, ImageResult({{"00001.M2TS", "bad"}}), unreadable},
      {"interleaved file of the selection", {"00800"}, ImageResult({{"00001.SSIF", "bad"}}), unreadable},
      {"playlist file of the selection", {"00800"}, ImageResult({{"00800.MPLS", "bad"}}), unreadable},
      {"no request selects every timeline", {}, ImageResult({{"00009.M2TS", "bad"}}), unreadable},
      {"requested playlist without timeline", {"00700"}, ImageResult({{"00009.M2TS", "bad"}}), unassociated},
      {"no timelines", {"00800"}, no_timelines, unassociated},
      {"selected timeline without items", {"00800"}, no_items, unassociated},
      {"item without a logical clip", {"00800"}, no_clip, unassociated},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = validateISOScan(c.requested, c.result);
    EXPECT_EQ(got ? "" : got.error().message(), c.want);
  }
}

// A runner that records its request and answers with a prepared result.
struct FakeRunner {
  scan::Result result;
  std::optional<Error> err;
  std::vector<RunnerRequest> requests;
  Runner Get() {
    return [this](const Context&, const RunnerRequest& r) -> Result<scan::Result> {
      requests.push_back(r);
      if (err) return std::unexpected(*err);
      return result;
    };
  }
};

TEST(DiscScanServiceUnits, ImageSourcesAndReportPaths) {
  TempDir tmp;
  std::ofstream(tmp.Join("disc.iso")) << "image";
  fsys::create_directory(tmp.Join("folder.ISO"));
  Service service(nullptr);
  FakeRunner runner;
  service.SetRunner(runner.Get());

  // A read error in the selected clip's information file: the call fails and nothing is written.
  runner.result = ImageResult({{"00001.CLPI", "read error"}});
  auto got = service.ExecuteForPlaylist(Context::Background(), tmp.Join("disc.iso"), "00800", tmp.Join("a.txt"), false);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message(),
            "disctally: selected ISO content could not be read; use a readable decrypted 3D Blu-ray image");
  EXPECT_FALSE(fsys::exists(tmp.Join("a.txt")));
  ASSERT_EQ(runner.requests.size(), 1u);
  EXPECT_TRUE(runner.requests[0].image);
  EXPECT_EQ(runner.requests[0].playlistName, "00800.MPLS");

  // A folder named like an image is a folder: no image check, so file errors do not fail it.
  got = service.ExecuteForPlaylist(Context::Background(), tmp.Join("folder.ISO"), "00800", tmp.Join("b.txt"), false);
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_FALSE(runner.requests.back().image);

  // A blank report path from the scan keeps the given one; a real one replaces it.
  runner.result = ImageResult({});
  runner.result.ReportPath = "  ";
  got = service.ExecuteForPlaylist(Context::Background(), tmp.Join("folder.ISO"), "1", tmp.Join("c.txt"), false);
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, tmp.Join("c.txt"));
  runner.result.ReportPath = tmp.Join("other.txt");
  got = service.ExecuteForPlaylist(Context::Background(), tmp.Join("folder.ISO"), "1", tmp.Join("d.txt"), false);
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, tmp.Join("other.txt"));
  EXPECT_EQ(ReadFile(tmp.Join("other.txt")), "report\n");

  // A full image scan checks the listed playlists.
  runner.result = ImageResult({{"00009.M2TS", "read error"}});
  auto full = service.ExecuteFullScan(Context::Background(), tmp.Join("disc.iso"), tmp.Join("full"), {"00800"});
  ASSERT_TRUE(full) << full.error().message();
  EXPECT_EQ(runner.requests.back().playlistName, "");
  EXPECT_EQ(runner.requests.back().outputPath, tmp.Join("full") + "/BD_FULL.txt");
}

TEST(DiscScanServiceUnits, Failures) {
  TempDir tmp;
  Service service(nullptr);
  FakeRunner runner;
  service.SetRunner(runner.Get());
  struct Case {
    const char* name;
    std::function<Result<std::string>()> call;
    std::string want;
  };
  Context canceled = Context::Background().WithCancel();
  canceled.Cancel();
  std::ofstream(tmp.Join("file")) << "x";
  const std::vector<Case> cases = {
      {"canceled", [&] { return service.ExecuteForPlaylist(canceled, tmp.path(), "1", tmp.Join("o.txt"), false); },
       "disctally: scan canceled: context canceled"},
      {"output dir under a file",
       [&] { return service.ExecuteForPlaylist(Context::Background(), tmp.path(), "1", tmp.Join("file/x/o.txt"), false); },
       "disctally: create output dir: "},
      {"missing image", [&] {
         return service.ExecuteForPlaylist(Context::Background(), tmp.Join("gone.iso"), "1", tmp.Join("o.txt"), false);
       },
       "disctally: inspect ISO source: "},
      {"empty report", [&] { return service.ExecuteForPlaylist(Context::Background(), tmp.path(), "1", tmp.Join("o.txt"), false); },
       "disctally: empty report content"},
  };
  runner.result.Report = " \n ";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = c.call();
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message().substr(0, c.want.size()), c.want);
  }
  runner.err = Error::New("boom");
  auto got = service.ExecuteForPlaylist(Context::Background(), tmp.path(), "1", tmp.Join("o.txt"), false);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message(), "disctally: execution failed: boom");
  EXPECT_FALSE(fsys::exists(tmp.Join("o.txt")));
}

TEST(DiscScanServiceUnits, ReplacesAnExistingReport) {
  TempDir tmp;
  const std::string path = tmp.Join("r.txt");
  std::ofstream(path) << "old and longer content";
  fsys::permissions(path, fsys::perms::owner_all | fsys::perms::others_read);
  Service service(nullptr);
  FakeRunner runner;
  runner.result.Report = "new\n";
  service.SetRunner(runner.Get());
  ASSERT_TRUE(service.ExecuteForPlaylist(Context::Background(), tmp.path(), "1", path, false));
  EXPECT_EQ(ReadFile(path), "new\n");
  EXPECT_EQ(fsys::status(path).permissions() & fsys::perms::all, fsys::perms::owner_read | fsys::perms::owner_write);
}

TEST(DiscScanServiceUnits, ParseOutput) {
  TempDir tmp;
  Service service(nullptr);
  struct Case {
    const char* name;
    std::string text;
    std::map<std::string, std::string> want;
  };
  const std::vector<Case> cases = {
      {"nothing known", "hello\n", {}},
      {"first occurrences, trimmed", "Disc Title:   A Film  \nDisc Label:     LBL\nDisc Size:  1,000 bytes\nLength: 1:00\nLength: 2:00\n",
       {{"title", "A Film"}, {"label", "LBL"}, {"size", "1,000 bytes"}, {"length", "1:00"}}},
      {"last line without a line feed", "Disc Label: X\nLength: 0:01:00.000", {{"label", "X"}}},
      {"quick summary", "QUICK SUMMARY:\n\nPlaylist: 00800.MPLS\nLength: 0:00:02.000\n",
       {{"length", "0:00:02.000"}, {"summary", ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(tmp.Join("r.txt"), std::ios::trunc) << c.text;
    auto got = service.ParseOutput(Context::Background(), tmp.Join("r.txt"));
    ASSERT_TRUE(got) << got.error().message();
    auto want = c.want;
    if (want.contains("summary")) {
      ASSERT_TRUE(got->contains("summary"));
      EXPECT_NE(got->at("summary").find("Playlist: 00800.MPLS"), std::string::npos);
      want["summary"] = got->at("summary");
    }
    EXPECT_EQ(*got, want);
  }
  auto missing = service.ParseOutput(Context::Background(), tmp.Join("none.txt"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message().rfind("disctally: read output: ", 0), 0u);
}

}  // namespace service_test
}  // namespace strev::disctallysvc
