// Run and DiscoverPlaylists over generated discs (ffmpeg clips, CLPI/MPLS from the tests'
// writers) as a folder and as a UDF image; the playlist records and the timeline builder.
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>

#include "discscanner/hook_support.h"
#include "discscanner/internal/settings/settings.h"
#include "discscanner/media_fixture.h"
#include "discscanner/pkg/disctally/disctally.h"
#include "discscanner/pkg/disctally/entry.h"
#include "discscanner/support.h"

namespace strev::discscanner::testing {
namespace entry_test {

namespace dt = strev::disctally;

// 00800 plays a BDAV clip, 00801 a plain 188-byte transport stream; both two seconds long.
DiscSpec EntryDisc() {
  DiscSpec spec;
  spec.title = "Entry Disc";
  spec.clips.push_back({"00001", FfmpegClip(ClipVideo::kAVC, ClipAudio::kAC3), ClipInfoFor(ClipVideo::kAVC, ClipAudio::kAC3)});
  // Cut to whole 188- and 192-byte packets, so that only the packet domain tells the clips apart.
  std::vector<uint8_t> ts = FfmpegClip(ClipVideo::kAVC, ClipAudio::kAC3, true);
  ts.resize(ts.size() / 9024 * 9024);
  spec.clips.push_back({"00002", ts, ClipInfoFor(ClipVideo::kAVC, ClipAudio::kAC3)});
  MplsSpec main;
  main.items = {PlayItemFor("00001", ClipVideo::kAVC, ClipAudio::kAC3)};
  MplsSpec plain_ts;
  plain_ts.items = {PlayItemFor("00002", ClipVideo::kAVC, ClipAudio::kAC3)};
  spec.playlists = {{"00800", main}, {"00801", plain_ts}};
  return spec;
}

class DiscEntry : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir();
    WriteDisc(DiscTree(EntryDisc()), dir_->Join("ENTRYDISC"), dir_->Join("entry.iso"));
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static std::string Folder() { return dir_->Join("ENTRYDISC"); }
  static std::string Image() { return dir_->Join("entry.iso"); }
  static TempDir* dir_;
};
TempDir* DiscEntry::dir_ = nullptr;

// Events recorded from any thread; phase events collapsed to their first.
struct StageLog {
  std::mutex mu;
  std::vector<dt::ProgressEvent> events;
  std::function<void(const dt::ProgressEvent&)> hook;

  std::function<void(const dt::ProgressEvent&)> Get() {
    return [this](const dt::ProgressEvent& e) {
      {
        std::lock_guard lock(mu);
        events.push_back(e);
      }
      if (hook) hook(e);
    };
  }
  std::vector<std::string> Stages() {
    std::lock_guard lock(mu);
    std::vector<std::string> out;
    for (const auto& e : events) {
      if (out.empty() || out.back() != e.Stage) out.push_back(e.Stage);
    }
    return out;
  }
  const dt::ProgressEvent* First(const std::string& stage) {
    for (const auto& e : events) {
      if (e.Stage == stage) return &e;
    }
    return nullptr;
  }
};

dt::Options Opts(const std::string& path, StageLog* log = nullptr) {
  dt::Options o;
  o.Path = path;
  o.Settings = dt::DefaultSettings("");
  o.Settings.FilterShortPlaylistsVal = 1;  // the clips are two seconds long
  if (log != nullptr) o.OnProgress = log->Get();
  return o;
}

// How many descriptors of this process refer to `path`.
int OpenHandles(const std::string& path) {
  int n = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    if (std::filesystem::read_symlink(entry.path(), ec) == std::filesystem::path(path)) ++n;
  }
  return n;
}

