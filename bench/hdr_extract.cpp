// Times the metadata extractors over a generated 10-bit HEVC elementary stream of at least
// 256 MiB with an RPU and an HDR10+ SEI in every access unit, beside `cat` of the same file
// to /dev/null in the same run, and prints each rate and its ratio to cat: the Dolby Vision
// push stream and its file finish (read, Push, Finish), the HDR10+ push stream and its
// standalone finish (read, Push, Finish, FinalizeStandalone), and both streams fed the same
// chunks at once, as a native extraction does.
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
#include "hdr10plus/extract/stream.h"
#include "hdr10plus/t35_writer.h"
#include "hevc/writer.h"

namespace {

namespace dx = strev::dolbyvision::extract;
namespace hx = strev::hdr10plus::extract;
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

// The access unit with an HDR10+ prefix SEI right after its delimiter.
Bytes withHDR10Plus(const Bytes& au, uint32_t average) {
  size_t at = 0;
  while (at + 2 < au.size() && !(au[at] == 0 && au[at + 1] == 0 && au[at + 2] == 1)) ++at;
  at += 3 + 3;  // the start code and the three-byte delimiter
  hdrtest::T35 t;
  t.average = average;
  Bytes sei{0, 0, 1};
  const Bytes nal = hdrtest::hdrSEI(t);
  sei.insert(sei.end(), nal.begin(), nal.end());
  Bytes out(au.begin(), au.begin() + static_cast<ptrdiff_t>(at));
  out.insert(out.end(), sei.begin(), sei.end());
  out.insert(out.end(), au.begin() + static_cast<ptrdiff_t>(at), au.end());
  return out;
}

hx::Marker hdrMarker(const dx::Marker& m) {
  hx::Marker out;
  out.ESOffset = m.ESOffset;
  out.Kind = hx::MarkerPESTiming;
  out.PTS = m.PTS;
  out.DTS = m.DTS;
  out.Modulo33 = m.Modulo33;
  return out;
}

// Reads the file in 1 MiB chunks and hands each, with its markers, to `push`.
template <class Push>
bool feed(const std::filesystem::path& path, const std::vector<dx::Marker>& markers, Push push) {
  std::FILE* in = std::fopen(path.c_str(), "rb");
  Bytes buffer(1 << 20);
  uint64_t at = 0;
  size_t next = 0;
  bool ok = true;
  while (ok) {
    const size_t n = std::fread(buffer.data(), 1, buffer.size(), in);
    if (n == 0) break;
    const size_t first = next;
    while (next < markers.size() && markers[next].ESOffset < at + n) ++next;
    ok = push(std::span<const uint8_t>(buffer).first(n), at, first, next - first);
    at += n;
  }
  std::fclose(in);
  return ok;
}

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
        const Bytes nal = dvtest::rpuNAL(dvtest::profile8(id));
        rpu.insert(rpu.end(), nal.begin(), nal.end());
        const Bytes unit = withHDR10Plus(units[k], static_cast<uint32_t>(10 + id % 1000));
        ++id;
        std::fwrite(unit.data(), 1, unit.size(), out);
        std::fwrite(rpu.data(), 1, rpu.size(), out);
        size += unit.size() + rpu.size();
      }
      std::fwrite(eos.data(), 1, eos.size(), out);
      size += eos.size();
    }
    std::fclose(out);
  }
  const double megabytes = static_cast<double>(size) / 1e6;
  std::printf("stream: %.1f MB, %zu access units with an RPU and an HDR10+ SEI each\n", megabytes, markers.size());

  // cat, once to warm the page cache and once timed.
  run({"cat", big.string()}, "/dev/null");
  const auto catStart = Clock::now();
  if (!run({"cat", big.string()}, "/dev/null")) return 1;
  const double catSeconds = seconds(Clock::now() - catStart);

  const strev::Context ctx = strev::Context::Background();
  std::vector<hx::Marker> hdrMarkers;
  for (const dx::Marker& m : markers) hdrMarkers.push_back(hdrMarker(m));

  // Dolby Vision alone.
  auto start = Clock::now();
  auto dvStream = dx::NewStream({});
  if (!dvStream.has_value()) return 1;
  auto pushDV = [&](std::span<const uint8_t> data, uint64_t at, size_t first, size_t count) {
    const auto pushed = (*dvStream)->Push(ctx, dx::Chunk{.Data = data, .ESOffset = at,
                                                         .Markers = std::span(markers).subspan(first, count)});
    if (!pushed.has_value()) std::fprintf(stderr, "Dolby Vision push: %s\n", pushed.error().message().c_str());
    return pushed.has_value();
  };
  if (!feed(big, markers, pushDV)) return 1;
  const auto extraction = (*dvStream)->Finish(ctx);
  const double dvSeconds = seconds(Clock::now() - start);
  if (!extraction.has_value()) {
    std::fprintf(stderr, "finish: %s\n", extraction.error().message().c_str());
    return 1;
  }
  const auto& e = **extraction;
  std::printf("Dolby Vision: %zu pictures, %zu records, %llu suppressed, last time %lld/%llu\n", e.Pictures.size(),
              e.Records.size(), static_cast<unsigned long long>(e.SuppressedRPUs),
              static_cast<long long>(e.Pictures.back().PTS.Value),
              static_cast<unsigned long long>(e.Pictures.back().PTS.Timescale));

  // HDR10+ alone.
  start = Clock::now();
  auto hdrStream = hx::NewStream({});
  if (!hdrStream.has_value()) return 1;
  auto pushHDR = [&](std::span<const uint8_t> data, uint64_t at, size_t first, size_t count) {
    const auto pushed = (*hdrStream)->Push(ctx, hx::Chunk{.Data = data, .ESOffset = at,
                                                          .Markers = std::span(hdrMarkers).subspan(first, count)});
    if (!pushed.has_value()) std::fprintf(stderr, "HDR10+ push: %s\n", pushed.error().message().c_str());
    return pushed.has_value();
  };
  if (!feed(big, markers, pushHDR)) return 1;
  auto hdrClip = (*hdrStream)->Finish(ctx);
  if (!hdrClip.has_value()) return 1;
  const auto hdr = hx::FinalizeStandalone(ctx, *hdrClip);
  const double hdrSeconds = seconds(Clock::now() - start);
  if (!hdr.has_value()) {
    std::fprintf(stderr, "HDR10+ finish: %s\n", hdr.error().message().c_str());
    return 1;
  }
  std::printf("HDR10+: %zu frames, %zu payloads, %zu scenes, profile %s\n", (*hdr)->Frames.size(),
              (*hdr)->Payloads.size(), (*hdr)->SceneStarts.size(), (*hdr)->Profile.c_str());

  // Both at once: every chunk into both streams.
  start = Clock::now();
  dvStream = dx::NewStream({});
  hdrStream = hx::NewStream({});
  if (!dvStream.has_value() || !hdrStream.has_value()) return 1;
  if (!feed(big, markers, [&](std::span<const uint8_t> data, uint64_t at, size_t first, size_t count) {
        return pushHDR(data, at, first, count) && pushDV(data, at, first, count);
      })) {
    return 1;
  }
  hdrClip = (*hdrStream)->Finish(ctx);
  if (!hdrClip.has_value()) return 1;
  const auto bothHDR = hx::FinalizeStandalone(ctx, *hdrClip);
  const auto bothDV = (*dvStream)->Finish(ctx);
  const double bothSeconds = seconds(Clock::now() - start);
  if (!bothHDR.has_value() || !bothDV.has_value() || (*bothHDR)->Frames.size() != (*bothDV)->Pictures.size()) {
    std::fputs("both streams: failed or disagreed\n", stderr);
    return 1;
  }

  const double catRate = megabytes / catSeconds;
  auto line = [&](const char* name, double secs) {
    const double rate = megabytes / secs;
    std::printf("%-22s %8.1f MB/s (%.3f s), ratio to cat %.3f\n", name, rate, secs, rate / catRate);
  };
  std::printf("%-22s %8.1f MB/s (%.3f s)\n", "cat:", catRate, catSeconds);
  line("Dolby Vision:", dvSeconds);
  line("HDR10+:", hdrSeconds);
  line("both streams at once:", bothSeconds);
  return 0;
}
