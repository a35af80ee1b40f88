// The full disc scan's throughput against `cat` of the same stream files, in one run.
//
// Builds a BDMV folder of several GB under a temporary directory: one clip encoded by ffmpeg,
// looped with `-stream_loop` and `-c copy` into a stream file (real bytes, not a sparse file),
// copied to four stream files played by one playlist. With the page cache warm it times
// `cat` of the four files, then the full scan (New and ScanWithProgress) at the default worker
// count and with DISCTALLY_WORKERS=4, each without and with a video consumer that counts what
// it is handed; every figure is the best of three. The folder is deleted at the end.
//
//   strev_discscan_bench [--gb N] [--dir PATH] [--keep]
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "discscanner/bd_fixtures.h"
#include "discscanner/internal/bdrom/bdrom.h"
#include "discscanner/internal/settings/settings.h"

extern char** environ;

namespace {

namespace fsys = std::filesystem;
namespace bdrom = strev::discscanner::bdrom;
namespace video = strev::disctally::video;
using strev::discscanner::testing::AudioAttrs;
using strev::discscanner::testing::BuildClpi;
using strev::discscanner::testing::BuildMpls;
using strev::discscanner::testing::ClpiSpec;
using strev::discscanner::testing::MplsItem;
using strev::discscanner::testing::MplsSpec;
using strev::discscanner::testing::VideoAttrs;

constexpr int kFiles = 4;

int Run(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void WriteBytes(const fsys::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                               static_cast<std::streamsize>(bytes.size()));
}

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

// A consumer that only counts what it is handed.
class countingConsumer : public video::Consumer {
 public:
  explicit countingConsumer(std::atomic<uint64_t>& total) : total_(total) {}
  strev::Result<void> Consume(const strev::Context&, const video::Chunk& chunk) override {
    bytes_ += chunk.Data.size();
    starts_ += chunk.Starts.size();
    return strev::Ok();
  }
  strev::Result<void> Discontinuity(const strev::Context&, const video::Discontinuity&) override { return strev::Ok(); }
  strev::Result<void> Finish(const video::End&) override {
    total_ += bytes_;
    return strev::Ok();
  }

 private:
  std::atomic<uint64_t>& total_;
  uint64_t bytes_ = 0;
  uint64_t starts_ = 0;
};

struct Figure {
  double seconds = 0;
  uint64_t delivered = 0;
};

// One full scan of the disc; exits on any error, since a figure of a failed scan means nothing.
Figure Scan(const std::string& folder, bool consumer) {
  std::atomic<uint64_t> delivered{0};
  const auto start = std::chrono::steady_clock::now();
  auto disc = bdrom::New(folder, strev::discscanner::settings::Default("/tmp"));
  if (!disc) {
    std::fprintf(stderr, "open: %s\n", disc.error().message().c_str());
    std::exit(1);
  }
  if (consumer) {
    (*disc)->VideoConsumer = [&](const strev::Context&, const video::StreamInfo&) -> video::FactoryResult {
      return {std::make_shared<countingConsumer>(delivered), std::nullopt};
    };
  }
  const auto result = (*disc)->ScanWithProgress(strev::Context::Background(), nullptr);
  const double seconds = Seconds(std::chrono::steady_clock::now() - start);
  if (result.ScanError || !result.FileErrors.empty()) {
    for (const auto& [name, err] : result.FileErrors) std::fprintf(stderr, "%s: %s\n", name.c_str(), err.message().c_str());
    std::exit(1);
  }
  (*disc)->Close();
  return {seconds, delivered.load()};
}

}  // namespace