TEST_F(DiscEntry, RunEmitsTheStagesAndReports) {
  for (const std::string& path : {Folder(), Image()}) {
    SCOPED_TRACE(path);
    StageLog log;
    dt::Options o = Opts(path, &log);
    o.ReportPath = "/somewhere/report.txt";
    auto r = dt::Run(Context::Background(), o);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(log.Stages(), (std::vector<std::string>{"starting", "discovered", "scanning", "clipinfo", "playlist",
                                                      "stream", "initialize", "scan_complete", "rendering_report",
                                                      "done"}));
    const dt::ProgressEvent* discovered = log.First("discovered");
    ASSERT_NE(discovered, nullptr);
    EXPECT_EQ(discovered->Playlists, 2);
    EXPECT_EQ(discovered->ClipInfos, 2);
    EXPECT_EQ(discovered->Streams, 2);
    for (const auto& e : log.events) EXPECT_EQ(e.Path, path);
    EXPECT_GT(log.First("done")->Elapsed.count(), 0);
    EXPECT_GT(log.First("stream")->TotalBytes, 0u);

    EXPECT_EQ(r->Disc.Title, "Entry Disc");
    if (path == Folder()) {
      EXPECT_EQ(r->Disc.Label, "ENTRYDISC");
    }
    ASSERT_EQ(r->Playlists.size(), 2u);
    const dt::PlaylistInfo& main = r->Playlists[0].Name == "00800.MPLS" ? r->Playlists[0] : r->Playlists[1];
    EXPECT_EQ(main.Name, "00800.MPLS");
    EXPECT_NEAR(main.LengthSeconds, 2.0, 1e-9);
    EXPECT_GT(main.SizeBytes, 0u);
    EXPECT_EQ(main.TotalBitrateBps, static_cast<uint64_t>(static_cast<double>(main.SizeBytes) * 8 / 2.0));
    EXPECT_TRUE(main.IsValid);
    EXPECT_EQ(r->Scan.ScanError, "");
    EXPECT_TRUE(r->Scan.FileErrors.empty());
    EXPECT_EQ(r->ReportPath, "/somewhere/report.txt");
    EXPECT_NE(r->Report.find("PLAYLIST: 00800.MPLS"), std::string::npos);
    EXPECT_NE(r->QuickSummary.find("Playlist: 00800.MPLS"), std::string::npos);
    EXPECT_EQ(r->ForumsBlock.rfind("<--- BEGIN FORUMS PASTE --->", 0), 0u);
    EXPECT_TRUE(r->Timelines.empty());
    EXPECT_TRUE(r->Collection.empty());
    EXPECT_EQ(OpenHandles(path), 0);
  }
}

TEST_F(DiscEntry, DiscoverReadsNoStreamsAndRendersNothing) {
  StageLog log;
  auto r = dt::DiscoverPlaylists(Context::Background(), Opts(Image(), &log));
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(log.Stages(), (std::vector<std::string>{"starting", "discovered", "scanning", "clipinfo", "playlist",
                                                    "initialize", "scan_complete", "done"}));
  EXPECT_EQ(r->Report, "");
  EXPECT_EQ(r->ReportPath, "");
  ASSERT_EQ(r->Playlists.size(), 2u);
  // No packets counted: the size falls back to the clip's file size.
  const auto spec = EntryDisc();
  const dt::PlaylistInfo& main = r->Playlists[0].Name == "00800.MPLS" ? r->Playlists[0] : r->Playlists[1];
  EXPECT_EQ(main.SizeBytes, spec.clips[0].m2ts.size());
  EXPECT_GT(main.TotalBitrateBps, 0u);
}

TEST_F(DiscEntry, PlaylistOnlyIsExact) {
  struct Case {
    std::string name;
    std::string err;
  };
  for (const Case& c : std::vector<Case>{{"00800.mpls", "playlist not found: 00800.mpls"},
                                         {"00800", "playlist not found: 00800"},
                                         {"00801.MPLS", ""}}) {
    SCOPED_TRACE(c.name);
    StageLog log;
    dt::Options o = Opts(Folder(), &log);
    o.Settings.PlaylistOnly = c.name;
    auto r = dt::DiscoverPlaylists(Context::Background(), o);
    if (!c.err.empty()) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message(), c.err);
      EXPECT_EQ(log.Stages(), (std::vector<std::string>{"starting"}));
      continue;
    }
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(log.First("discovered")->Playlists, 1);
    ASSERT_EQ(r->Playlists.size(), 1u);
    EXPECT_EQ(r->Playlists[0].Name, "00801.MPLS");
  }
}

TEST_F(DiscEntry, FailuresBeforeAndDuringTheScan) {
  StageLog log;
  auto r = dt::Run(Context::Background(), Opts("", &log));
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Is(dt::ErrPathRequired));
  EXPECT_EQ(r.error().message(), "path is required");

  Context canceled = Context::Background().WithCancel();
  canceled.Cancel();
  r = dt::Run(canceled, Opts(Image(), &log));
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Is(ErrCanceled));
  EXPECT_TRUE(log.events.empty());

  TempDir empty;
  r = dt::Run(Context::Background(), Opts(empty.path(), &log));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "unable to locate BD structure");
  EXPECT_EQ(log.Stages(), (std::vector<std::string>{"starting"}));
}

