// Times the Dolby Vision push stream and its file finish (read, Push, Finish) over a
// generated 10-bit HEVC elementary stream of at least 256 MiB with an RPU in every access
// unit, beside `cat` of the same file to /dev/null in the same run, and prints both rates
// and their ratio.
//
// The stream is an x265 encode (1080p, open GOP, B-pyramid, about 170 KB a picture) made by
// ffmpeg, repeated with an end of sequence between copies and its times moved on, so that
// the 33-bit transport clock also wraps once. It lives in a directory under /tmp that is
// removed at the end. Usage: strev_hdr_extract_bench [MiB]
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/context.h"
#include "dolbyvision/extract/stream.h"
#include "dolbyvision/rpu_writer.h"
#include "hevc/writer.h"

namespace {

namespace dx = strev::dolbyvision::extract;
using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

constexpr int64_t kClockWrap = int64_t{1} << 33;

bool run(std::vector<std::string> args, const std::string& out) {
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ::dup2(fd, 1) < 0) std::_Exit(126);
    ::execvp(argv[0], argv.data());
    std::_Exit(127);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

Bytes readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Times {
  int64_t pts = 0;
  int64_t dts = 0;
};

// ffprobe's PTS and DTS of each video packet, in 90 kHz ticks.
std::vector<Times> packetTimes(const std::filesystem::path& ts, const std::filesystem::path& out) {
  std::vector<Times> times;
  if (!run({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "packet=pts,dts", "-of", "csv=p=0",
            ts.string()},
           out.string())) {
    return times;
  }
  std::ifstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    const size_t comma = line.find(',');
    times.push_back({std::stoll(line.substr(0, comma)), std::stoll(line.substr(comma + 1))});
  }
  return times;
}

