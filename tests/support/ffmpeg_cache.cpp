#include "support/ffmpeg_cache.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace strev::testsupport {

namespace {

uint64_t fnv1a(const std::string& text) {
  uint64_t hash = 0xcbf29ce484222325ull;
  for (const unsigned char c : text) hash = (hash ^ c) * 0x100000001b3ull;
  return hash;
}

std::vector<uint8_t> readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

std::vector<uint8_t> CachedFfmpegOutput(const std::filesystem::path& dir, const std::vector<std::string>& args,
                                        const std::string& extension) {
  const auto path = CachedFfmpegOutputPath(dir, args, extension);
  if (path.empty()) return {};
  return readFile(path);
}

std::filesystem::path CachedFfmpegOutputPath(const std::filesystem::path& dir, const std::vector<std::string>& args,
                                             const std::string& extension) {
  std::vector<std::string> command = {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y"};
  command.insert(command.end(), args.begin(), args.end());
  std::string key;
  for (const auto& arg : command) key += arg + '\n';
  std::filesystem::create_directories(dir);
  const std::string stem = std::to_string(fnv1a(key));
  const auto path = dir / (stem + extension);
  if (std::filesystem::exists(path)) return path;

  const auto temp = dir / (stem + "." + std::to_string(::getpid()) + ".tmp" + extension);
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
    std::error_code ignored;
    std::filesystem::remove(temp, ignored);
    ADD_FAILURE() << "ffmpeg failed: " << key;
    return {};
  }
  std::filesystem::rename(temp, path);
  return path;
}

}  // namespace strev::testsupport