TEST_F(DiscEntry, CancelDuringTheScanClosesTheDisc) {
  for (const char* stage : {"clipinfo", "stream"}) {
    SCOPED_TRACE(stage);
    StageLog log;
    Context ctx = Context::Background().WithCancel();
    log.hook = [&](const dt::ProgressEvent& e) {
      if (e.Stage == stage) ctx.Cancel();
    };
    auto r = dt::Run(ctx, Opts(Image(), &log));
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().Is(ErrCanceled));
    EXPECT_EQ(log.First("scan_complete"), nullptr);
    EXPECT_EQ(log.First("done"), nullptr);
    EXPECT_EQ(OpenHandles(Image()), 0);
  }
}

TEST_F(DiscEntry, TimelinesFromRunAndDiscovery) {
  dt::Options o = Opts(Image());
  o.IncludeTimeline = true;
  auto found = dt::DiscoverPlaylists(Context::Background(), o);
  ASSERT_TRUE(found) << found.error().message();
  ASSERT_EQ(found->Timelines.size(), 2u);
  for (const auto& t : found->Timelines) {
    SCOPED_TRACE(t.Name);
    EXPECT_FALSE(t.Scanned);
    // Discovery never looks at packet sizes.
    EXPECT_TRUE(t.Complete) << (t.Err ? t.Err->message() : "");
    ASSERT_EQ(t.Items.size(), 1u);
    EXPECT_EQ(t.Items[0].Duration45, kClipLength45);
    ASSERT_FALSE(t.Items[0].Angles.empty());
  }
  for (const auto& t : found->Timelines) {
    EXPECT_EQ(t.Items[0].Angles[0].Source.LogicalClip, t.Name == "00800.MPLS" ? "00001.M2TS" : "00002.M2TS");
  }

  auto ran = dt::Run(Context::Background(), o);
  ASSERT_TRUE(ran) << ran.error().message();
  ASSERT_EQ(ran->Timelines.size(), 2u);
  std::map<std::string, const dt::PlaylistTimeline*> by_name;
  for (const auto& t : ran->Timelines) by_name[t.Name] = &t;
  const dt::PlaylistTimeline* bdav = by_name.at("00800.MPLS");
  EXPECT_TRUE(bdav->Scanned);
  EXPECT_TRUE(bdav->Complete);
  const dt::PlaylistTimeline* ts = by_name.at("00801.MPLS");
  EXPECT_FALSE(ts->Complete);
  ASSERT_TRUE(ts->Err.has_value());
  EXPECT_TRUE(ts->Err->Is(dt::video::ErrUnsupportedSourceMapping));
  EXPECT_EQ(ts->Items[0].Angles[0].Err->message(),
            "unsupported video source mapping: 188-byte TS and CLPI packet domains require mapping");
}

TEST_F(DiscEntry, VideoConsumerCollection) {
  RecorderFactory factory;
  dt::Options o = Opts(Folder());
  o.VideoConsumer = factory.Get();
  auto r = dt::Run(Context::Background(), o);
  ASSERT_TRUE(r) << r.error().message();
  // One video stream per stream file, the files in name order; timelines come with a consumer.
  ASSERT_EQ(r->Collection.size(), 2u);
  EXPECT_EQ(r->Collection[0].Info.Source.LogicalClip, "00001.M2TS");
  EXPECT_EQ(r->Collection[1].Info.Source.LogicalClip, "00002.M2TS");
  EXPECT_EQ(r->Timelines.size(), 2u);
  EXPECT_GT(factory.made.size(), 0u);
}

TEST(DiscEntryRecords, DefaultSettings) {
  dt::Settings s = dt::DefaultSettings("");
  EXPECT_EQ(s.ReportFileName, "DiscTally_{0}");
  EXPECT_EQ(dt::DefaultSettings("/out").ReportFileName, "/out/DiscTally_{0}");
  dt::Settings want{.GenerateStreamDiagnostics = true,
                    .EnableSSIF = true,
                    .FilterLoopingPlaylists = true,
                    .FilterShortPlaylists = true,
                    .FilterShortPlaylistsVal = 20,
                    .GenerateTextSummary = true,
                    .ReportFileName = "DiscTally_{0}",
                    .IncludeVersionAndNotes = true};
  EXPECT_EQ(s, want);
  // Every field survives the trip through the scanner's own record.
  dt::Settings all{true, true, true, true, true, true, 7, true, true, "x", true, true, true, "p", true, true};
  EXPECT_EQ(dt::fromScannerSettings(dt::toScannerSettings(all)), all);
}

