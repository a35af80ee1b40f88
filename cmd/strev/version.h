// Version output: the version text, the `--version` report with the DVD-menu capability of the
// installed FFmpeg, and the banner that every other command line begins with.
#pragma once

#include <functional>
#include <iosfwd>
#include <string>

#include "api/application.h"
#include "api/service_ports.h"
#include "base/context.h"

namespace strev::cli {

// Offers a capability function as the DVD-menu capability provider port.
class cliDVDMenuCapability final : public api::DVDMenuCapabilityProvider {
 public:
  using Func = std::function<Result<api::DVDMenuEngineInfo>(Context&)>;
  explicit cliDVDMenuCapability(Func fn) : fn_(std::move(fn)) {}
  Result<api::DVDMenuEngineInfo> DVDMenuCapability(Context& ctx) override { return fn_(ctx); }

 private:
  Func fn_;
};

// Stores what the build stamped (version, commit, commit time, toolchain) before anything reads
// application information.
void recordCLIBuild();

// The version as shown: a release version as it is; otherwise (empty, "dev", "(devel)") the build
// identifier with its UTC build time, "abc (2024-05-06 05:08:09 UTC)", or the identifier alone
// when the time is not RFC 3339; else the version, or "dev" when it is empty.
std::string cliApplicationVersion(const api::ApplicationInfo& info);

// The `--version` report. Checks FFmpeg's DVD-menu support (at most 10 seconds, FFmpeg found as
// the screenshot service finds it) and never fails: a missing FFmpeg or a failed check shows as
// the status lines. Write errors are ignored.
void showCLIVersion(Context& ctx, std::ostream& w);

// Writes the report for `info`: version, build, toolchain, platform, the maker's modules, FFmpeg,
// the DVD-menu engine and the capability status with its message (secrets redacted).
void printCLIVersion(std::ostream& w, const api::ApplicationInfo& info);

// The root command's pre-run hook: unless `--version` was given, "strev <version>" on the error
// stream, so every command that runs begins with the banner.
void writeCLIBanner(bool version_requested, std::ostream& err_out);

}  // namespace strev::cli
