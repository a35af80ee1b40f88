// Source verification (manifest + content identity) against the shell's
// `find … -type f | xargs head -c 1M` over the same warm tree, in one run; then a 20 GB file
// of real bytes against a 1 MiB file, which must cost the same because only the first
// mebibyte is read. The large file needs 21 GB free under /tmp and is skipped, saying so,
// otherwise; everything written is deleted afterwards.
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "preparedrelease/content_identity.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr int kFiles = 10'000;
constexpr int kFilesPerDir = 100;
constexpr int64_t kLargeBytes = 20'000'000'000;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

bool WriteFile(const std::string& path, int64_t size) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  std::vector<char> block(1 << 20);
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>((i * 2654435761u) >> 13);
  int64_t left = size;
  int64_t n = 0;
  while (left > 0) {
    block[0] = static_cast<char>(n++);  // every block differs: real bytes, nothing sparse
    size_t want = static_cast<size_t>(std::min<int64_t>(left, static_cast<int64_t>(block.size())));
    ssize_t w = ::write(fd, block.data(), want);
    if (w <= 0) {
      ::close(fd);
      return false;
    }
    left -= w;
  }
  return ::close(fd) == 0;
}

double VerifySeconds(const std::string& path, int repeats) {
  strev::api::PrepareInput input;
  input.SourcePath = path;
  auto ctx = strev::Context::Background();
  auto start = Clock::now();
  for (int i = 0; i < repeats; ++i) {
    auto got = strev::preparedrelease::VerifyInputSource(ctx, input);
    if (!got) {
      std::fprintf(stderr, "verify %s: %s\n", path.c_str(), got.error().message().c_str());
      std::exit(1);
    }
  }
  return Seconds(start) / repeats;
}

}  // namespace

int main() {
  std::string root = fs::temp_directory_path() / ("strev-preparedrelease-bench-" + std::to_string(::getpid()));
  std::string tree = root + "/tree";
  fs::create_directories(tree);
  for (int i = 0; i < kFiles; ++i) {
    std::string dir = tree + "/d" + std::to_string(i / kFilesPerDir);
    if (i % kFilesPerDir == 0) fs::create_directories(dir);
    if (!WriteFile(dir + "/f" + std::to_string(i) + ".mkv", 4096 + (i % 7) * 1000)) {
      std::fprintf(stderr, "cannot write the tree under %s\n", tree.c_str());
      return 1;
    }
  }
  std::string shell = "find '" + tree + "' -type f | xargs head -c 1M > /dev/null";
  if (std::system(shell.c_str()) != 0) return 1;  // warms the cache
  VerifySeconds(tree, 1);

  auto start = Clock::now();
  if (std::system(shell.c_str()) != 0) return 1;
  double shell_s = Seconds(start);
  double verify_s = VerifySeconds(tree, 1);
  std::printf("tree of %d files, warm cache\n", kFiles);
  std::printf("  find | xargs head -c 1M: %.3f s  %.0f files/s\n", shell_s, kFiles / shell_s);
  std::printf("  manifest + content identity: %.3f s  %.0f files/s\n", verify_s, kFiles / verify_s);
  std::printf("  ratio (identity / shell): %.2f\n", verify_s / shell_s);

  std::string small = root + "/small.mkv";
  WriteFile(small, 1 << 20);
  struct statvfs vfs {};
  ::statvfs(root.c_str(), &vfs);
  double free_gb = static_cast<double>(vfs.f_bavail) * vfs.f_frsize / 1e9;
  if (free_gb < 21.0) {
    std::printf("20 GB file: skipped, %.1f GB free under %s (needs 21 GB)\n", free_gb, root.c_str());
  } else {
    std::string large = root + "/large.mkv";
    if (!WriteFile(large, kLargeBytes)) {
      std::printf("20 GB file: could not be written\n");
    } else {
      VerifySeconds(large, 1);
      double small_s = VerifySeconds(small, 20);
      double large_s = VerifySeconds(large, 20);
      std::printf("20 GB file: %.3f ms, 1 MiB file: %.3f ms, ratio %.2f (gate: about 1)\n", large_s * 1e3,
                  small_s * 1e3, large_s / small_s);
    }
  }
  std::error_code ec;
  fs::remove_all(root, ec);
  return 0;
}
