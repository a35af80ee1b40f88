// The disc scan end to end over discs made of ffmpeg clips: a folder and its ISO twin give the
// same records, parallel and sequential scans agree, progress reports, per-file errors,
// cancellation, files that no playlist plays, and the final 50 Hz and 3D pass.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "discscanner/hook_support.h"
#include "discscanner/internal/bdrom/bdrom.h"
#include "discscanner/internal/settings/settings.h"
#include "discscanner/media_fixture.h"
#include "discscanner/support.h"

namespace strev::discscanner::testing {
namespace {

settings::Settings ScanSettings() {
  settings::Settings s = settings::Default("/tmp");
  s.ExtendedStreamDiagnostics = true;
  return s;
}

// Four clips from ffmpeg, a stream file nobody plays, one that is not a transport stream, a
// clip information file of an unknown type, and a playlist that is not one.
DiscSpec FeatureDisc() {
  DiscSpec spec;
  spec.title = "Feature Disc";
  auto add = [&](const std::string& name, ClipVideo v, ClipAudio a) {
    spec.clips.push_back({name, FfmpegClip(v, a), ClipInfoFor(v, a)});
  };
  add("00001", ClipVideo::kAVC, ClipAudio::kAC3);
  add("00002", ClipVideo::kHEVC10, ClipAudio::kEAC3);
  add("00003", ClipVideo::kAVC, ClipAudio::kLPCM);
  add("00005", ClipVideo::kAVC, ClipAudio::kAC3);  // no playlist plays it
  spec.clips.push_back({"00006", std::vector<uint8_t>(192 * 5, 0), ClipInfoFor(ClipVideo::kAVC, ClipAudio::kAC3)});
  MplsSpec feature;
  feature.items = {PlayItemFor("00001", ClipVideo::kAVC, ClipAudio::kAC3),
                   PlayItemFor("00002", ClipVideo::kHEVC10, ClipAudio::kEAC3)};
  feature.marks = {{1, 0, kClipIn45}, {1, 1, kClipIn45 + 45000}};
  MplsSpec lpcm;
  lpcm.items = {PlayItemFor("00003", ClipVideo::kAVC, ClipAudio::kLPCM)};
  MplsSpec again;
  again.items = {PlayItemFor("00001", ClipVideo::kAVC, ClipAudio::kAC3)};
  MplsSpec broken;
  broken.items = {PlayItemFor("00006", ClipVideo::kAVC, ClipAudio::kAC3)};
  spec.playlists = {{"00000", feature}, {"00001", lpcm}, {"00002", again}, {"00003", broken}};
  return spec;
}

UdfNode FeatureTree() {
  UdfNode tree = DiscTree(FeatureDisc());
  for (UdfNode& child : tree.children[0].children) {
    if (child.name == "PLAYLIST") child.children.push_back({.name = "00009.mpls", .data = "NOTAPLAYLIST"});
    if (child.name == "CLIPINF") child.children.push_back({.name = "00007.clpi", .data = "HDMV9999" + std::string(60, '\0')});
  }
  return tree;
}

struct ScanRun {
  std::unique_ptr<bdrom::BDROM> disc;
  bdrom::ScanResult result;
  std::vector<bdrom::ScanProgress> progress;
  RecorderFactory factory;
};

std::unique_ptr<ScanRun> ScanDisc(const std::string& path, const Context& ctx = Context::Background(),
                                  const std::function<void(ScanRun&, const bdrom::ScanProgress&)>& on_progress = nullptr,
                                  bool with_hook = true) {
  auto run = std::make_unique<ScanRun>();
  auto disc = bdrom::New(path, ScanSettings());
  EXPECT_TRUE(disc) << (disc ? "" : disc.error().message());
  if (!disc) return run;
  run->disc = std::move(*disc);
  run->disc->CaptureTimeline = true;
  if (with_hook) run->disc->VideoConsumer = run->factory.Get();
  ScanRun* r = run.get();
  run->result = run->disc->ScanWithProgress(ctx, [r, &on_progress](const bdrom::ScanProgress& p) {
    r->progress.push_back(p);
    if (on_progress) on_progress(*r, p);
  });
  return run;
}

std::string Num(double v) {
  std::ostringstream out;
  out.precision(12);
  out << v;
  return out.str();
}

std::string ErrText(const std::optional<Error>& e) { return e ? e->message() : "-"; }

// Everything the scan fills, as text: two scans with equal dumps gave equal records.
std::string Dump(const ScanRun& run) {
  std::ostringstream o;
  const bdrom::BDROM& d = *run.disc;
  o << "flags " << d.IsBDPlus << d.IsBDJava << d.IsDBOX << d.IsPSP << d.Is3D << d.Is50Hz << d.IsUHD << " size "
    << d.Size << " title " << d.DiscTitle << "\n";
  o << "scan error " << ErrText(run.result.ScanError) << "\n";
  for (const auto& [name, err] : run.result.FileErrors) o << "error " << name << ": " << err.message() << "\n";
  for (const auto& p : run.progress) {
    o << "progress " << p.Stage << " " << p.Completed << "/" << p.Total << " " << p.ProcessedBytes << "/" << p.TotalBytes << "\n";
  }
  auto stream_text = [&](const stream::Info& s) {
    std::ostringstream t;
    t << s->PID << " type " << int(s->StreamType) << " [" << s->Description() << "] bytes " << s->PayloadBytes
      << " packets " << s->PacketCount << " seconds " << Num(s->PacketSeconds) << " rate " << s->BitRate << " active "
      << s->ActiveBitRate << " vbr " << s->IsVBR << " init " << s->IsInitialized;
    if (const auto* v = stream::AsVideo(s); v != nullptr && v->ExtendedData) {
      if (const auto* hevc = std::any_cast<stream::HEVCExtendedData>(v->ExtendedData.get())) {
        for (const auto& text : hevc->ExtendedFormatInfo) t << " | " << text;
      }
    }
    if (const auto* a = stream::AsAudio(s); a != nullptr && a->CoreStream) t << " core [" << a->CoreStream->Description() << "]";
    return t.str();
  };
  for (const auto& [name, f] : d.StreamFiles) {
    o << "file " << name << " packet " << f->PacketSize << " size " << f->Size << " length " << Num(f->Length) << " order";
    for (const uint16_t pid : f->StreamOrder) o << " " << pid;
    o << "\n";
    for (const auto& [pid, s] : f->Streams) o << "  stream " << stream_text(s) << "\n";
    for (const auto& [pid, list] : f->StreamDiagnostics) {
      o << "  diagnostics " << pid << ":";
      for (const auto& w : list) o << " " << w.Bytes << "/" << w.Packets << "/" << Num(w.Marker) << "/" << Num(w.Interval) << "/" << w.Tag;
      o << "\n";
    }
    for (const auto& c : f->Collection) {
      o << "  hook " << c.Info.PID << " " << c.Status << " " << c.DeliveredBytes << " " << c.Boundaries << " "
        << c.Discontinuities << " " << c.Segment << " " << c.CleanEOF << " " << c.SourcePacketCount << " "
        << ErrText(c.Err) << " " << c.Info.Source.Path << " " << c.Info.Source.Kind;
      for (const auto& occ : c.Info.Occurrences) {
        o << " @" << occ.Playlist << ":" << occ.Index << ":" << occ.Angle << ":" << occ.Mapping.Role << ":"
          << ErrText(occ.AssociationError);
      }
      o << "\n";
    }
  }
  for (const auto& [name, clip] : d.StreamClipFiles) o << "clip " << name << " " << clip->FileType << " " << ErrText(clip->SequenceErr) << "\n";
  for (const auto& [name, p] : d.PlaylistFiles) {
    o << "playlist " << name << " valid " << p->IsValid() << " length " << Num(p->TotalLength()) << " size "
      << p->TotalSize() << " rate " << p->TotalBitRate() << " timeline " << p->TimelineItems.size() << " "
      << ErrText(p->TimelineErr) << "\n";
    for (const auto& c : p->StreamClips) {
      o << "  clip " << c->Name << " angle " << c->AngleIndex << " bytes " << c->PayloadBytes << " packets "
        << c->PacketCount << " seconds " << Num(c->PacketSeconds) << "\n";
    }
    for (const auto& s : p->SortedStreams) o << "  stream " << stream_text(s) << "\n";
  }
  return o.str();
}

class DiscScan : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir();
    WriteDisc(FeatureTree(), dir_->Join("TESTDISC"), dir_->Join("disc.iso"));
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static std::string Folder() { return dir_->Join("TESTDISC"); }
  static std::string Image() { return dir_->Join("disc.iso"); }