int main(int argc, char** argv) {
  double gb = 4;
  std::string dir;
  bool keep = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--gb" && i + 1 < argc) {
      gb = std::atof(argv[++i]);
    } else if (a == "--dir" && i + 1 < argc) {
      dir = argv[++i];
    } else if (a == "--keep") {
      keep = true;
    } else {
      std::fprintf(stderr, "usage: %s [--gb N] [--dir PATH] [--keep]\n", argv[0]);
      return 2;
    }
  }
  if (dir.empty()) {
    std::string templ = (fsys::temp_directory_path() / "discscan-bench-XXXXXX").string();
    if (::mkdtemp(templ.data()) == nullptr) return 1;
    dir = templ;
  }
  const fsys::path root(dir);
  const fsys::path disc = root / "DISC";
  for (const char* sub : {"BDMV/STREAM", "BDMV/CLIPINF", "BDMV/PLAYLIST"}) fsys::create_directories(disc / sub);

  // One 20-second 1080p clip at a Blu-ray-like rate, then looped to a quarter of the size.
  const fsys::path clip = root / "clip.m2ts";
  std::printf("encoding the clip...\n");
  if (Run({"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
           "testsrc2=size=1920x1080:rate=24", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000", "-t", "20",
           "-map", "0:v", "-map", "1:a", "-c:v", "libx264", "-preset", "ultrafast", "-x264-params",
           "aud=1:bframes=2:keyint=24:bitrate=25000:vbv-maxrate=30000:vbv-bufsize=30000", "-c:a", "ac3", "-b:a",
           "640k", "-ac", "6", "-f", "mpegts", "-mpegts_m2ts_mode", "1", "-streamid", "0:0x1011", "-streamid",
           "1:0x1100", clip.string()}) != 0) {
    std::fprintf(stderr, "ffmpeg failed to encode the clip\n");
    return 1;
  }
  const uint64_t clip_size = fsys::file_size(clip);
  const uint64_t per_file = static_cast<uint64_t>(gb * 1e9 / kFiles);
  const int loops = static_cast<int>(per_file / clip_size);
  std::printf("looping it %d times into %d stream files...\n", loops + 1, kFiles);
  const fsys::path first = disc / "BDMV/STREAM/00001.m2ts";
  if (Run({"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-stream_loop", std::to_string(loops),
           "-i", clip.string(), "-map", "0", "-c", "copy", "-f", "mpegts", "-mpegts_m2ts_mode", "1", "-streamid",
           "0:0x1011", "-streamid", "1:0x1100", first.string()}) != 0) {
    std::fprintf(stderr, "ffmpeg failed to loop the clip\n");
    return 1;
  }
  MplsSpec playlist;
  for (int i = 1; i <= kFiles; ++i) {
    char name[16];
    std::snprintf(name, sizeof(name), "%05d", i);
    if (i > 1) fsys::copy_file(first, disc / "BDMV/STREAM" / (std::string(name) + ".m2ts"));
    ClpiSpec info;
    info.sourcePackets = static_cast<uint32_t>(fsys::file_size(first) / 192);
    info.streams = {{0x1011, 0x1B, VideoAttrs(6, 1, 3)}, {0x1100, 0x81, AudioAttrs(6, 1, "eng")}};
    WriteBytes(disc / "BDMV/CLIPINF" / (std::string(name) + ".clpi"), BuildClpi(info).bytes);
    MplsItem item{.clip = name, .in = 0, .out = 0x7FFFFFFF};
    item.stn.video = {{.pid = 0x1011, .type = 0x1B, .attrs = VideoAttrs(6, 1, 3)}};
    item.stn.audio = {{.pid = 0x1100, .type = 0x81, .attrs = AudioAttrs(6, 1, "eng")}};
    playlist.items.push_back(item);
  }
  WriteBytes(disc / "BDMV/PLAYLIST/00000.mpls", BuildMpls(playlist).bytes);

  std::vector<std::string> cat = {"cat"};
  uint64_t total = 0;
  for (int i = 1; i <= kFiles; ++i) {
    char name[32];
    std::snprintf(name, sizeof(name), "BDMV/STREAM/%05d.m2ts", i);
    cat.push_back((disc / name).string());
    total += fsys::file_size(disc / name);
  }
  const double mb = static_cast<double>(total) / 1e6;
  std::printf("stream files: %d × %.0f MB = %.2f GB\n", kFiles, mb / kFiles, mb / 1000);

  // `cat` writes to /dev/null through its redirected output; two runs warm the page cache.
  auto time_cat = [&] {
    std::vector<char*> argv_cat;
    for (auto& a : cat) argv_cat.push_back(const_cast<char*>(a.c_str()));
    argv_cat.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    posix_spawnp(&pid, "cat", &actions, nullptr, argv_cat.data(), environ);
    int status = 0;
    ::waitpid(pid, &status, 0);
    posix_spawn_file_actions_destroy(&actions);
    return Seconds(std::chrono::steady_clock::now() - start);
  };
  (void)time_cat();
  (void)time_cat();

  auto best = [](auto&& f) {
    double b = 1e30;
    for (int i = 0; i < 3; ++i) b = std::min(b, f());
    return b;
  };
  const double cat_s = best(time_cat);
  struct Row {
    const char* name;
    const char* workers;
    bool consumer;
    double seconds = 0;
    uint64_t delivered = 0;
  };
  Row rows[] = {{"scan, default workers", nullptr, false},
                {"scan, default workers, counting consumer", nullptr, true},
                {"scan, DISCTALLY_WORKERS=4", "4", false},
                {"scan, DISCTALLY_WORKERS=4, counting consumer", "4", true}};
  for (Row& row : rows) {
    if (row.workers != nullptr) {
      ::setenv("DISCTALLY_WORKERS", row.workers, 1);
    } else {
      ::unsetenv("DISCTALLY_WORKERS");
    }
    row.seconds = best([&] {
      const Figure f = Scan(disc.string(), row.consumer);
      row.delivered = f.delivered;
      return f.seconds;
    });
  }
  ::unsetenv("DISCTALLY_WORKERS");

  std::printf("\n%-46s %9s %10s %8s\n", "", "seconds", "MB/s", "vs cat");
  std::printf("%-46s %9.3f %10.1f %8.2f\n", "cat of the stream files", cat_s, mb / cat_s, 1.0);
  for (const Row& row : rows) {
    std::printf("%-46s %9.3f %10.1f %8.2f", row.name, row.seconds, mb / row.seconds, cat_s / row.seconds);
    if (row.consumer) std::printf("   (%.0f MB of video handed over)", static_cast<double>(row.delivered) / 1e6);
    std::printf("\n");
  }
  if (!keep) {
    std::error_code ec;
    fsys::remove_all(root, ec);
  } else {
    std::printf("kept %s\n", root.c_str());
  }
  return 0;
}
