// Speed of one media analysis against `ffprobe -show_format -show_streams` (the timing anchor;
// its output is thrown away unread) on a generated 60 s 1080p H.264 Matroska file of about
// 151 MB, then on a copy of about 2 GB made by looping it; then the same for the clip remuxed
// into MP4, into an MPEG transport stream and into a Blu-ray (M2TS) file, each with its looped
// copy. Each measurement runs in a child process: ours re-executes this program, which analyses the file and renders the JSON and
// TEXT reports. Per file it prints the median wall time of N warm runs of each, the ratio
// ours/anchor (goal: at most 0.5), the peak resident memory of both, and the bytes and read
// calls of both (from /proc/<pid>/io), so that reads and memory can be seen flat with size.
//
//   strev_mediaanalyzer_bench [--runs N] [--dir PATH] [--keep]
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/context.h"
#include "mediaanalyzer/library.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Sample {
  double seconds = 0;
  long maxRSSKiB = 0;
  long long readBytes = 0;  // rchar: bytes the process read through system calls
  long long readCalls = 0;  // syscr
};

void ReadIO(pid_t pid, Sample& s) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/io");
  std::string key;
  long long value = 0;
  while (in >> key >> value) {
    if (key == "rchar:") s.readBytes = value;
    if (key == "syscr:") s.readCalls = value;
  }
}

// Runs argv with standard output and error thrown away; its time, memory and reads.
Sample Run(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const auto start = Clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int devnull = ::open("/dev/null", O_WRONLY);
    ::dup2(devnull, 1);
    ::dup2(devnull, 2);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  Sample s;
  siginfo_t info{};
  ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT);  // the process stays readable
  s.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  ReadIO(pid, s);
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  s.maxRSSKiB = usage.ru_maxrss;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "failed: %s\n", argv[0].c_str());
    std::exit(2);
  }
  return s;
}

int Shell(const std::string& command) {
  const int rc = std::system(command.c_str());
  if (rc != 0) {
    std::fprintf(stderr, "command failed (%d): %s\n", rc, command.c_str());
    std::exit(2);
  }
  return rc;
}

Sample Median(std::vector<Sample> samples) {
  std::sort(samples.begin(), samples.end(), [](const Sample& a, const Sample& b) { return a.seconds < b.seconds; });
  Sample m = samples[samples.size() / 2];
  for (const Sample& s : samples) m.maxRSSKiB = std::max(m.maxRSSKiB, s.maxRSSKiB);
  return m;
}

// The child: analyse and render both reports.
int AnalyzeChild(const std::string& path) {
  auto report = strev::mediaanalyzer::AnalyzeFileContext(strev::Context::Background(), path);
  if (!report) return 1;
  auto json = strev::mediaanalyzer::Render({*report}, "JSON");
  auto text = strev::mediaanalyzer::Render({*report}, "TEXT");
  if (!json || !text || report->Streams.empty()) return 1;
  std::fwrite(text->data(), 1, text->size(), stdout);
  return 0;
}

