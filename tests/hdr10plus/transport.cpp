#include "hdr10plus/transport.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "hevc/support.h"
#include "support/ffmpeg_cache.h"

namespace hdrtest {

namespace {

std::optional<int64_t> timestamp(const Bytes& h, size_t at) {
  const uint64_t v = (uint64_t{h[at]} >> 1 & 0x07) << 30 | uint64_t{h[at + 1]} << 22 |
                     (uint64_t{h[at + 2]} >> 1) << 15 | uint64_t{h[at + 3]} << 7 | uint64_t{h[at + 4]} >> 1;
  return static_cast<int64_t>(v);
}

Source demux(const Bytes& ts) {
  Source source;
  uint16_t pmt = 0xFFFF;
  uint16_t video = 0xFFFF;
  source.packets = ts.size() / 188;
  for (uint64_t i = 0; i < source.packets; ++i) {
    const uint8_t* p = ts.data() + i * 188;
    EXPECT_EQ(p[0], 0x47);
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
  return source;
}

uint64_t fnv1a(const Bytes& data) {
  uint64_t hash = 0xcbf29ce484222325ull;
  for (uint8_t c : data) hash = (hash ^ c) * 0x100000001b3ull;
  return hash;
}

}  // namespace

Source encodeFixture() {
  const Bytes ts = strev::testsupport::CachedFfmpegOutput(
      HEVC_FIXTURE_DIR,
      {"-f", "lavfi", "-i", "testsrc2=size=256x144:rate=24", "-frames:v", "48", "-pix_fmt", "yuv420p10le", "-c:v",
       "libx265", "-preset", "ultrafast", "-x265-params", "log-level=error:bframes=3:keyint=24:open-gop=1", "-f",
       "mpegts"},
      ".ts");
  return demux(ts);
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

std::vector<Bytes> units(const Bytes& payload) { return hevctest::splitAnnexB(payload); }

Bytes join(const std::vector<Bytes>& list) {
  Bytes out;
  for (const Bytes& u : list) {
    out.insert(out.end(), {0, 0, 0, 1});
    out.insert(out.end(), u.begin(), u.end());
  }
  return out;
}

std::vector<int64_t> showinfoAverages(const Bytes& annexB) {
  const std::filesystem::path dir = HEVC_FIXTURE_DIR;
  std::filesystem::create_directories(dir);
  const std::string stem = "showinfo-" + std::to_string(fnv1a(annexB));
  const auto log = dir / (stem + ".log");
  if (!std::filesystem::exists(log)) {
    const auto input = dir / (stem + "." + std::to_string(::getpid()) + ".hevc");
    {
      std::ofstream out(input, std::ios::binary);
      out.write(reinterpret_cast<const char*>(annexB.data()), static_cast<std::streamsize>(annexB.size()));
    }
    const auto temp = dir / (stem + "." + std::to_string(::getpid()) + ".tmp");
    const pid_t child = ::fork();
    if (child == 0) {
      const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd < 0 || ::dup2(fd, 2) < 0) std::_Exit(126);
      ::execlp("ffmpeg", "ffmpeg", "-nostdin", "-hide_banner", "-f", "hevc", "-i", input.c_str(), "-vf", "showinfo",
               "-f", "null", "-", static_cast<char*>(nullptr));
      std::_Exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    std::filesystem::remove(input);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      ADD_FAILURE() << "ffmpeg showinfo failed";
      return {};
    }
    std::filesystem::rename(temp, log);
  }
  // Each frame's line names its "n:"; its side data follows on lines of their own.
  std::ifstream in(log);
  std::vector<int64_t> out;
  std::string line;
  const std::string key = "}, average_maxrgb: ";
  while (std::getline(in, line)) {
    if (line.find("Parsed_showinfo") == std::string::npos) continue;
    if (line.find(" n:") != std::string::npos && line.find(" pts:") != std::string::npos) out.push_back(-1);
    const size_t at = line.find(key);
    if (at != std::string::npos && !out.empty()) {
      out.back() = std::llround(std::stod(line.substr(at + key.size())) * 100'000);
    }
  }
  return out;
}

}  // namespace hdrtest
