// Damaged input never crashes a reader: every fixture is read again cut short at many lengths
// and with single bits flipped. The readers may fail, but must fail cleanly; this sweep is
// meant to run under the address and undefined-behaviour sanitizers (-DSTREV_SANITIZE=ON).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>

#include "discscanner/bd_fixtures.h"
#include "discscanner/disc_fixture.h"
#include "discscanner/internal/bdrom/playlist.h"
#include "discscanner/internal/bdrom/psi.h"
#include "discscanner/internal/bdrom/timeline.h"
#include "discscanner/internal/fs/iso.h"
#include "discscanner/internal/fs/udf/reader.h"
#include "discscanner/internal/settings/settings.h"
#include "discscanner/support.h"
#include "discscanner/udf_fixture.h"
#include "discscanner/udf_image.h"

namespace strev::discscanner::testing {
namespace sweep_test {

// The sanitizer build sweeps every byte of every descriptor; the everyday build a spread of
// them, to keep the suite quick.
#if defined(__SANITIZE_ADDRESS__)
constexpr size_t kDescriptorStride = 1;
constexpr size_t kDescriptorSpan = 512;
#else
constexpr size_t kDescriptorStride = 11;
constexpr size_t kDescriptorSpan = 256;
#endif

// Calls `run` with the data cut to every length, then with each chosen bit flipped.
void Sweep(const std::vector<uint8_t>& data, const std::function<void(const std::vector<uint8_t>&)>& run,
           size_t length_step = 1) {
  for (size_t n = 0; n < data.size(); n += length_step) run(std::vector<uint8_t>(data.begin(), data.begin() + n));
  std::vector<uint8_t> flipped = data;
  for (size_t i = 0; i < data.size(); ++i) {
    for (int bit = 0; bit < 8; ++bit) {
      flipped[i] ^= static_cast<uint8_t>(1 << bit);
      run(flipped);
      flipped[i] = data[i];
    }
  }
}

// ---- clip information and playlists -------------------------------------------------------------

TEST(Sweep, ClipInformation) {
  ClpiSpec spec = FeatureClip();
  spec.sourcePackets = 4000;
  spec.atc = {ClpiAtc{0, 2, {{0x1001, 0, 0, 900000}, {0x1001, 1000, 900000, 1800000}}},
              ClpiAtc{2000, 0, {{0x1002, 2500, 0, 450000}}}};
  spec.streams.push_back({0x1800, 0x92, TextAttrs("eng")});
  spec.streams.push_back({0x1012, 0x20, VideoAttrs(6, 1, 3)});
  size_t runs = 0;
  for (bool capture : {false, true}) {
    Sweep(BuildClpi(spec).bytes, [&](const std::vector<uint8_t>& bytes) {
      auto clip = bdrom::NewStreamClipFile(MemFile("00001.clpi", bytes));
      clip->CaptureTimeline = capture;
      (void)clip->Scan();
      for (const auto& [pid, s] : clip->Streams) (void)s->Description();
      (void)bdrom::parseSTCSequences(bytes);
      (void)bdrom::validateTimelineProgram(bytes);
      ++runs;
    });
  }
  EXPECT_GT(runs, 1000u);
}

MplsSpec SweptPlaylist() {
  MplsSpec spec;
  MplsItem first{.clip = "00001", .in = 0, .out = 45000 * 600};
  first.stn.video = {{.pid = 0x1011, .type = 0x1B, .attrs = VideoAttrs(6, 1, 3)}};
  first.stn.audio = {{.pid = 0x1100, .type = 0x83, .attrs = AudioAttrs(6, 1, "eng")}};
  first.stn.pg = {{.pid = 0x1200, .type = 0x90, .attrs = GraphicsAttrs("eng")}};
  first.stn.pip = {{.pid = 0x1A80, .type = 0x90, .attrs = GraphicsAttrs("eng")}};
  first.stn.secondaryAudio = {{.pid = 0x1A00, .type = 0xA1, .attrs = AudioAttrs(3, 1, "eng"), .refs = {1}}};
  first.stn.secondaryVideo = {{.entryType = 2, .pid = 0x1B00, .subpath = 1, .subclip = 1, .type = 0x24,
                               .attrs = VideoAttrs(8, 1, 3), .refs = {1, 2}, .refs2 = {3}}};
  MplsItem second{.clip = "00002", .in = 45000 * 10, .out = 45000 * 70, .multiAngle = true, .angleFlags = 1};
  second.angles = {{.clip = "00001"}};
  second.stn.video = first.stn.video;
  spec.items = {first, second, first};
  spec.marks = {{1, 0, 0}, {1, 1, 45000 * 20}, {2, 0, 5}};
  return spec;
}

TEST(Sweep, Playlists) {
  TestDisc disc;
  disc.Add("00001", FeatureClip());
  disc.Add("00002", FeatureClip(), 1000, true);
  size_t runs = 0;
  Sweep(BuildMpls(SweptPlaylist()).bytes, [&](const std::vector<uint8_t>& bytes) {
    auto pl = bdrom::NewPlaylistFile(MemFile("00000.mpls", bytes), settings::Default(""));
    pl->CaptureTimeline = true;
    (void)pl->Scan(disc.streams, disc.clips);
    pl->Initialize();
    pl->UpdateGraphicsCaptions();
    (void)pl->IsValid();
    (void)pl->FileSize();
    (void)pl->MainAngleFileSize();
    (void)pl->TotalBitRate();
    for (const auto& s : pl->SortedStreams) (void)stream::CodecNameForInfo(s);
    ++runs;
  });
  EXPECT_GT(runs, 1000u);
}

TEST(Sweep, Sections) {
  std::vector<uint8_t> pat = {0, 0xB0, 17, 0, 1, 0xC1, 0, 0, 0, 0, 0xE0, 0x10, 0, 1, 0xE1, 0, 1, 2, 3, 4};
  std::vector<uint8_t> pmt = {2,    0xB0, 23,   0, 1, 0xC1, 0, 0, 0xE1, 0, 0xF0, 0, 0x1B, 0xF0, 0x11,
                              0xF0, 0,    0x81, 0xF1, 0, 0xF0, 0, 1, 2, 3, 4};
  for (const auto& section : {pat, pmt}) {
    Sweep(section, [](const std::vector<uint8_t>& bytes) {
      (void)bdrom::parsePATPMTPIDSection(bytes);
      (void)bdrom::parsePMTSection(bytes);
      bdrom::psiAssembler a;
      std::vector<uint8_t> payload = {0};
      payload.insert(payload.end(), bytes.begin(), bytes.end());
      (void)a.appendPayload(payload, true);
      (void)a.appendPayload(bytes, false);
    });
  }
}

// ---- UDF images ---------------------------------------------------------------------------------

// Reads everything the volume offers; a node budget keeps damaged trees finite for the test.
void WalkImage(const std::string& path, bool with_iso) {
  auto reader = fs::udf::Reader::NewReader(path);
  if (!reader) return;
  (void)(*reader)->GetVolumeLabel();
  auto root = (*reader)->ReadDirectory("/");
  if (!root) return;
  int budget = 500;
  std::vector<std::shared_ptr<fs::udf::Directory>> pending = {*root};
  while (!pending.empty() && budget-- > 0) {
    auto dir = pending.back();
    pending.pop_back();
    if (auto files = dir->GetFiles()) {
      // A damaged directory can list thousands of entries; a few of them show the reads.
      if (files->size() > 16) files->resize(16);
      for (auto& f : *files) {
        (void)f->Size();
        (void)f->ModTime();
        if (auto stream = f->Open()) (void)util::ReadAll(**stream);
      }
    }
    if (auto dirs = dir->GetDirectories()) pending.insert(pending.end(), dirs->begin(), dirs->end());
  }
  (void)(*reader)->ReadDirectory("/BDMV/STREAM");
  if (!with_iso) return;
  auto iso = fs::NewISOFileSystem();
  if (iso->Mount(path)) {
    if (auto bdmv = iso->GetDirectoryInfo("BDMV")) {
      if (auto pl = (*bdmv)->GetDirectory("playlist")) (void)(*pl)->GetFilesPattern("*.mpls");
    }
    (void)iso->Unmount();
  }
}

class UdfSweep : public ::testing::TestWithParam<bool> {};

TEST_P(UdfSweep, TruncationsAndFlips) {
  TempDir tmp;
  UdfImageSpec spec;
  spec.root = StandardTree();
  spec.metadataPartition = GetParam();
  spec.anchors = {Anchor::k256, Anchor::kLast};
  const UdfImage image = BuildUdfImage(spec);
  const std::string path = tmp.Join("disc.iso");
  const size_t block = 2048;

  // Cut at every block boundary and inside every block, longest first, by shortening one file.
  ASSERT_TRUE(WriteFile(path, image.bytes));
  auto empty_block = [&](size_t b) {
    return std::all_of(image.bytes.begin() + b * block, image.bytes.begin() + (b + 1) * block,
                       [](uint8_t v) { return v == 0; });
  };
  for (size_t n = image.bytes.size(); n-- > 0;) {
    const size_t within = n % block;
    if (within != 0 && within != 17 && within != 300) continue;
    // Cutting through empty space changes nothing new; a few such cuts will do.
    if (empty_block(n / block) && (n / block) % 32 != 0) continue;
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(n)), 0);
    WalkImage(path, true);
  }

