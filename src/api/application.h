// Application information, the live-test policy, the configuration port and the records of
// two-phase configuration activation.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api/constant.h"
#include "api/named_types.h"
#include "base/context.h"
#include "base/result.h"
#include "base/time.h"
#include "json/fwd.h"

namespace strev::api {

struct ApplicationDependency {
  std::string Path;
  std::string Version;
  friend bool operator==(const ApplicationDependency&, const ApplicationDependency&) = default;
};
STREV_JSON_DECLARE(ApplicationDependency);

struct LiveTestEffectCounts {
  uint64_t RequestsDenied = 0;
  uint64_t MutationCallsDenied = 0;
  uint64_t RemoteCallsStarted = 0;
  uint64_t RemoteCallsSucceeded = 0;
  friend bool operator==(const LiveTestEffectCounts&, const LiveTestEffectCounts&) = default;
};
STREV_JSON_DECLARE(LiveTestEffectCounts);

struct TestRuntimeInfo {
  int64_t ImageUploadLimit = 0;
  std::string Mode;
  std::string RunID;
  bool TrackerSubmissionAllowed = false;
  bool ClientMutationAllowed = false;
  bool ImageUploadsRequireJournal = false;
  LiveTestEffectCounts TrackerSubmission;
  LiveTestEffectCounts ClientMutation;
  friend bool operator==(const TestRuntimeInfo&, const TestRuntimeInfo&) = default;
};
STREV_JSON_DECLARE(TestRuntimeInfo);

// What the DVD-menu engine and the FFmpeg it found can do (keys are the field names).
struct DVDMenuEngineInfo {
  std::string EngineVersion;
  int64_t SchemaVersion = 0;
  std::vector<std::string> SupportedFeatures;
  std::string FFmpegVersion;
  bool FFmpegDVDVideo = false;
  std::vector<std::string> MissingFFmpegOptions;
  friend bool operator==(const DVDMenuEngineInfo&, const DVDMenuEngineInfo&) = default;
};
STREV_JSON_DECLARE(DVDMenuEngineInfo);

struct ApplicationInfo {
  std::optional<api::TestRuntimeInfo> TestRuntime;
  std::string Version;
  std::string BuildIdentifier;
  std::string BuildTime;
  std::vector<ApplicationDependency> Dependencies;
  std::string ToolchainVersion;
  std::string OperatingSystem;
  std::string Architecture;
  std::string Uptime;
  int64_t UptimeSeconds = 0;
  DVDMenuEngineInfo DVDMenuEngine;
  std::string DVDMenuCapabilityStatus;
  std::string DVDMenuCapabilityMessage;
};
STREV_JSON_DECLARE(ApplicationInfo);

// What the build stamped into the executable. Modules are the maker's own libraries.
struct BuildRecord {
  struct Module {
    std::string path;
    std::string version;
    bool replaced = false;
    std::string replacement_version;
  };
  std::string main_version;
  std::vector<Module> modules;
  std::string vcs_revision;
  std::string vcs_time;
  std::string vcs_modified;  // "true" or "false" as recorded
  std::string toolchain_version;
};

// Stores the version and build identifier (trimmed) for every later information request.
void SetApplicationBuild(std::string_view version, std::string_view build_identifier);
// Installs the build record; without one, information falls back to the stored texts.
void SetBuildRecord(std::optional<BuildRecord> record);
// Version, identifier, build time, dependencies, toolchain, platform and uptime; the
// remaining fields are the caller's to fill.
ApplicationInfo CurrentApplicationInfo();
// "1d 0h 0m 0s", "1h 0m 1s", "1m 1s", "0s".
std::string FormatUptime(int64_t seconds);
// A module version as shown: a pseudo-version "base-YYYYMMDDhhmmss-<12 hex>" shows as the
// commit prefix with the UTC timestamp; anything else unchanged.
std::string ModuleVersionDisplay(std::string_view version);

// The configuration port: the whole typed configuration satisfies it.
class Config {
 public:
  virtual ~Config() = default;
  virtual Result<void> Validate() const = 0;
};

// Live testing: present only in live-test runs; shared by every task of the run.
enum class LiveTestEffect { kTrackerSubmission, kClientMutation };

class LiveTestPolicy {
 public:
  struct Counts {
    uint64_t tracker_requests = 0;
    uint64_t tracker_mutations = 0;
    uint64_t client_requests = 0;
    uint64_t client_mutations = 0;
  };

  // The run identity and journal path must not be blank and max_images must lie in 0..500:
  // "live testing requires a run identity and image journal".
  static Result<std::shared_ptr<LiveTestPolicy>> New(std::string_view run_id, std::string_view journal_path,
                                                     int64_t max_images);

