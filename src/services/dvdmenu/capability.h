// The DVD-menu service's capability check: can this installation's FFmpeg render DVD menus,
// and what does the menu engine offer? A successful FFmpeg probe is cached per executable
// identity (path, size, modification time), so a replaced or touched executable is probed
// again and a cache hit costs one file-information read.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "api/application.h"
#include "api/logger.h"
#include "base/context.h"
#include "base/result.h"
#include "services/dvdmenu/probe.h"

namespace strev::dvdmenu {

// The menu engine's version, carried by its results and reported by the service.
inline constexpr std::string_view kEngineVersion = "phase0a-1";
inline constexpr int64_t kSchemaVersion = 1;

// Finds the FFmpeg executable; the screenshot service's resolver in production.
using ExecutableResolver = std::function<Result<std::string>()>;

struct ServiceOptions {
  std::shared_ptr<api::Logger> Logger;  // fallback when the context carries none; none discards
  std::string TmpRoot;                  // root of the per-release working directories
  std::shared_ptr<dvdmenu::Runner> Runner;  // runs FFmpeg; an ExecRunner when empty
  ExecutableResolver ResolveExecutable;     // without one the capability is unavailable
};

// What identifies one FFmpeg executable for the capability cache.
struct ExecutableIdentity {
  std::string Path;  // absolute
  int64_t Size = 0;
  int64_t ModTime = 0;  // nanoseconds since the Unix epoch
  friend bool operator==(const ExecutableIdentity&, const ExecutableIdentity&) = default;
};

class Service {
 public:
  explicit Service(ServiceOptions options);

  // The engine information with FFmpeg's version and dvdvideo support. On failure the error
  // carries the engine information as its payload (EngineInfoOf): at least the engine fields,
  // after a probe what the probe found with the missing required options. Failures:
  // "DVD menus: capability canceled: %w", "DVD menus: FFmpeg capability unavailable",
  // "DVD menus: resolve FFmpeg: %w", the identity errors of inspectExecutable,
  // "DVD menus: FFmpeg capability: %w". Safe to call from several threads.
  Result<api::DVDMenuEngineInfo> Capability(Context& ctx);

 private:
  struct resolved {
    dvdmenu::Capability capability;
    api::DVDMenuEngineInfo info;
    std::string path;
  };
  Result<resolved> resolveCapability(Context& ctx);

  ServiceOptions options_;
  std::mutex capability_mu_;  // guards the cache entry below; never held while FFmpeg runs
  struct {
    ExecutableIdentity identity;
    dvdmenu::Capability capability;
    bool valid = false;
  } capability_cache_;
};

// A service over `options` with the defaults filled in.
std::unique_ptr<Service> NewService(ServiceOptions options);

// The engine information a failed Capability carried, or nullptr.
const api::DVDMenuEngineInfo* EngineInfoOf(const Error& err);

// The engine fields alone: version, schema and features (a fresh list each time).
api::DVDMenuEngineInfo baseEngineInfo();
// The engine fields plus FFmpeg's version with its Blu-ray note and dvdvideo support.
api::DVDMenuEngineInfo engineInfo(const dvdmenu::Capability& capability);
// The required options that a probe error names after "missing ", in the required order.
std::vector<std::string> missingFFmpegOptions(const Error& err);
// The identity of the executable at `path` (symbolic links followed). Failures:
// "DVD menus: resolve FFmpeg identity: %w", "DVD menus: inspect FFmpeg identity: %w",
// "DVD menus: FFmpeg executable is a directory".
Result<ExecutableIdentity> inspectExecutable(std::string_view path);

}  // namespace strev::dvdmenu