  // Flip one bit in the bytes of every descriptor (a block that starts with a known tag, or a
  // recognition sector); file contents are left alone. The image is patched in place.
  ASSERT_TRUE(WriteFile(path, image.bytes));
  const int fd = ::open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  size_t flips = 0;
  auto flip_at = [&](size_t at, int bit) {
    uint8_t b = image.bytes[at] ^ static_cast<uint8_t>(1 << bit);
    ASSERT_EQ(::pwrite(fd, &b, 1, static_cast<off_t>(at)), 1);
    WalkImage(path, false);
    ASSERT_EQ(::pwrite(fd, &image.bytes[at], 1, static_cast<off_t>(at)), 1);
    ++flips;
  };
  for (size_t start = 16 * block; start < image.bytes.size(); start += block) {
    const uint16_t tag = static_cast<uint16_t>(image.bytes[start] | image.bytes[start + 1] << 8);
    const bool recognition = start < 32 * block && image.bytes[start + 1] != 0;
    const bool descriptor = (tag >= 1 && tag <= 9) || (tag >= 256 && tag <= 266);
    if (!recognition && !descriptor) continue;
    // The reader never looks at the metadata mirror.
    const size_t mirror = (image.partitionStart + 2 + image.metadataBlocks) * block;
    if (image.metadataBlocks != 0 && start >= mirror && start < mirror + image.metadataBlocks * block) continue;
    for (size_t at = start; at < start + kDescriptorSpan; at += kDescriptorStride) {
      flip_at(at, static_cast<int>((at * 5) % 8));
    }
  }
  uint32_t x = 12345;
  for (int i = 0; i < 300; ++i) {
    x = x * 1103515245u + 12345u;
    flip_at(x % image.bytes.size(), static_cast<int>(x >> 29));
  }
  ::close(fd);
  EXPECT_GT(flips, 500u);
}

INSTANTIATE_TEST_SUITE_P(Layouts, UdfSweep, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "MetadataPartition" : "TypeOneOnly"; });

}  // namespace sweep_test
}  // namespace strev::discscanner::testing