  static TempDir* dir_;
};

TempDir* DiscScan::dir_ = nullptr;

TEST_F(DiscScan, FolderAndImageGiveTheSameRecords) {
  auto folder = ScanDisc(Folder());
  auto image = ScanDisc(Image());
  ASSERT_TRUE(folder->disc && image->disc);
  // One stream file at a time (the default) reports progress in a fixed order; with more
  // tasks (DISCTALLY_WORKERS) the order of the reports is free and only the records compare.
  if (bdrom::scanWorkerLimit(4, 1) > 1) {
    folder->progress.clear();
    image->progress.clear();
  }
  const std::string dump = Dump(*folder);
  EXPECT_EQ(dump, Dump(*image));

  // The records are the ones the clips were made with.
  const bdrom::BDROM& d = *folder->disc;
  EXPECT_FALSE(folder->result.ScanError);
  EXPECT_EQ(d.DiscTitle, "Feature Disc");
  const auto& avc = *d.StreamFiles.at("00001.M2TS");
  EXPECT_EQ(avc.PacketSize, 192);
  EXPECT_DOUBLE_EQ(avc.Length, 46 * 3750 / 90000.0);  // the second to the 48th picture's DTS
  EXPECT_EQ(stream::AsVideo(avc.Streams.at(0x1011))->EncodingProfile, "High Profile 4.1");
  const auto* ac3 = stream::AsAudio(avc.Streams.at(0x1100));
  EXPECT_EQ(ac3->BitRate, 448000);
  EXPECT_EQ(ac3->ChannelLayoutText, "L R C LFE Ls Rs");
  const auto& windows = avc.StreamDiagnostics.at(0x1011);
  ASSERT_EQ(windows.size(), 48u);
  EXPECT_EQ(windows.front().Tag, "I");
  EXPECT_EQ(std::count_if(windows.begin(), windows.end(), [](const auto& w) { return w.Tag == "I"; }), 2);
  EXPECT_EQ(std::count_if(windows.begin(), windows.end(), [](const auto& w) { return w.Tag.empty(); }), 0);

  const auto& hevc = *d.StreamFiles.at("00002.M2TS");
  const auto* video = stream::AsVideo(hevc.Streams.at(0x1011));
  EXPECT_EQ(video->EncodingProfile, "Main 10 @ Level 5.1 @ High");
  EXPECT_EQ(video->Width, 320);
  EXPECT_EQ(video->Height, 180);
  EXPECT_NE(dump.find("| 10 bits | HDR10 | Limited Range | BT.2020 | PQ | BT.2020 non-constant | Mastering display "
                      "color primaries: BT.2020 | Mastering display luminance: min: 0.0050 cd/m2, max: 1000.0000 cd/m2 "
                      "| Maximum Content Light Level: 1000 cd / m2 | Maximum Frame-Average Light Level: 400 cd/m2"),
            std::string::npos);
  const auto& hevc_windows = hevc.StreamDiagnostics.at(0x1011);
  ASSERT_EQ(hevc_windows.size(), 48u);
  EXPECT_EQ(std::count_if(hevc_windows.begin(), hevc_windows.end(), [](const auto& w) { return w.Tag == "I"; }), 2);
  const auto* eac3 = stream::AsAudio(hevc.Streams.at(0x1100));
  EXPECT_EQ(eac3->BitRate, 192000);
  EXPECT_EQ(eac3->ChannelCount, 5);
  EXPECT_EQ(eac3->LFE, 1);
  const auto* lpcm = stream::AsAudio(d.StreamFiles.at("00003.M2TS")->Streams.at(0x1100));
  EXPECT_EQ(lpcm->BitRate, 48000 * 16 * 6);
  EXPECT_EQ(lpcm->BitDepth, 16);

  // The playlist's streams carry the probe facts and its VBR rates.
  const auto& playlist = *d.PlaylistFiles.at("00000.MPLS");
  ASSERT_EQ(playlist.StreamClips.size(), 2u);
  EXPECT_GT(playlist.StreamClips[0]->PayloadBytes, 0u);
  // Another playlist's clip over the same file and time gets the same windows.
  const auto& again = *d.PlaylistFiles.at("00002.MPLS");
  EXPECT_EQ(again.StreamClips[0]->PayloadBytes, playlist.StreamClips[0]->PayloadBytes);
  EXPECT_EQ(again.StreamClips[0]->PacketCount, playlist.StreamClips[0]->PacketCount);
  EXPECT_LE(playlist.StreamClips[0]->PacketCount * 192, static_cast<uint64_t>(avc.Size));
  EXPECT_EQ(playlist.TimelineItems.size(), 2u);

  // The hook saw every video stream of every scanned file, cleanly.
  for (const char* name : {"00001.M2TS", "00002.M2TS", "00003.M2TS"}) {
    const auto& collection = d.StreamFiles.at(name)->Collection;
    ASSERT_EQ(collection.size(), 1u) << name;
    EXPECT_EQ(collection[0].Status, video::kStatusComplete) << name;
    EXPECT_EQ(collection[0].SourcePacketCount * 192, static_cast<uint64_t>(d.StreamFiles.at(name)->Size));
  }
  EXPECT_EQ(d.StreamFiles.at("00001.M2TS")->Collection[0].Info.Occurrences.size(), 2u);  // two playlists
  for (const auto& r : folder->factory.made) r->CheckContract();

  // Per-file errors, and a file nobody plays left unread.
  EXPECT_EQ(folder->result.FileErrors.at("00006.M2TS").message(), "invalid TS sync for 00006.M2TS");
  EXPECT_EQ(folder->result.FileErrors.at("00007.CLPI").message(), "clip info 00007.CLPI has unknown file type HDMV9999");
  EXPECT_EQ(folder->result.FileErrors.at("00009.MPLS").message(), "playlist 00009.MPLS has unknown file type NOTAPLAY");
  EXPECT_EQ(folder->result.FileErrors.size(), 3u);
  EXPECT_EQ(d.StreamClipFiles.at("00007.CLPI")->SequenceErr->message(), "clip info 00007.CLPI has unknown file type HDMV9999");
  EXPECT_EQ(d.PlaylistFiles.at("00009.MPLS")->TimelineErr->message(), "playlist 00009.MPLS has unknown file type NOTAPLAY");
  EXPECT_EQ(d.StreamFiles.at("00005.M2TS")->PacketSize, 0);
  EXPECT_TRUE(d.StreamFiles.at("00005.M2TS")->Collection.empty());
}

TEST_F(DiscScan, ProgressReports) {
  auto run = ScanDisc(Folder());
  const bdrom::BDROM& d = *run->disc;
  std::vector<bdrom::ScanProgress> stream;
  for (const auto& p : run->progress) {
    if (p.Stage == bdrom::kStageStream) stream.push_back(p);
  }
  // Four files are played (00001, 00002, 00003, 00006); 00005 counts nowhere.
  uint64_t total = 0;
  for (const char* name : {"00001.M2TS", "00002.M2TS", "00003.M2TS", "00006.M2TS"}) {
    total += static_cast<uint64_t>(d.StreamFiles.at(name)->FileInfo->Length());
  }
  ASSERT_GE(stream.size(), 2u);
  EXPECT_EQ(stream.front(), (bdrom::ScanProgress{"stream", 0, 4, 0, total}));
  EXPECT_EQ(stream.back(), (bdrom::ScanProgress{"stream", 4, 4, total - 192 * 5, total}));  // 00006 failed before its first packet
  // Each finished file reports once (the failed one does not); small files make no throttled
  // reports until the total is reached.
  int completed_reports = 0;
  for (size_t i = 1; i + 1 < stream.size(); ++i) {
    EXPECT_GE(stream[i].ProcessedBytes, stream[i - 1].ProcessedBytes);
    if (stream[i].Completed != stream[i - 1].Completed) ++completed_reports;
  }
  EXPECT_EQ(completed_reports, 3);
  const std::vector<std::string> stages = [&] {
    std::vector<std::string> out;
    for (const auto& p : run->progress) {
      if (out.empty() || out.back() != p.Stage) out.push_back(p.Stage);
    }
    return out;
  }();
  EXPECT_EQ(stages, (std::vector<std::string>{"clipinfo", "playlist", "stream", "initialize", "complete"}));
  EXPECT_EQ(run->progress.back(), (bdrom::ScanProgress{"complete", 1, 1, 0, 0}));
  EXPECT_EQ(run->progress.front(), (bdrom::ScanProgress{"clipinfo", 0, 6, 0, 0}));
}

// Stream progress: once per 4 MiB (or 500 ms) after the first such report, once per file,
// and always when the total is reached.
TEST(DiscProgress, ThrottledByBytes) {
  TempDir tmp;
  TsWriter w;
  w.Pat();
  w.Pmt({{0x1011, 0x1B}});
  w.Pes(0x1011, Payload(3000000, 1), PesOptions{.pts = 90000});
  const auto m2ts = w.Bytes();
  DiscSpec spec;
  MplsSpec mpls;
  for (const char* name : {"00001", "00002", "00003"}) {
    ClpiSpec info;
    info.streams = {{0x1011, 0x1B, VideoAttrs(6, 1, 3)}};
    spec.clips.push_back({name, m2ts, info});
    MplsItem item{.clip = name, .in = 0, .out = 45000 * 60};
    item.stn.video = {{.pid = 0x1011, .type = 0x1B, .attrs = VideoAttrs(6, 1, 3)}};
    mpls.items.push_back(item);
  }
  spec.playlists = {{"00000", mpls}};
  WriteDisc(DiscTree(spec), tmp.Join("TESTDISC"), tmp.Join("disc.iso"));
  ::unsetenv("DISCTALLY_WORKERS");
  auto disc = bdrom::New(tmp.Join("TESTDISC"), ScanSettings());
  ASSERT_TRUE(disc);
  std::vector<bdrom::ScanProgress> reports;
  (void)(*disc)->ScanWithProgress(Context::Background(), [&](const bdrom::ScanProgress& p) {
    if (p.Stage == bdrom::kStageStream) reports.push_back(p);
  });
  const uint64_t s = m2ts.size(), t = 3 * s;
  ASSERT_LT(s, 4194304u);
  ASSERT_GT(2 * s, 4194304u);
  // A report 192 bytes into the third file comes only when 500 ms passed since the last one.
  std::erase(reports, bdrom::ScanProgress{"stream", 2, 3, 2 * s + 192, t});
  const std::vector<bdrom::ScanProgress> want = {
      {"stream", 0, 3, 0, t},     {"stream", 1, 3, s, t}, {"stream", 1, 3, 2 * s, t}, {"stream", 2, 3, 2 * s, t},
      {"stream", 2, 3, t, t},     {"stream", 3, 3, t, t}, {"stream", 3, 3, t, t},
  };
  EXPECT_EQ(reports, want);
}

TEST_F(DiscScan, ParallelScanGivesTheSameRecords) {
  auto sequential = ScanDisc(Folder());
  ASSERT_EQ(::setenv("DISCTALLY_WORKERS", "4", 1), 0);
  auto parallel = ScanDisc(Folder());
  ::unsetenv("DISCTALLY_WORKERS");
  // Progress order between tasks is free; the records are not.
  parallel->progress.clear();
  sequential->progress.clear();
  EXPECT_EQ(Dump(*parallel), Dump(*sequential));
}

TEST_F(DiscScan, CancelledInThePlaylistPhase) {
  const Context ctx = Context::Background().WithCancel();
  auto run = ScanDisc(Folder(), ctx, [&](ScanRun&, const bdrom::ScanProgress& p) {
    if (p.Stage == bdrom::kStagePlaylist && p.Completed == 1) ctx.Cancel();
  });
  ASSERT_TRUE(run->result.ScanError);
  EXPECT_TRUE(run->result.ScanError->Is(ErrCanceled));
  for (const auto& p : run->progress) {
    EXPECT_TRUE(p.Stage == bdrom::kStageClipInfo || p.Stage == bdrom::kStagePlaylist) << p.Stage;
  }
  EXPECT_FALSE(run->disc->Is50Hz);
  EXPECT_TRUE(run->factory.made.empty());
}

TEST_F(DiscScan, CancelledWhileDeliveringVideo) {
  const Context ctx = Context::Background().WithCancel();
  auto run = std::make_unique<ScanRun>();
  auto disc = bdrom::New(Image(), ScanSettings());
  ASSERT_TRUE(disc);
  run->disc = std::move(*disc);
  run->factory.setup = [&](Recorder& r) {
    if (r.info.Source.LogicalClip != "00001.M2TS") return;
    r.onConsume = [&](const video::Chunk&) -> std::optional<Error> {
      ctx.Cancel();
      return std::nullopt;
    };
  };
  run->disc->VideoConsumer = run->factory.Get();
  run->result = run->disc->ScanWithProgress(ctx, nullptr);
  ASSERT_TRUE(run->result.ScanError);
  EXPECT_TRUE(run->result.ScanError->Is(ErrCanceled));
  ASSERT_FALSE(run->factory.made.empty());
  // Every consumer ends with Finish; the ones still at work when the scan was cancelled (with
  // more workers, others may have finished before) hear of the cancellation.
  for (const auto& r : run->factory.made) {
    r->CheckContract();
    ASSERT_NE(r->Finished(), nullptr);
    if (r->info.Source.LogicalClip == "00001.M2TS") {
      EXPECT_TRUE(r->Finished()->end.Err->Is(ErrCanceled));
    }
  }
  const auto& collection = run->disc->StreamFiles.at("00001.M2TS")->Collection;
  ASSERT_EQ(collection.size(), 1u);
  EXPECT_EQ(collection[0].Status, video::kStatusCanceled);
  EXPECT_FALSE(run->result.FileErrors.contains("00001.M2TS"));  // errors after cancellation are not stored
}

// The last pass marks 50 Hz discs and the base view of 3D playlists, playlist by playlist
// until a 50 Hz one is met.
TEST(DiscFinalPass, FiftyHertzAndBaseViews) {
  TempDir tmp;
  DiscSpec spec;
  auto clip = [&](const std::string& name, uint8_t rate) {
    ClpiSpec info;
    info.streams = {{0x1011, 0x1B, VideoAttrs(6, rate, 3)}, {0x1B00, 0x1B, VideoAttrs(6, rate, 3)}};
    spec.clips.push_back({name, std::vector<uint8_t>(192, 0), info});
  };
  clip("00001", 1);
  clip("00002", 3);  // 25 fps
  clip("00003", 1);
  auto playlist = [&](const std::string& name, const std::string& clip_name, bool right) {
    MplsSpec mpls;
    mpls.mvcBaseViewRight = right;
    MplsItem item{.clip = clip_name, .in = 0, .out = 45000 * 600};
    item.stn.video = {{.pid = 0x1011, .type = 0x1B, .attrs = VideoAttrs(6, 1, 3)}};
    mpls.items = {item};
    spec.playlists.push_back({name, mpls});
  };
  playlist("00000", "00001", true);
  playlist("00001", "00002", false);
  playlist("00002", "00003", false);
  UdfNode tree = DiscTree(spec);
  for (UdfNode& child : tree.children[0].children) {
    if (child.name == "STREAM") child.children.push_back({.name = "SSIF", .directory = true, .children = {{.name = "00001.ssif", .data = "x"}}});
  }
  WriteDisc(tree, tmp.Join("TESTDISC"), tmp.Join("disc.iso"));
  auto disc = bdrom::New(tmp.Join("TESTDISC"), ScanSettings());
  ASSERT_TRUE(disc) << disc.error().message();
  bdrom::BDROM& d = **disc;
  EXPECT_TRUE(d.Is3D);
  d.PlaylistOrder = {"00000.MPLS", "00001.MPLS", "00002.MPLS"};
  const auto result = d.ScanMetadataWithProgress(Context::Background(), nullptr);
  EXPECT_TRUE(result.FileErrors.empty());
  EXPECT_TRUE(d.Is50Hz);
  auto views = [&](const char* name) {
    std::vector<std::optional<bool>> out;
    for (const auto& v : d.PlaylistFiles.at(name)->VideoStreams) out.push_back(v->BaseView);
    return out;
  };
  EXPECT_EQ(views("00000.MPLS"), (std::vector<std::optional<bool>>{true, true}));
  EXPECT_EQ(views("00001.MPLS"), (std::vector<std::optional<bool>>{false, false}));
  EXPECT_EQ(views("00002.MPLS"), (std::vector<std::optional<bool>>{std::nullopt, std::nullopt}));
  // The metadata scan reads no stream file.
  EXPECT_EQ(d.StreamFiles.at("00001.M2TS")->PacketSize, 0);

  // Narrowed to one playlist, the scan reads only that one and its files.
  auto narrow = bdrom::New(tmp.Join("disc.iso"), ScanSettings());
  ASSERT_TRUE(narrow);
  bdrom::BDROM& n = **narrow;
  auto only = n.PlaylistFiles.at("00001.MPLS");
  n.PlaylistFiles = {{"00001.MPLS", only}};
  n.PlaylistOrder = {"00001.MPLS"};
  std::vector<bdrom::ScanProgress> progress;
  (void)n.ScanWithProgress(Context::Background(), [&](const bdrom::ScanProgress& p) { progress.push_back(p); });
  const auto first_playlist = std::find_if(progress.begin(), progress.end(), [](const auto& p) { return p.Stage == "playlist"; });
  ASSERT_NE(first_playlist, progress.end());
  EXPECT_EQ(*first_playlist, (bdrom::ScanProgress{"playlist", 0, 1, 0, 0}));
  EXPECT_EQ(n.StreamFiles.at("00001.M2TS")->PacketSize, 0);
}

}  // namespace
}  // namespace strev::discscanner::testing