std::shared_ptr<bdrom::PlaylistFile> RecordPlaylist(double length, bool loops = false) {
  auto p = std::make_shared<bdrom::PlaylistFile>();
  p->Name = "00001.MPLS";
  p->IsInitialized = true;
  p->HasLoops = loops;
  p->Settings = settings::Default("");
  auto clip = std::make_shared<bdrom::StreamClip>();
  clip->Name = "00001.M2TS";
  clip->Length = length;
  clip->FileSize = 1000;
  p->StreamClips = {clip};
  return p;
}

TEST(DiscEntryRecords, PlaylistValidity) {
  struct Case {
    double length;
    bool loops;
    bool valid;
  };
  for (const Case& c : std::vector<Case>{{19.9, false, false}, {20, false, true}, {20, true, false}, {600, false, true}}) {
    SCOPED_TRACE(c.length);
    EXPECT_EQ(dt::buildPlaylistInfo(*RecordPlaylist(c.length, c.loops), false).IsValid, c.valid);
  }
  auto uninitialised = RecordPlaylist(600);
  uninitialised->IsInitialized = false;
  EXPECT_FALSE(dt::buildPlaylistInfo(*uninitialised, false).IsValid);
}

TEST(DiscEntryRecords, SizeFallbackAndAngles) {
  auto p = RecordPlaylist(10);
  auto again = std::make_shared<bdrom::StreamClip>(*p->StreamClips[0]);
  auto angle = std::make_shared<bdrom::StreamClip>(*p->StreamClips[0]);
  angle->Name = "00002.M2TS";
  angle->AngleIndex = 1;
  p->StreamClips.push_back(again);
  p->StreamClips.push_back(angle);
  dt::PlaylistInfo with = dt::buildPlaylistInfo(*p, true);
  EXPECT_EQ(with.SizeBytes, 1000u);  // the name counts once; the angle not at all
  EXPECT_DOUBLE_EQ(with.LengthSeconds, 20);
  EXPECT_EQ(with.TotalBitrateBps, 400u);
  dt::PlaylistInfo without = dt::buildPlaylistInfo(*p, false);
  EXPECT_EQ(without.SizeBytes, 0u);
  EXPECT_EQ(without.TotalBitrateBps, 0u);

  auto only_angles = RecordPlaylist(10);
  only_angles->StreamClips[0]->AngleIndex = 1;
  dt::PlaylistInfo none = dt::buildPlaylistInfo(*only_angles, true);
  EXPECT_EQ(none.LengthSeconds, 0);
  EXPECT_EQ(none.TotalBitrateBps, 0u);

  dt::ScanInfo scan = dt::buildScanInfo(std::nullopt, {});
  EXPECT_EQ(scan.ScanError, "");
  EXPECT_TRUE(scan.FileErrors.empty());
  scan = dt::buildScanInfo(Error::New("stopped"), {{"00001.M2TS", Error::New("bad read")}});
  EXPECT_EQ(scan.ScanError, "stopped");
  EXPECT_EQ(scan.FileErrors, (std::map<std::string, std::string>{{"00001.M2TS", "bad read"}}));
}

bdrom::TimelineAngle CapturedAngle(int index, const std::string& clip) {
  bdrom::TimelineAngle a;
  a.Index = index;
  a.Source = {.Path = "BDMV/STREAM/" + clip, .Kind = "m2ts", .LogicalClip = clip};
  a.Video = {dt::video::Mapping{.PID = 0x1011, .Codec = 0x1B, .Role = dt::video::kRolePrimary}};
  a.STC = dt::video::STCSequence{.ID = 0, .PCRPID = 0x1001};
  return a;
}

std::shared_ptr<bdrom::PlaylistFile> TimelinePlaylist(std::vector<bdrom::TimelineItem> items) {
  auto p = std::make_shared<bdrom::PlaylistFile>();
  p->Name = "00001.MPLS";
  p->CaptureTimeline = true;
  p->TimelineItems = std::move(items);
  return p;
}

