#include <gtest/gtest.h>

#include "discscanner/internal/bdrom/bdrom.h"
#include "discscanner/internal/settings/settings.h"
#include "discscanner/media_fixture.h"
#include "discscanner/support.h"

namespace strev::discscanner::testing {
namespace {

TEST(DiscScanSmoke, Folder) {
  TempDir tmp;
  DiscSpec spec;
  spec.clips.push_back({"00001", FfmpegClip(ClipVideo::kAVC, ClipAudio::kAC3), ClipInfoFor(ClipVideo::kAVC, ClipAudio::kAC3)});
  MplsSpec mpls;
  mpls.items.push_back(PlayItemFor("00001", ClipVideo::kAVC, ClipAudio::kAC3));
  spec.playlists.push_back({"00000", mpls});
  const UdfNode tree = DiscTree(spec);
  WriteDisc(tree, tmp.Join("TESTDISC"), tmp.Join("disc.iso"));
  for (const std::string path : {tmp.Join("TESTDISC"), tmp.Join("disc.iso")}) {
    auto disc = bdrom::New(path, settings::Default(tmp.path()));
    ASSERT_TRUE(disc) << disc.error().message();
    (*disc)->CaptureTimeline = true;
    auto result = (*disc)->ScanWithProgress(Context::Background(), [](const bdrom::ScanProgress& p) {
      std::cerr << p.Stage << " " << p.Completed << "/" << p.Total << " " << p.ProcessedBytes << "/" << p.TotalBytes << "\n";
    });
    for (auto& [n, e] : result.FileErrors) std::cerr << n << ": " << e.message() << "\n";
    auto& sf = *(*disc)->StreamFiles.at("00001.M2TS");
    std::cerr << "packet " << sf.PacketSize << " length " << sf.Length << " size " << sf.Size << "\n";
    for (auto pid : sf.StreamOrder) {
      auto& s = sf.Streams.at(pid);
      std::cerr << pid << " " << s->Description() << " bytes " << s->PayloadBytes << " pk " << s->PacketCount << " secs " << s->PacketSeconds << "\n";
    }
    auto& pl = *(*disc)->PlaylistFiles.at("00000.MPLS");
    for (auto& s : pl.SortedStreams) std::cerr << "PL " << s->PID << " " << s->Description() << " br " << s->BitRate << " abr " << s->ActiveBitRate << "\n";
    std::cerr << "diag " << sf.StreamDiagnostics[0x1011].size() << " tags:";
    for (auto& d : sf.StreamDiagnostics[0x1011]) std::cerr << d.Tag;
    std::cerr << "\n";
  }
}

}  // namespace
}  // namespace strev::discscanner::testing
