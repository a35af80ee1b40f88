// The program entry: build information, the root context, interrupts, the one error line and
// the exit status.
#include "entry.h"

#include <fmt/format.h>
#include <signal.h>

#include <atomic>
#include <ctime>
#include <iostream>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "api/application.h"
#include "base/heap.h"
#include "base/time.h"
#include "buildinfo/buildinfo.h"
#include "cli_io.h"
#include "dispatch.h"
#include "driver.h"
#include "errors.h"

namespace strev::cli {

namespace {

// Records what the build stamped, once, before anything reads application information.
void entryRecordBuild() {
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

// "2024-05-06 05:08:09 UTC" for an RFC 3339 build time, else empty.
std::string entryBuildTimeText(const std::string& build_time) {
  auto parsed = Time::ParseRFC3339(build_time);
  if (!parsed) return "";
  const Time t = parsed->UTC();
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02} UTC", t.Year(), t.Month(), t.Day(), t.Hour(), t.Minute(),
                     t.Second());
}

std::string entryVersionText(const api::ApplicationInfo& info) {
  if (!info.Version.empty() && info.Version != "dev" && info.Version != "(devel)") return info.Version;
  if (!info.BuildIdentifier.empty()) {
    const std::string when = entryBuildTimeText(info.BuildTime);
    return when.empty() ? info.BuildIdentifier : info.BuildIdentifier + " (" + when + ")";
  }
  return info.Version.empty() ? "dev" : info.Version;
}

}  // namespace

std::string cliBannerVersion() { return entryVersionText(api::CurrentApplicationInfo()); }

Result<void> showCLIVersionReport(Context&, std::ostream& out) {
  const api::ApplicationInfo info = api::CurrentApplicationInfo();
  std::string build = info.BuildIdentifier.empty() ? "unknown" : info.BuildIdentifier;
  if (const std::string when = entryBuildTimeText(info.BuildTime); !when.empty() && !info.BuildIdentifier.empty()) {
    build += " (" + when + ")";
  }
  out << fmt::format("strev {}\n", entryVersionText(info));
  out << fmt::format("Build: {}\n", build);
  out << fmt::format("Toolchain: {}\n", info.ToolchainVersion);
  out << fmt::format("Platform: {}/{}\n", info.OperatingSystem, info.Architecture);
  out << "\nCorvane dependencies:\n";
  if (info.Dependencies.empty()) out << "  unavailable (module build information not embedded)\n";
  for (const auto& dep : info.Dependencies) out << fmt::format("  {} {}\n", dep.Path, dep.Version);
  out.flush();
  if (!out) return Error::New("write version report: stream failed");
  return Ok();
}

void blockInterruptSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

struct interruptWatcher::State {
  std::atomic<int> received{0};
  std::jthread thread;
};

interruptWatcher::interruptWatcher(Context ctx) : state_(std::make_unique<State>()) {
  State* state = state_.get();
  state->thread = std::jthread([state, ctx](std::stop_token stop) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    // A short wait keeps the watcher responsive to its own stop without a second wake-up channel.
    const timespec tick{0, 100'000'000};
    while (!stop.stop_requested()) {
      const int sig = sigtimedwait(&set, nullptr, &tick);
      if (sig == SIGINT || sig == SIGTERM) {
        int expected = 0;
        state->received.compare_exchange_strong(expected, sig);
        ctx.Cancel(Errorf("interrupted by {}", sig == SIGINT ? "SIGINT" : "SIGTERM"));
      }
    }
  });
}

interruptWatcher::~interruptWatcher() {
  state_->thread.request_stop();
  state_->thread.join();
}

std::optional<int> interruptWatcher::received() const {
  const int sig = state_->received.load();
  if (sig == 0) return std::nullopt;
  return sig;
}

int Main(int argc, char** argv) {
  TuneHeap();
  entryRecordBuild();
  blockInterruptSignals();
  Context root = Context::Background().WithCancel().WithValue(cliProductionContextKey, std::make_shared<const bool>(true));
  interruptWatcher watcher(root);
  cliIO io;
  io.in = &std::cin;
  io.out = &std::cout;
  io.errOut = &std::cerr;
  std::vector<std::string> args(argv + 1, argv + argc);
  const uploadDriverParts parts = defaultUploadDriverParts();
  std::optional<Error> err = executeCLI(root, args, io, parts);
  std::cout.flush();
  if (!err) return 0;
  std::cerr << cliErrorLine(err);
  std::cerr.flush();
  return cliExitCode(*err);
}

}  // namespace strev::cli