TEST(DiscTimelines, ConnectionConditionsAndAngles) {
  struct Case {
    const char* name;
    uint8_t connection;
    bool with_angle;
    std::optional<Error> second_angle_err;
    bool complete;
    std::string item_err;
  };
  const std::vector<Case> cases = {
      {"condition 1", 1, true, std::nullopt, true, ""},
      {"condition 5", 5, true, std::nullopt, true, ""},
      {"condition 6", 6, true, std::nullopt, true, ""},
      {"condition 3", 3, true, std::nullopt, false, "unsupported video source mapping: connection condition 3"},
      {"condition 3 without angles", 3, false, std::nullopt, true,
       "unsupported video source mapping: connection condition 3"},
      {"error on the second angle", 1, true, Error::New("missing source"), true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bdrom::TimelineItem item{.Index = 0, .In45 = 100, .Out45 = 4600, .Offset45 = 0, .Duration45 = 4500,
                             .Connection = c.connection};
    if (c.with_angle) {
      item.Angles.push_back(CapturedAngle(0, "00001.M2TS"));
      bdrom::TimelineAngle second = CapturedAngle(1, "00002.M2TS");
      second.Err = c.second_angle_err;
      item.Angles.push_back(second);
    }
    auto t = dt::buildTimelines({TimelinePlaylist({item})}, {}, true);
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].Complete, c.complete);
    EXPECT_EQ(t[0].Items[0].Err ? t[0].Items[0].Err->message() : "", c.item_err);
    if (!c.item_err.empty()) {
      EXPECT_TRUE(t[0].Items[0].Err->Is(dt::video::ErrUnsupportedSourceMapping));
    }
    if (!c.complete) {
      EXPECT_EQ(t[0].Err->message(), c.item_err);
    }
  }
}

TEST(DiscTimelines, CaptureStateAndPacketSize) {
  auto not_captured = TimelinePlaylist({});
  not_captured->CaptureTimeline = false;
  auto t = dt::buildTimelines({not_captured}, {}, false);
  EXPECT_FALSE(t[0].Complete);
  EXPECT_TRUE(t[0].Items.empty());
  EXPECT_FALSE(t[0].Err.has_value());

  auto failed = TimelinePlaylist({});
  failed->TimelineErr = Error::New("playlist truncated");
  t = dt::buildTimelines({failed}, {}, false);
  EXPECT_FALSE(t[0].Complete);
  EXPECT_EQ(t[0].Err->message(), "playlist truncated");

  // Angle errors join with the packet-size error and with the capture error, in order.
  bdrom::TimelineItem item{.Duration45 = 45000, .Connection = 1};
  bdrom::TimelineAngle main = CapturedAngle(0, "00001.M2TS");
  main.Err = Error::New("stc missing");
  item.Angles = {main, CapturedAngle(1, "00009.M2TS")};
  auto file = std::make_shared<bdrom::StreamFile>();
  file->PacketSize = 188;
  bdrom::StreamFileTable files = {{"00001.M2TS", file}, {"00009.M2TS", file}};
  auto p = TimelinePlaylist({item});
  p->TimelineErr = Error::New("capture");
  t = dt::buildTimelines({p}, files, true);
  const std::string mapping = "unsupported video source mapping: 188-byte TS and CLPI packet domains require mapping";
  EXPECT_EQ(t[0].Items[0].Angles[0].Err->message(), "stc missing\n" + mapping);
  EXPECT_EQ(t[0].Err->message(), "capture\nstc missing\n" + mapping);
  // Discovery does not look at packet sizes; an unknown clip gets no packet-size error.
  t = dt::buildTimelines({TimelinePlaylist({item})}, files, false);
  EXPECT_EQ(t[0].Items[0].Angles[1].Err, std::nullopt);
  t = dt::buildTimelines({TimelinePlaylist({item})}, {}, true);
  EXPECT_EQ(t[0].Items[0].Angles[0].Err->message(), "stc missing");
}

TEST(DiscTimelines, ResultsAreOwnedCopies) {
  bdrom::TimelineItem item{.Duration45 = 45000, .Connection = 1};
  item.Angles = {CapturedAngle(0, "00001.M2TS")};
  auto p = TimelinePlaylist({item});
  auto first = dt::buildTimelines({p}, {}, false);
  first[0].Items[0].Angles[0].Video[0].PID = 1;
  first[0].Items[0].Angles[0].STC->PCRPID = 2;
  auto second = dt::buildTimelines({p}, {}, false);
  EXPECT_EQ(second[0].Items[0].Angles[0].Video[0].PID, 0x1011);
  EXPECT_EQ(second[0].Items[0].Angles[0].STC->PCRPID, 0x1001);
}

}  // namespace entry_test
}  // namespace strev::discscanner::testing
