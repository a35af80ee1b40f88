#include "hevc/support.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "hevc/rbsp.h"

namespace hevctest {

const strev::hevc::Flavour& DV() { return strev::hevc::DolbyVisionFlavour(); }
const strev::hevc::Flavour& HDR() { return strev::hevc::HDR10PlusFlavour(); }

std::string field(const strev::Error& err) {
  const auto* record = err.As<strev::hevc::ExtractError>();
  return record == nullptr ? std::string() : record->Field;
}

std::vector<std::vector<uint8_t>> splitAnnexB(std::span<const uint8_t> stream) {
  std::vector<std::vector<uint8_t>> units;
  size_t i = 0;
  auto startCodeAt = [&](size_t at) { return at + 2 < stream.size() && stream[at] == 0 && stream[at + 1] == 0 && stream[at + 2] == 1; };
  while (i < stream.size() && !startCodeAt(i)) ++i;
  while (i < stream.size()) {
    i += 3;
    size_t end = i;
    while (end < stream.size() && !startCodeAt(end)) ++end;
    size_t last = end;
    while (last > i && stream[last - 1] == 0) --last;  // trailing zeros and a zero_byte
    units.emplace_back(stream.begin() + static_cast<ptrdiff_t>(i), stream.begin() + static_cast<ptrdiff_t>(last));
    i = end;
  }
  return units;
}

std::vector<uint8_t> rbspOf(std::span<const uint8_t> unit) {
  const auto header = strev::hevc::readNALHeader(unit);
  auto rbsp = strev::hevc::unescape(DV(), unit.subspan(2), true, header.kind <= 31);
  EXPECT_TRUE(rbsp.has_value()) << rbsp.error().message();
  return rbsp.value_or(std::vector<uint8_t>{});
}

namespace {

uint64_t fnv1a(const std::string& text) {
  uint64_t hash = 0xcbf29ce484222325ull;
  for (unsigned char c : text) hash = (hash ^ c) * 0x100000001b3ull;
  return hash;
}

std::vector<uint8_t> readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

std::vector<uint8_t> x265Stream(const std::string& size, int frames, const std::string& pixelFormat,
                                const std::string& params) {
  const std::string filter = "testsrc2=size=" + size + ":rate=25";
  const std::vector<std::string> args = {
      "ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i", filter,
      "-frames:v", std::to_string(frames), "-pix_fmt", pixelFormat, "-c:v", "libx265", "-preset", "ultrafast",
      "-x265-params", "log-level=error:" + params, "-f", "hevc"};
  std::string key;
  for (const auto& arg : args) key += arg + '\n';
  const std::filesystem::path dir = HEVC_FIXTURE_DIR;
  std::filesystem::create_directories(dir);
  const auto path = dir / (std::to_string(fnv1a(key)) + ".hevc");
  if (std::filesystem::exists(path)) return readFile(path);

  // Concurrent test processes may generate the same fixture: each writes its own file and
  // renames it into place, so a reader never sees a partial one.
  const auto temp = dir / (path.filename().string() + "." + std::to_string(::getpid()) + ".tmp");
  std::vector<std::string> command = args;
  command.push_back(temp.string());
  std::vector<char*> argv;
  for (auto& arg : command) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    ::execvp("ffmpeg", argv.data());
    std::_Exit(127);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    ADD_FAILURE() << "ffmpeg failed for " << params;
    return {};
  }
  std::filesystem::rename(temp, path);
  return readFile(path);
}

}  // namespace hevctest