  const std::string& RunID() const { return run_id_; }
  const std::string& ImageJournalPath() const { return journal_path_; }
  int64_t ImageUploadLimit() const { return max_images_; }

  // Count one denied request / mutation call on the effect's counters and return the
  // "live_test_mutation_disabled" operation error.
  Error RejectRequest(LiveTestEffect effect);
  Error RejectMutation(LiveTestEffect effect);
  Counts Snapshot() const;

 private:
  LiveTestPolicy() = default;
  Error Reject(LiveTestEffect effect);

  std::string run_id_;
  std::string journal_path_;
  int64_t max_images_ = 0;
  std::atomic<uint64_t> tracker_requests_{0};
  std::atomic<uint64_t> tracker_mutations_{0};
  std::atomic<uint64_t> client_requests_{0};
  std::atomic<uint64_t> client_mutations_{0};
};

STREV_API_CONSTANT(ConfigActivationStatus, ConfigActivationActive, "active");
STREV_API_CONSTANT(ConfigActivationStatus, ConfigActivationPending, "pending");
STREV_API_CONSTANT(ConfigActivationStatus, ConfigActivationFailed, "failed");

STREV_API_CONSTANT(ConfigActivationFailureCode, ConfigActivationFailureBuild, "build");
STREV_API_CONSTANT(ConfigActivationFailureCode, ConfigActivationFailureCookies, "cookies");
STREV_API_CONSTANT(ConfigActivationFailureCode, ConfigActivationFailurePersist, "persist");
STREV_API_CONSTANT(ConfigActivationFailureCode, ConfigActivationFailureNormalize, "normalize");
STREV_API_CONSTANT(ConfigActivationFailureCode, ConfigActivationFailureValidateStored, "validate_stored");
STREV_API_CONSTANT(ConfigActivationFailureCode, ConfigActivationFailureValidateRuntime, "validate_runtime");

STREV_API_CONSTANT(ConfigImpact, ConfigImpactProvider, "provider");
STREV_API_CONSTANT(ConfigImpact, ConfigImpactTrackers, "trackers");
STREV_API_CONSTANT(ConfigImpact, ConfigImpactDescription, "description");
STREV_API_CONSTANT(ConfigImpact, ConfigImpactPresentation, "presentation");
STREV_API_CONSTANT(ConfigImpact, ConfigImpactImageHosting, "image_hosting");
STREV_API_CONSTANT(ConfigImpact, ConfigImpactClientInjection, "client_injection");
STREV_API_CONSTANT(ConfigImpact, ConfigImpactScreenshotCapture, "screenshot_capture");
STREV_API_CONSTANT(ConfigImpact, ConfigImpactScreenshotSelection, "screenshot_selection");

struct ConfigActivation {
  ConfigActivationStatus Status;
  std::string ActivationID;
  uint64_t ActiveGeneration = 0;
  WorkflowFingerprint Fingerprint;  // not serialised
  uint64_t PendingGeneration = 0;
  ConfigActivationFailureCode FailureCode;
  std::vector<ConfigImpact> Impacts;
  Time UpdatedAt;
};
STREV_JSON_DECLARE(ConfigActivation);

struct ConfigImpactDetail {
  ConfigImpact Kind;
  std::vector<TrackerID> TrackerIDs;
  friend bool operator==(const ConfigImpactDetail&, const ConfigImpactDetail&) = default;
};
STREV_JSON_DECLARE(ConfigImpactDetail);

// The configuration generation under which a piece of work runs.
struct ConfigActivationAuthority {
  uint64_t Generation = 0;
  WorkflowFingerprint Fingerprint;
  friend bool operator==(const ConfigActivationAuthority&, const ConfigActivationAuthority&) = default;
};

Context WithConfigActivationAuthority(const Context& ctx, ConfigActivationAuthority authority);
std::optional<ConfigActivationAuthority> ConfigActivationAuthorityFromContext(const Context& ctx);

STREV_API_CONSTANT(Error, ErrConfigActivationPending, Error::Sentinel("config activation: pending"));
// Work that runs under one configuration generation met another one in force.
STREV_API_CONSTANT(Error, ErrConfigActivationGenerationChanged,
                   Error::Sentinel("config activation: generation changed"));

// The payload of a ConfigActivationPendingError.
struct ConfigActivationPendingError {
  ConfigActivation Activation;
};
// "config activation: pending: <activation id>", unwrapping to ErrConfigActivationPending.
Error NewConfigActivationPendingError(ConfigActivation activation);

}  // namespace strev::api
