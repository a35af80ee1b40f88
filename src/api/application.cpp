#include "api/application.h"

#include <chrono>
#include <mutex>
#include <shared_mutex>

#include "api/failure.h"
#include "base/strings.h"
#include "json/record.h"

namespace strev::api {

STREV_JSON_RECORD(ApplicationDependency, STREV_JSON_FIELD(Path, "path"), STREV_JSON_FIELD(Version, "version"))

STREV_JSON_RECORD(LiveTestEffectCounts,
                  STREV_JSON_FIELD(RequestsDenied, "requestsDenied"),
                  STREV_JSON_FIELD(MutationCallsDenied, "mutationCallsDenied"),
                  STREV_JSON_FIELD(RemoteCallsStarted, "remoteCallsStarted"),
                  STREV_JSON_FIELD(RemoteCallsSucceeded, "remoteCallsSucceeded"))

STREV_JSON_RECORD(TestRuntimeInfo,
                  STREV_JSON_FIELD(ImageUploadLimit, "imageUploadLimit"),
                  STREV_JSON_FIELD(Mode, "mode"),
                  STREV_JSON_FIELD(RunID, "runId"),
                  STREV_JSON_FIELD(TrackerSubmissionAllowed, "trackerSubmissionAllowed"),
                  STREV_JSON_FIELD(ClientMutationAllowed, "clientMutationAllowed"),
                  STREV_JSON_FIELD(ImageUploadsRequireJournal, "imageUploadsRequireJournal"),
                  STREV_JSON_FIELD(TrackerSubmission, "trackerSubmission"),
                  STREV_JSON_FIELD(ClientMutation, "clientMutation"))

STREV_JSON_RECORD(DVDMenuEngineInfo,
                  STREV_JSON_FIELD(EngineVersion, "EngineVersion"),
                  STREV_JSON_FIELD(SchemaVersion, "SchemaVersion"),
                  STREV_JSON_FIELD(SupportedFeatures, "SupportedFeatures"),
                  STREV_JSON_FIELD(FFmpegVersion, "FFmpegVersion"),
                  STREV_JSON_FIELD(FFmpegDVDVideo, "FFmpegDVDVideo"),
                  STREV_JSON_FIELD(MissingFFmpegOptions, "MissingFFmpegOptions"))

STREV_JSON_RECORD(ApplicationInfo,
                  STREV_JSON_FIELD(TestRuntime, "testRuntime", json::kOmitEmpty),
                  STREV_JSON_FIELD(Version, "version"),
                  STREV_JSON_FIELD(BuildIdentifier, "buildIdentifier"),
                  STREV_JSON_FIELD(BuildTime, "buildTime"),
                  STREV_JSON_FIELD(Dependencies, "dependencies"),
                  STREV_JSON_FIELD(ToolchainVersion, "toolchainVersion"),
                  STREV_JSON_FIELD(OperatingSystem, "operatingSystem"),
                  STREV_JSON_FIELD(Architecture, "architecture"),
                  STREV_JSON_FIELD(Uptime, "uptime"),
                  STREV_JSON_FIELD(UptimeSeconds, "uptimeSeconds"),
                  STREV_JSON_FIELD(DVDMenuEngine, "dvdMenuEngine"),
                  STREV_JSON_FIELD(DVDMenuCapabilityStatus, "dvdMenuCapabilityStatus"),
                  STREV_JSON_FIELD(DVDMenuCapabilityMessage, "dvdMenuCapabilityMessage"))

STREV_JSON_RECORD(ConfigActivation,
                  STREV_JSON_FIELD(Status, "status"),
                  STREV_JSON_FIELD(ActivationID, "activationId", json::kOmitZero),
                  STREV_JSON_FIELD(ActiveGeneration, "activeGeneration"),
                  STREV_JSON_FIELD(PendingGeneration, "pendingGeneration", json::kOmitZero),
                  STREV_JSON_FIELD(FailureCode, "failureCode", json::kOmitZero),
                  STREV_JSON_FIELD(Impacts, "impacts"),
                  STREV_JSON_FIELD(UpdatedAt, "updatedAt"))

STREV_JSON_RECORD(ConfigImpactDetail,
                  STREV_JSON_FIELD(Kind, "kind"),
                  STREV_JSON_FIELD(TrackerIDs, "trackerIds", json::kOmitEmpty))

namespace {

// Fixed when the module is initialised, so uptime counts from process start.
const std::chrono::steady_clock::time_point kProcessStart = std::chrono::steady_clock::now();

struct BuildTexts {
  std::shared_mutex mu;
  std::string version;                // guarded by mu
  std::string build_identifier;       // guarded by mu
  std::optional<BuildRecord> record;  // guarded by mu
};

BuildTexts& Texts() {
  static BuildTexts texts;
  return texts;
}

std::string DefaultToolchain() {
#if defined(__clang__)
  return std::string("clang ") + __clang_version__;
#elif defined(__GNUC__)
  return std::string("g++ ") + __VERSION__;
#else
  return "unknown";
#endif
}

std::string_view Architecture() {
#if defined(__x86_64__)
  return "amd64";
#elif defined(__aarch64__)
  return "arm64";
#else
  return "unknown";
#endif
}

bool AllDigits(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

}  // namespace

void SetApplicationBuild(std::string_view version, std::string_view build_identifier) {
  BuildTexts& t = Texts();
  std::unique_lock lock(t.mu);
  t.version = std::string(TrimSpace(version));
  t.build_identifier = std::string(TrimSpace(build_identifier));
}

void SetBuildRecord(std::optional<BuildRecord> record) {
  BuildTexts& t = Texts();
  std::unique_lock lock(t.mu);
  t.record = std::move(record);
}

std::string ModuleVersionDisplay(std::string_view version) {
  std::string_view v = version;
  if (HasSuffix(v, "+incompatible")) v.remove_suffix(std::string_view("+incompatible").size());
  const size_t dash = v.rfind('-');
  if (dash != std::string_view::npos && v.size() - dash - 1 == 12) {
    const std::string_view commit = v.substr(dash + 1);
    std::string_view before = v.substr(0, dash);
    const size_t prev = before.rfind('-');
    std::string_view stamp = prev == std::string_view::npos ? before : before.substr(prev + 1);
    if (const size_t dot = stamp.rfind('.'); dot != std::string_view::npos) stamp = stamp.substr(dot + 1);
    if (stamp.size() == 14 && AllDigits(stamp)) {
      const auto num = [&](size_t pos, size_t n) { return std::stoi(std::string(stamp.substr(pos, n))); };
      const Time t = Time::FromCivil(num(0, 4), num(4, 2), num(6, 2), num(8, 2), num(10, 2), num(12, 2));
      // Only a real calendar time counts as a timestamp.
      if (t.Month() == num(4, 2) && t.Day() == num(6, 2) && t.Hour() == num(8, 2) && t.Minute() == num(10, 2) &&
          t.Second() == num(12, 2)) {
        return fmt::format("{} ({:04}-{:02}-{:02} {:02}:{:02}:{:02} UTC)", commit, t.Year(), t.Month(), t.Day(),
                           t.Hour(), t.Minute(), t.Second());
      }
    }
  }
  return std::string(version);
}

std::string FormatUptime(int64_t seconds) {
  if (seconds < 0) seconds = 0;
  const int64_t days = seconds / 86400, hours = seconds / 3600 % 24, minutes = seconds / 60 % 60,
                secs = seconds % 60;
  std::vector<std::string> parts;
  if (days > 0) parts.push_back(fmt::format("{}d", days));
  if (hours > 0 || !parts.empty()) parts.push_back(fmt::format("{}h", hours));
  if (minutes > 0 || !parts.empty()) parts.push_back(fmt::format("{}m", minutes));
  parts.push_back(fmt::format("{}s", secs));
  return Join(parts, " ");
}

ApplicationInfo CurrentApplicationInfo() {
  ApplicationInfo info;
  BuildTexts& t = Texts();
  std::shared_lock lock(t.mu);
  info.Version = t.version;
  info.BuildIdentifier = t.build_identifier;
  info.ToolchainVersion = DefaultToolchain();
  if (!t.record) {
    if (info.Version.empty()) info.Version = "dev";
  } else {
    const BuildRecord& r = *t.record;
    if (info.Version.empty()) {
      const std::string main(TrimSpace(r.main_version));
      info.Version = (main.empty() || main == "(devel)") ? "dev" : ModuleVersionDisplay(main);
    }
    if (info.BuildIdentifier.empty()) {
      std::string rev(TrimSpace(r.vcs_revision));
      if (rev.size() > 12) rev.resize(12);
      if (!rev.empty()) {
        info.BuildIdentifier = rev;
        if (EqualFold(TrimSpace(r.vcs_modified), "true")) info.BuildIdentifier += "-dirty";
      }
    }
    info.BuildTime = r.vcs_time;
    for (const BuildRecord::Module& m : r.modules) {
      std::string version = ModuleVersionDisplay(m.version.empty() ? "unknown" : m.version);
      if (m.replaced) {
        version += " (replacement: " +
                   (m.replacement_version.empty() ? std::string("local build")
                                                  : ModuleVersionDisplay(m.replacement_version)) +
                   ")";
      }
      info.Dependencies.push_back({m.path, version});
    }
    if (!r.toolchain_version.empty()) info.ToolchainVersion = r.toolchain_version;
  }
  info.OperatingSystem = "linux";
  info.Architecture = std::string(Architecture());
  const auto elapsed = std::chrono::steady_clock::now() - kProcessStart;
  info.UptimeSeconds = std::max<int64_t>(0, std::chrono::duration_cast<std::chrono::seconds>(elapsed).count());
  info.Uptime = FormatUptime(info.UptimeSeconds);
  return info;
}

Result<std::shared_ptr<LiveTestPolicy>> LiveTestPolicy::New(std::string_view run_id, std::string_view journal_path,
                                                            int64_t max_images) {
  if (IsBlank(run_id) || IsBlank(journal_path) || max_images < 0 || max_images > 500) {
    return Error::New("live testing requires a run identity and image journal");
  }
  std::shared_ptr<LiveTestPolicy> policy(new LiveTestPolicy());
  policy->run_id_ = std::string(run_id);
  policy->journal_path_ = std::string(journal_path);
  policy->max_images_ = max_images;
  return policy;
}

Error LiveTestPolicy::Reject(LiveTestEffect effect) {
  OperationFailure failure;
  failure.Code = FailureLiveTestMutationDisabled;
  failure.Operation = effect == LiveTestEffect::kTrackerSubmission ? OperationKindUploadExecute
                                                                   : OperationKindClientInjection;
  failure.Message = "Live testing prohibits tracker submission and torrent-client writes. Use dry-run preparation.";
  failure.Recovery = RecoveryNone;
  return NewOperationError(std::move(failure),
                           Error::New("live testing prohibits tracker submission and torrent-client writes"));
}

Error LiveTestPolicy::RejectRequest(LiveTestEffect effect) {
  (effect == LiveTestEffect::kTrackerSubmission ? tracker_requests_ : client_requests_)
      .fetch_add(1, std::memory_order_relaxed);
  return Reject(effect);
}

Error LiveTestPolicy::RejectMutation(LiveTestEffect effect) {
  (effect == LiveTestEffect::kTrackerSubmission ? tracker_mutations_ : client_mutations_)
      .fetch_add(1, std::memory_order_relaxed);
  return Reject(effect);
}

LiveTestPolicy::Counts LiveTestPolicy::Snapshot() const {
  return Counts{tracker_requests_.load(), tracker_mutations_.load(), client_requests_.load(),
                client_mutations_.load()};
}

namespace {
const ContextKey<ConfigActivationAuthority> kConfigActivationAuthorityKey("config activation authority");
}

Context WithConfigActivationAuthority(const Context& ctx, ConfigActivationAuthority authority) {
  return ctx.WithValue(kConfigActivationAuthorityKey,
                       std::make_shared<const ConfigActivationAuthority>(std::move(authority)));
}

std::optional<ConfigActivationAuthority> ConfigActivationAuthorityFromContext(const Context& ctx) {
  if (auto v = ctx.Value(kConfigActivationAuthorityKey)) return *v;
  return std::nullopt;
}

Error NewConfigActivationPendingError(ConfigActivation activation) {
  std::string message = ErrConfigActivationPending.message() + ": " + activation.ActivationID;
  return Error::Typed(ConfigActivationPendingError{std::move(activation)}, std::move(message),
                      {ErrConfigActivationPending});
}

}  // namespace strev::api
