#include "services/dvdmenu/capability.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "base/strings.h"
#include "logging/logger.h"
#include "services/dvdmenu/exec_runner.h"

namespace strev::dvdmenu {
namespace {

// The failure of a capability check, carrying the engine information as far as it was known.
Error capabilityFailure(Error cause, const api::DVDMenuEngineInfo& info) {
  std::string message = cause.message();
  return Error::Typed(info, std::move(message), {std::move(cause)});
}

std::string_view blurayState(const dvdmenu::Capability& capability) {
  if (!capability.BlurayChecked) return "unknown";
  return capability.BlurayAvailable ? "available" : "unavailable";
}

}  // namespace

api::DVDMenuEngineInfo baseEngineInfo() {
  api::DVDMenuEngineInfo info;
  info.EngineVersion = std::string(kEngineVersion);
  info.SchemaVersion = kSchemaVersion;
  info.SupportedFeatures = {"ifo_inventory", "vm_navigation", "nav_buttons", "spu_composition", "default_highlight"};
  return info;
}

api::DVDMenuEngineInfo engineInfo(const dvdmenu::Capability& capability) {
  api::DVDMenuEngineInfo info = baseEngineInfo();
  if (!capability.Version.empty()) {
    info.FFmpegVersion = fmt::format("{} (libbluray: {})", capability.Version, blurayState(capability));
  }
  info.FFmpegDVDVideo = capability.Available;
  return info;
}

std::vector<std::string> missingFFmpegOptions(const Error& err) {
  const std::string& text = err.message();
  const size_t at = text.find("missing ");
  if (at == std::string::npos) return {};
  std::vector<std::string_view> pieces = Split(std::string_view(text).substr(at + 8), ",");
  for (auto& piece : pieces) piece = TrimSpace(piece);
  std::vector<std::string> named;
  for (const std::string& option : RequiredMenuOptions()) {
    for (std::string_view piece : pieces) {
      if (piece == option) {
        named.push_back(option);
        break;
      }
    }
  }
  return named;
}

Result<ExecutableIdentity> inspectExecutable(std::string_view path) {
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(std::string(TrimSpace(path)), ec);
  if (ec) return Wrap(Error::New(ec.message()), "DVD menus: resolve FFmpeg identity");
  struct stat st{};
  if (::stat(absolute.c_str(), &st) != 0) {
    return Wrap(Errorf("stat {}: {}", absolute.string(), std::strerror(errno)), "DVD menus: inspect FFmpeg identity");
  }
  if (S_ISDIR(st.st_mode)) return Error::New("DVD menus: FFmpeg executable is a directory");
  return ExecutableIdentity{absolute.string(), static_cast<int64_t>(st.st_size),
                            static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

const api::DVDMenuEngineInfo* EngineInfoOf(const Error& err) { return err.As<api::DVDMenuEngineInfo>(); }

Service::Service(ServiceOptions options) : options_(std::move(options)) {}

std::unique_ptr<Service> NewService(ServiceOptions options) {
  if (!options.Logger) options.Logger = std::make_shared<api::NopLogger>();
  if (!options.Runner) options.Runner = std::make_shared<ExecRunner>();
  return std::make_unique<Service>(std::move(options));
}

Result<Service::resolved> Service::resolveCapability(Context& ctx) {
  std::shared_ptr<api::Logger> logger = logging::FromContext(ctx, options_.Logger);
  const api::DVDMenuEngineInfo base = baseEngineInfo();
  logger->Debugf("DVD menus: FFmpeg capability check started required_options={}", RequiredMenuOptions().size());
  if (ctx.Done()) return capabilityFailure(Wrap(*ctx.Err(), "DVD menus: capability canceled"), base);
  if (!options_.ResolveExecutable || !options_.Runner) {
    return capabilityFailure(Error::New("DVD menus: FFmpeg capability unavailable"), base);
  }
  auto path = options_.ResolveExecutable();
  if (!path) {
    logger->Debugf("DVD menus: FFmpeg capability unavailable stage=resolve");
    return capabilityFailure(Wrap(path.error(), "DVD menus: resolve FFmpeg"), base);
  }
  auto identity = inspectExecutable(*path);
  if (!identity) {
    logger->Debugf("DVD menus: FFmpeg capability unavailable stage=inspect");
    return capabilityFailure(identity.error(), base);
  }
  {
    std::unique_lock lock(capability_mu_);
    if (capability_cache_.valid && capability_cache_.identity == *identity) {
      dvdmenu::Capability cached = capability_cache_.capability;
      lock.unlock();
      logger->Debugf("DVD menus: FFmpeg capability cache hit dvdvideo={} options={}", cached.Available,
                     cached.Options.size());
      api::DVDMenuEngineInfo info = engineInfo(cached);
      return resolved{std::move(cached), std::move(info), *path};
    }
  }
  logger->Debugf("DVD menus: FFmpeg capability probe started");
  dvdmenu::Capability probed;
  auto probe = Probe(ctx, options_.Runner.get(), *path, &probed);
  if (probe) probed = *probe;
  auto bluray = ProbeBluray(ctx, options_.Runner.get(), *path);
  probed.BlurayAvailable = bluray && *bluray;
  probed.BlurayChecked = bluray.has_value();
  if (!probe) {
    api::DVDMenuEngineInfo info = engineInfo(probed);
    info.MissingFFmpegOptions = missingFFmpegOptions(probe.error());
    logger->Debugf("DVD menus: FFmpeg capability incompatible missing_options={}", info.MissingFFmpegOptions.size());
    return capabilityFailure(Wrap(probe.error(), "DVD menus: FFmpeg capability"), info);
  }
  {
    std::lock_guard lock(capability_mu_);
    capability_cache_.identity = *identity;
    capability_cache_.capability = probed;
    capability_cache_.valid = true;
  }
  logger->Debugf("DVD menus: FFmpeg capability probe complete dvdvideo={} options={}", probed.Available,
                 probed.Options.size());
  api::DVDMenuEngineInfo info = engineInfo(probed);
  return resolved{std::move(probed), std::move(info), *path};
}

Result<api::DVDMenuEngineInfo> Service::Capability(Context& ctx) {
  auto got = resolveCapability(ctx);
  if (!got) return got.error();
  return std::move(got->info);
}

}  // namespace strev::dvdmenu
