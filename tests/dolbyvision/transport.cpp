#include "dolbyvision/transport.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <fstream>
#include <iterator>
#include <sstream>

#include "hevc/support.h"

namespace dvtest {

namespace {

uint64_t fnv1a(const std::string& text) {
  uint64_t hash = 0xcbf29ce484222325ull;
  for (unsigned char c : text) hash = (hash ^ c) * 0x100000001b3ull;
  return hash;
}

Bytes readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs a program with its standard output to `out`; true when it exits with 0.
bool run(std::vector<std::string> args, const std::filesystem::path& out) {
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

// Makes `path` with `make` (given a temporary path) unless it exists: concurrent test
// processes each write their own file and rename it into place.
bool cached(const std::filesystem::path& path, const std::function<bool(const std::filesystem::path&)>& make) {
  if (std::filesystem::exists(path)) return true;
  const auto temp = path.string() + "." + std::to_string(::getpid()) + ".tmp";
  if (!make(temp)) return false;
  std::filesystem::rename(temp, path);
  return true;
}

// The first field of each non-empty line of ffprobe's csv output, as integers.
std::vector<int64_t> column(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::vector<int64_t> out;
  std::string line;
  while (std::getline(in, line)) {
    const std::string field = line.substr(0, line.find(','));
    if (!field.empty()) out.push_back(std::stoll(field));
  }
  return out;
}

std::optional<int64_t> timestamp(const Bytes& h, size_t at) {
  const uint64_t v = (uint64_t{h[at]} >> 1 & 0x07) << 30 | uint64_t{h[at + 1]} << 22 | (uint64_t{h[at + 2]} >> 1) << 15 |
                     uint64_t{h[at + 3]} << 7 | uint64_t{h[at + 4]} >> 1;
  return static_cast<int64_t>(v);
}

void demux(const Bytes& ts, Source& source) {
  uint16_t pmt = 0xFFFF;
  uint16_t video = 0xFFFF;
  source.packets = ts.size() / 188;
  for (uint64_t i = 0; i < source.packets; ++i) {
    const uint8_t* p = ts.data() + i * 188;
    ASSERT_EQ(p[0], 0x47);
    const uint16_t pid = static_cast<uint16_t>((p[1] & 0x1F) << 8 | p[2]);
    const bool start = (p[1] & 0x40) != 0;
    const unsigned control = (p[3] >> 4) & 3;
    if ((control & 1) == 0) continue;
    size_t at = 4;
    if (control & 2) at += 1 + p[4];
    if (at >= 188) continue;
    const uint8_t* payload = p + at;
    const size_t size = 188 - at;
    if (pid == 0 && start) {
      const uint8_t* section = payload + 1 + payload[0];
      pmt = static_cast<uint16_t>((section[10] & 0x1F) << 8 | section[11]);
    } else if (pid == pmt && start) {
      const uint8_t* section = payload + 1 + payload[0];
      const size_t length = (section[1] & 0x0F) << 8 | section[2];
      size_t k = 12 + ((section[10] & 0x0F) << 8 | section[11]);
      while (k + 5 <= 3 + length - 4) {
        if (section[k] == 0x24) video = static_cast<uint16_t>((section[k + 1] & 0x1F) << 8 | section[k + 2]);
        k += 5 + ((section[k + 3] & 0x0F) << 8 | section[k + 4]);
      }
    } else if (pid == video) {
      if (start) source.pes.push_back({.packet = i});
      if (!source.pes.empty()) source.pes.back().payload.insert(source.pes.back().payload.end(), payload, payload + size);
    }
  }
  for (PES& pes : source.pes) {
    Bytes& all = pes.payload;
    const size_t headerSize = 9 + all[8];
    pes.header.assign(all.begin(), all.begin() + static_cast<ptrdiff_t>(headerSize));
    all.erase(all.begin(), all.begin() + static_cast<ptrdiff_t>(headerSize));
    const unsigned flags = pes.header[7] >> 6;
    if (flags & 2) pes.pts = timestamp(pes.header, 9);
    if (flags == 3) pes.dts = timestamp(pes.header, 14);
  }
}

}  // namespace

Source encodeTS(const std::string& size, int frames, const std::string& x265) {
  std::vector<std::string> args = {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi",
                                   "-i", "testsrc2=size=" + size + ":rate=25", "-frames:v", std::to_string(frames),
                                   "-pix_fmt", "yuv420p10le", "-c:v", "libx265", "-preset", "ultrafast",
                                   "-x265-params", "log-level=error:" + x265};
  args.insert(args.end(), {"-f", "mpegts"});
  std::string key;
  for (const auto& arg : args) key += arg + '\n';
  const std::filesystem::path dir = HEVC_FIXTURE_DIR;
  std::filesystem::create_directories(dir);
  const auto ts = dir / (std::to_string(fnv1a(key)) + ".ts");
  Source source;
  const bool made = cached(ts, [&](const std::filesystem::path& temp) {
    auto command = args;
    command.push_back(temp.string());
    return run(command, "/dev/null");
  });
  if (!made) {
    ADD_FAILURE() << "ffmpeg failed for " << x265;
    return source;
  }
  auto probe = [&](const std::string& entries, const std::string& suffix) {
    const auto out = std::filesystem::path(ts.string() + suffix);
    const bool ok = cached(out, [&](const std::filesystem::path& temp) {
      return run({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", entries, "-of", "csv=p=0",
                  ts.string()},
                 temp);
    });
    EXPECT_TRUE(ok) << "ffprobe failed on " << ts;
    return column(out);
  };
  source.packetPTS = probe("packet=pts", ".packets");
  source.framePTS = probe("frame=pts", ".frames");
  demux(readFile(ts), source);
  return source;
}

void setTimes(Bytes& h, std::optional<int64_t> pts, std::optional<int64_t> dts) {
  auto put = [&](size_t at, unsigned prefix, int64_t value) {
    const uint64_t v = static_cast<uint64_t>(value) & ((uint64_t{1} << 33) - 1);
    h[at] = static_cast<uint8_t>(prefix << 4 | (v >> 29 & 0x0E) | 1);
    h[at + 1] = static_cast<uint8_t>(v >> 22);
    h[at + 2] = static_cast<uint8_t>((v >> 14 & 0xFE) | 1);
    h[at + 3] = static_cast<uint8_t>(v >> 7);
    h[at + 4] = static_cast<uint8_t>((v << 1 & 0xFE) | 1);
  };
  if (pts) put(9, dts ? 0x3 : 0x2, *pts);
  if (dts) put(14, 0x1, *dts);
}

std::vector<unsigned> kinds(const Bytes& payload) {
  std::vector<unsigned> out;
  for (const auto& unit : hevctest::splitAnnexB(payload)) out.push_back((unit[0] >> 1) & 0x3F);
  return out;
}

}  // namespace dvtest
