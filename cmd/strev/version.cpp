#include "version.h"

#include <fmt/format.h>

#include <ostream>

#include "api/logger.h"
#include "base/strings.h"
#include "base/time.h"
#include "buildinfo/buildinfo.h"
#include "redaction/redaction.h"
#include "services/dvdmenu/capability.h"
#include "services/dvdmenu/exec_runner.h"
#include "services/screenshots/runner.h"
#include "webserver/application_info.h"

namespace strev::cli {
namespace {

// "2024-05-06 05:08:09 UTC" for an RFC 3339 build time, else empty.
std::string versionBuildTimeText(const std::string& build_time) {
  auto parsed = Time::ParseRFC3339(build_time);
  if (!parsed) return "";
  const Time t = parsed->UTC();
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02} UTC", t.Year(), t.Month(), t.Day(), t.Hour(), t.Minute(),
                     t.Second());
}

// The stream write; its failures are ignored, as the report never fails.
void versionWrite(std::ostream& w, std::string_view text) {
  w.write(text.data(), static_cast<std::streamsize>(text.size()));
}

}  // namespace

void recordCLIBuild() {
  std::string id = buildinfo::kCommit;
  if (!id.empty() && buildinfo::kModified) id += "-dirty";
  api::SetApplicationBuild(buildinfo::kVersion, id);
  api::BuildRecord record;
  record.main_version = buildinfo::kVersion;
  record.vcs_revision = buildinfo::kCommit;
  record.vcs_time = buildinfo::kCommitTime;
  record.vcs_modified = buildinfo::kModified ? "true" : "false";
  record.toolchain_version = buildinfo::kCompiler;
  api::SetBuildRecord(record);
}

std::string cliApplicationVersion(const api::ApplicationInfo& info) {
  if (!info.Version.empty() && info.Version != "dev" && info.Version != "(devel)") return info.Version;
  if (!info.BuildIdentifier.empty()) {
    const std::string when = versionBuildTimeText(info.BuildTime);
    return when.empty() ? info.BuildIdentifier : info.BuildIdentifier + " (" + when + ")";
  }
  return info.Version.empty() ? "dev" : info.Version;
}

void printCLIVersion(std::ostream& w, const api::ApplicationInfo& info) {
  std::string build = info.BuildIdentifier.empty() ? "unknown" : info.BuildIdentifier;
  if (const std::string when = versionBuildTimeText(info.BuildTime); !when.empty() && !info.BuildIdentifier.empty()) {
    build += " (" + when + ")";
  }
  std::string out;
  out += fmt::format("strev {}\n", cliApplicationVersion(info));
  out += fmt::format("Build: {}\n", build);
  out += fmt::format("Toolchain: {}\n", info.ToolchainVersion);
  out += fmt::format("Platform: {}/{}\n", info.OperatingSystem, info.Architecture);
  out += "\nCorvane dependencies:\n";
  if (info.Dependencies.empty()) out += "  unavailable (module build information not embedded)\n";
  for (const auto& dep : info.Dependencies) out += fmt::format("  {} {}\n", dep.Path, dep.Version);
  const api::DVDMenuEngineInfo& engine = info.DVDMenuEngine;
  const std::string ffmpeg = engine.FFmpegVersion.empty() ? "unavailable" : engine.FFmpegVersion;
  out += fmt::format("\nFFmpeg: {}\n", redaction::RedactValue(ffmpeg));
  out += fmt::format("DVD menu engine: {}\nDVD metadata schema: {}\n", engine.EngineVersion, engine.SchemaVersion);
  out += fmt::format("DVD engine features: {}\n", Join(engine.SupportedFeatures, ", "));
  out += fmt::format("FFmpeg dvdvideo menu support: {}\n", info.DVDMenuCapabilityStatus);
  out += fmt::format("  {}\n", redaction::RedactValue(info.DVDMenuCapabilityMessage));
  versionWrite(w, out);
  w.flush();
}

void showCLIVersion(Context& ctx, std::ostream& w) {
  // A service only for the capability check: no repository, no working directories.
  std::unique_ptr<dvdmenu::Service> service = dvdmenu::NewService({
      .Logger = std::make_shared<api::NopLogger>(),
      .TmpRoot = "",
      .Runner = std::make_shared<dvdmenu::ExecRunner>(),
      .ResolveExecutable = screenshots::ResolveFFmpegExecutable,
  });
  cliDVDMenuCapability capability([&service](Context& c) { return service->Capability(c); });
  printCLIVersion(w, webserver::CurrentApplicationInfo(&ctx, &capability));
}

void writeCLIBanner(bool version_requested, std::ostream& err_out) {
  if (version_requested) return;
  versionWrite(err_out, fmt::format("strev {}\n", cliApplicationVersion(api::CurrentApplicationInfo())));
  err_out.flush();
}

}  // namespace strev::cli
