// strev: prepares film and TV releases and uploads them to private BitTorrent trackers.
#include <fmt/format.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "base/time.h"
#include "buildinfo/buildinfo.h"

namespace {

constexpr int kExitUsage = 2;

std::string BuildTimeText() {
  auto parsed = strev::Time::ParseRFC3339(strev::buildinfo::kCommitTime);
  if (!parsed) return "";
  const strev::Time t = parsed->UTC();
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02} UTC", t.Year(), t.Month(), t.Day(), t.Hour(), t.Minute(),
                     t.Second());
}

std::string VersionText() {
  const std::string version = strev::buildinfo::kVersion;
  if (!version.empty() && version != "dev" && version != "(devel)") return version;
  const std::string commit = strev::buildinfo::kCommit;
  if (!commit.empty()) {
    const std::string when = BuildTimeText();
    return when.empty() ? commit : commit + " (" + when + ")";
  }
  return version.empty() ? "dev" : version;
}

void PrintVersion() {
  std::string build = strev::buildinfo::kCommit;
  if (build.empty()) {
    build = "unknown";
  } else {
    if (strev::buildinfo::kModified) build += "-modified";
    if (const std::string when = BuildTimeText(); !when.empty()) build += " (" + when + ")";
  }
  fmt::print("strev {}\n", VersionText());
  fmt::print("Build: {}\n", build);
  fmt::print("Compiler: {}\n", strev::buildinfo::kCompiler);
  fmt::print("Platform: linux/amd64\n");
}

constexpr std::string_view kUsage =
    "Usage:\n"
    "  strev [options] <input path>...\n"
    "\n"
    "Options:\n"
    "  -h, --help      show this help\n"
    "      --version   print the version and build information\n";

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  for (std::string_view arg : args) {
    if (arg == "--") break;
    if (arg == "--version") {
      PrintVersion();
      return 0;
    }
  }
  fmt::print(stderr, "strev {}\n", VersionText());
  for (std::string_view arg : args) {
    if (arg == "--") break;
    if (arg == "-h" || arg == "--help") {
      fmt::print("{}", kUsage);
      return 0;
    }
    if (arg.starts_with("--")) {
      fmt::print(stderr, "error: parse CLI options: unknown flag: {}\n", arg.substr(0, arg.find('=')));
      return kExitUsage;
    }
    if (arg.starts_with("-") && arg.size() > 1) {
      fmt::print(stderr, "error: parse CLI options: unknown shorthand flag: '{}' in {}\n", arg[1], arg);
      return kExitUsage;
    }
  }
  fmt::print(stderr, "error: the upload run is not available in this build yet\n");
  return 1;
}
