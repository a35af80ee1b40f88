// The program entry: help, version, and the refusal of what this build cannot run yet.
#include <fmt/format.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "api/application.h"
#include "base/heap.h"
#include "base/time.h"
#include "buildinfo/buildinfo.h"
#include "entry.h"

namespace {

constexpr int kExitUsage = 2;

// Records what the build stamped, once, before anything reads application information.
void RecordBuild() {
  std::string id = strev::buildinfo::kCommit;
  if (!id.empty() && strev::buildinfo::kModified) id += "-dirty";
  strev::api::SetApplicationBuild(strev::buildinfo::kVersion, id);
  strev::api::BuildRecord record;
  record.main_version = strev::buildinfo::kVersion;
  record.vcs_revision = strev::buildinfo::kCommit;
  record.vcs_time = strev::buildinfo::kCommitTime;
  record.vcs_modified = strev::buildinfo::kModified ? "true" : "false";
  record.toolchain_version = strev::buildinfo::kCompiler;
  strev::api::SetBuildRecord(record);
}

// "2024-05-06 05:08:09 UTC" for an RFC 3339 build time, else empty.
std::string BuildTimeText(const std::string& build_time) {
  auto parsed = strev::Time::ParseRFC3339(build_time);
  if (!parsed) return "";
  const strev::Time t = parsed->UTC();
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02} UTC", t.Year(), t.Month(), t.Day(), t.Hour(), t.Minute(),
                     t.Second());
}

std::string VersionText(const strev::api::ApplicationInfo& info) {
  if (!info.Version.empty() && info.Version != "dev" && info.Version != "(devel)") return info.Version;
  if (!info.BuildIdentifier.empty()) {
    const std::string when = BuildTimeText(info.BuildTime);
    return when.empty() ? info.BuildIdentifier : info.BuildIdentifier + " (" + when + ")";
  }
  return info.Version.empty() ? "dev" : info.Version;
}

void PrintVersion(const strev::api::ApplicationInfo& info) {
  std::string build = info.BuildIdentifier.empty() ? "unknown" : info.BuildIdentifier;
  if (const std::string when = BuildTimeText(info.BuildTime); !when.empty() && !info.BuildIdentifier.empty()) {
    build += " (" + when + ")";
  }
  fmt::print("strev {}\n", VersionText(info));
  fmt::print("Build: {}\n", build);
  fmt::print("Toolchain: {}\n", info.ToolchainVersion);
  fmt::print("Platform: {}/{}\n", info.OperatingSystem, info.Architecture);
  fmt::print("\nCorvane dependencies:\n");
  if (info.Dependencies.empty()) fmt::print("  unavailable (module build information not embedded)\n");
  for (const auto& dep : info.Dependencies) fmt::print("  {} {}\n", dep.Path, dep.Version);
}

constexpr std::string_view kUsage =
    "strev [options] <input path>...\n"
    "\n"
    "Options:\n"
    "  -h, --help      show this help\n"
    "      --version   print the version and build information\n";

}  // namespace

namespace strev::cli {

int Main(int argc, char** argv) {
  strev::TuneHeap();
  RecordBuild();
  const strev::api::ApplicationInfo info = strev::api::CurrentApplicationInfo();
  std::vector<std::string_view> args(argv + 1, argv + argc);
  // Help and version answer before any command runs, so they print no banner.
  for (std::string_view arg : args) {
    if (arg == "--") break;
    if (arg == "--version") {
      PrintVersion(info);
      return 0;
    }
    if (arg == "-h" || arg == "--help") {
      fmt::print("{}", kUsage);
      return 0;
    }
  }
  fmt::print(stderr, "strev {}\n", VersionText(info));
  for (std::string_view arg : args) {
    if (arg == "--") break;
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

}  // namespace strev::cli