// The access units of an Annex B stream, cut before each access unit delimiter.
std::vector<Bytes> accessUnits(const Bytes& es) {
  std::vector<size_t> starts;
  for (size_t i = 0; i + 4 < es.size(); ++i) {
    if (es[i] == 0 && es[i + 1] == 0 && es[i + 2] == 1 && ((es[i + 3] >> 1) & 0x3F) == 35) {
      starts.push_back(i > 0 && es[i - 1] == 0 ? i - 1 : i);
    }
  }
  std::vector<Bytes> units;
  for (size_t k = 0; k < starts.size(); ++k) {
    const size_t end = k + 1 < starts.size() ? starts[k + 1] : es.size();
    units.emplace_back(es.begin() + static_cast<ptrdiff_t>(starts[k]), es.begin() + static_cast<ptrdiff_t>(end));
  }
  return units;
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

int main(int argc, char** argv) {
  const int64_t mib = argc > 1 ? std::stoll(argv[1]) : 256;
  const uint64_t want = static_cast<uint64_t>(mib) << 20;
  const std::filesystem::path dir = fmt::format("/tmp/strev-hdr-extract-{}", ::getpid());
  std::filesystem::create_directories(dir);
  struct cleanup {
    std::filesystem::path dir;
    ~cleanup() { std::filesystem::remove_all(dir); }
  } removeAtExit{dir};

  const auto ts = dir / "base.ts";
  const auto es = dir / "base.hevc";
  std::puts("encoding the base clip with ffmpeg ...");
  if (!run({"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
            "testsrc2=size=1920x1080:rate=24,noise=alls=8:allf=t", "-frames:v", "48", "-pix_fmt", "yuv420p10le",
            "-c:v", "libx265", "-preset", "ultrafast", "-x265-params",
            "log-level=error:keyint=24:min-keyint=24:scenecut=0:bframes=4:b-pyramid=1:b-adapt=0:open-gop=1:qp=24",
            "-f", "mpegts", ts.string()},
           "/dev/null") ||
      !run({"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-i", ts.string(), "-c", "copy", "-f",
            "hevc", es.string()},
           "/dev/null")) {
    std::fputs("ffmpeg failed\n", stderr);
    return 1;
  }
  const std::vector<Bytes> units = accessUnits(readFile(es));
  const std::vector<Times> times = packetTimes(ts, dir / "packets.csv");
  if (units.empty() || units.size() != times.size()) {
    std::fprintf(stderr, "%zu access units, %zu packet times\n", units.size(), times.size());
    return 1;
  }

  // The big stream: copies of the clip, each ended by an end of sequence, an RPU after every
  // access unit, times moved on by the clip's length and started 10 s before the clock wraps.
  const auto big = dir / "stream.hevc";
  std::vector<dx::Marker> markers;
  uint64_t size = 0;
  {
    std::FILE* out = std::fopen(big.c_str(), "wb");
    const Bytes eos = [] {
      Bytes b{0, 0, 1};
      const Bytes unit = hevctest::nalUnit(36, {});
      b.insert(b.end(), unit.begin(), unit.end());
      return b;
    }();
    const int64_t clip = static_cast<int64_t>(units.size()) * 3750;
    const int64_t start = kClockWrap - 10 * 90'000 - times.front().dts;
    uint64_t id = 0;
    for (int64_t copy = 0; size < want; ++copy) {
      for (size_t k = 0; k < units.size(); ++k) {
        dx::Marker m;
        m.ESOffset = size;
        m.Kind = dx::MarkerPESTiming;
        m.Modulo33 = true;
        m.PTS = {.Value = (times[k].pts + start + copy * clip) % kClockWrap, .Timescale = 90'000, .Valid = true};
        m.DTS = {.Value = (times[k].dts + start + copy * clip) % kClockWrap, .Timescale = 90'000, .Valid = true};
        markers.push_back(m);
        Bytes rpu{0, 0, 1};
        const Bytes nal = dvtest::rpuNAL(dvtest::profile8(id++));
        rpu.insert(rpu.end(), nal.begin(), nal.end());
        std::fwrite(units[k].data(), 1, units[k].size(), out);
        std::fwrite(rpu.data(), 1, rpu.size(), out);
        size += units[k].size() + rpu.size();
      }
      std::fwrite(eos.data(), 1, eos.size(), out);
      size += eos.size();
    }
    std::fclose(out);
  }
  const double megabytes = static_cast<double>(size) / 1e6;
  std::printf("stream: %.1f MB, %zu access units with an RPU each\n", megabytes, markers.size());

  // cat, once to warm the page cache and once timed.
  run({"cat", big.string()}, "/dev/null");
  const auto catStart = Clock::now();
  if (!run({"cat", big.string()}, "/dev/null")) return 1;
  const double catSeconds = seconds(Clock::now() - catStart);

  const strev::Context ctx = strev::Context::Background();
  const auto extractStart = Clock::now();
  auto stream = dx::NewStream({});
  if (!stream.has_value()) return 1;
  std::FILE* in = std::fopen(big.c_str(), "rb");
  Bytes buffer(1 << 20);
  uint64_t at = 0;
  size_t next = 0;
  while (true) {
    const size_t n = std::fread(buffer.data(), 1, buffer.size(), in);
    if (n == 0) break;
    const size_t first = next;
    while (next < markers.size() && markers[next].ESOffset < at + n) ++next;
    const auto pushed = (*stream)->Push(
        ctx, dx::Chunk{.Data = std::span(buffer).first(n),
                       .ESOffset = at,
                       .Markers = std::span(markers).subspan(first, next - first)});
    if (!pushed.has_value()) {
      std::fprintf(stderr, "push: %s\n", pushed.error().message().c_str());
      return 1;
    }
    at += n;
  }
  std::fclose(in);
  const auto extraction = (*stream)->Finish(ctx);
  const double extractSeconds = seconds(Clock::now() - extractStart);
  if (!extraction.has_value()) {
    std::fprintf(stderr, "finish: %s\n", extraction.error().message().c_str());
    return 1;
  }
  const auto& e = **extraction;
  std::printf("extraction: %zu pictures, %zu records, %llu suppressed, last time %lld/%llu\n", e.Pictures.size(),
              e.Records.size(), static_cast<unsigned long long>(e.SuppressedRPUs),
              static_cast<long long>(e.Pictures.back().PTS.Value),
              static_cast<unsigned long long>(e.Pictures.back().PTS.Timescale));

  const double catRate = megabytes / catSeconds;
  const double extractRate = megabytes / extractSeconds;
  std::printf("cat:          %8.1f MB/s (%.3f s)\n", catRate, catSeconds);
  std::printf("push+Finish:  %8.1f MB/s (%.3f s)\n", extractRate, extractSeconds);
  std::printf("ratio to cat: %.3f\n", extractRate / catRate);
  return 0;
}