void Measure(const std::string& self, const fs::path& file, int runs) {
  Shell("cat '" + file.string() + "' > /dev/null");  // a warm page cache for both
  std::vector<Sample> ours, anchor;
  for (int i = 0; i < runs; ++i) {
    anchor.push_back(Run({"ffprobe", "-v", "error", "-show_format", "-show_streams", file.string()}));
    ours.push_back(Run({self, "--analyze", file.string()}));
  }
  const Sample o = Median(ours), a = Median(anchor);
  std::printf("%s (%.1f MB)\n", file.filename().c_str(), static_cast<double>(fs::file_size(file)) / 1e6);
  std::printf("  ours    median %.3f s  peak RSS %6.1f MiB  read %8.2f MiB in %6lld calls\n", o.seconds,
              o.maxRSSKiB / 1024.0, o.readBytes / 1048576.0, o.readCalls);
  std::printf("  anchor  median %.3f s  peak RSS %6.1f MiB  read %8.2f MiB in %6lld calls\n", a.seconds,
              a.maxRSSKiB / 1024.0, a.readBytes / 1048576.0, a.readCalls);
  std::printf("  ratio ours/anchor %.2f (goal <= 0.5)\n", o.seconds / a.seconds);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--analyze") == 0) return AnalyzeChild(argv[2]);
  int runs = 5;
  fs::path dir = fs::temp_directory_path() / "strev-mediaanalyzer-bench";
  bool keep = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--runs" && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
    else if (arg == "--dir" && i + 1 < argc) dir = argv[++i];
    else if (arg == "--keep") keep = true;
    else {
      std::fprintf(stderr, "usage: %s [--runs N] [--dir PATH] [--keep]\n", argv[0]);
      return 2;
    }
  }
  fs::create_directories(dir);
  const fs::path clip = dir / "clip.mkv";
  const fs::path big = dir / "clip-2g.mkv";
  if (!fs::exists(clip)) {
    Shell("ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=1920x1080:rate=24 -t 60 "
          "-c:v libx264 -preset veryfast -b:v 20M -maxrate 20M -bufsize 40M '" +
          clip.string() + "'");
  }
  if (!fs::exists(big)) {
    Shell("ffmpeg -nostdin -hide_banner -loglevel error -y -stream_loop -1 -i '" + clip.string() +
          "' -map 0 -c copy -fs 2100M '" + big.string() + "'");
  }
  // The same clip as MP4 (the movie box after the media data, as ffmpeg writes it) and its
  // looped copy: the movie box grows with the length, the sample reads do not.
  const fs::path clipMP4 = dir / "clip.mp4";
  const fs::path bigMP4 = dir / "clip-2g.mp4";
  if (!fs::exists(clipMP4)) {
    Shell("ffmpeg -nostdin -hide_banner -loglevel error -y -i '" + clip.string() + "' -map 0 -c copy '" +
          clipMP4.string() + "'");
  }
  if (!fs::exists(bigMP4)) {
    Shell("ffmpeg -nostdin -hide_banner -loglevel error -y -stream_loop -1 -i '" + clipMP4.string() +
          "' -map 0 -c copy -fs 2100M '" + bigMP4.string() + "'");
  }
  // The transport-stream forms: the clip remuxed, and 2.3 GB copies made by looping them.
  const fs::path ts = dir / "clip.ts";
  const fs::path m2ts = dir / "clip.m2ts";
  const fs::path bigTS = dir / "clip-2g.ts";
  const fs::path bigM2TS = dir / "clip-2g.m2ts";
  const std::string ffmpeg = "ffmpeg -nostdin -hide_banner -loglevel error -y ";
  if (!fs::exists(ts)) Shell(ffmpeg + "-i '" + clip.string() + "' -map 0 -c copy -f mpegts '" + ts.string() + "'");
  if (!fs::exists(m2ts)) {
    Shell(ffmpeg + "-i '" + clip.string() + "' -map 0 -c copy -f mpegts -mpegts_m2ts_mode 1 '" + m2ts.string() + "'");
  }
  if (!fs::exists(bigTS)) {
    Shell(ffmpeg + "-stream_loop -1 -i '" + ts.string() + "' -map 0 -c copy -f mpegts -fs 2300M '" + bigTS.string() +
          "'");
  }
  if (!fs::exists(bigM2TS)) {
    Shell(ffmpeg + "-stream_loop -1 -i '" + m2ts.string() + "' -map 0 -c copy -f mpegts -mpegts_m2ts_mode 1 -fs 2300M '" +
          bigM2TS.string() + "'");
  }
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  for (const fs::path& file : {clip, big, clipMP4, bigMP4, ts, bigTS, m2ts, bigM2TS}) Measure(self, file, runs);
  if (!keep) fs::remove_all(dir);
  return 0;
}
