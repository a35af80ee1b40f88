// The process's catalogue of trackers. Registration turns each `Definition` into a validated,
// normalised `Descriptor` by probing its capabilities in a fixed order; afterwards the
// registry is only read, by every task at once, and has no lock.
//
// Names are case-insensitive everywhere: keys are trimmed and upper-cased ("AITHER"), the
// priority list is trimmed and lower-cased ("aither"), and every lookup trims and upper-cases
// its argument first. Lookups never fail: an unknown tracker or an undeclared policy answers
// the empty value and false (or nothing).
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/service_ports.h"
#include "base/result.h"
#include "config/config.h"
#include "trackers/capabilities.h"
#include "trackers/definition.h"
#include "trackers/dupe_policy.h"
#include "trackers/policies.h"
#include "trackers/release_name_policy.h"
#include "trackers/rule_failure.h"

namespace strev::trackers {

// The flat record the registry keeps per tracker. A policy reference the tracker did not
// declare is null: the tracker has no such policy.
struct Descriptor {
  std::string Name;         // trimmed, upper case; the registry key
  std::string DisplayName;  // trimmed; empty becomes Name
  std::vector<std::string> Aliases;  // upper case, unique across the registry
  std::string ProjectorVersion;      // e.g. "unit3d-v2-questionnaire-v2-answer-schema-v1"
  trackers::Family Family;
  std::string BaseURL;  // https, without a trailing "/"
  std::shared_ptr<const trackers::Definition> Definition;
  ReleaseNamePolicyBinding ReleaseNamePolicy;
  trackers::EditionFeatureResolver EditionFeatures;  // empty when not declared
  trackers::UploadContentMode UploadContentMode;
  std::shared_ptr<const WorkflowMediaRequirements> WorkflowMedia;
  std::shared_ptr<const RuleSet> Rules;
  ValidationPolicyBinding Validation;
  std::shared_ptr<const ArtifactPolicy> Artifact;
  std::shared_ptr<const DataLookupFactory> DataFactory;  // the definition itself, when it is one
  std::shared_ptr<const DataLookupPolicy> DataPolicy;
  std::vector<std::string> BannedGroups;
  std::shared_ptr<const BannedGroupPolicy> BannedPolicy;
  std::shared_ptr<const TrackerMetadataPolicy> Metadata;
  std::shared_ptr<const UploadArtifactPolicy> UploadArtifact;
  std::shared_ptr<const trackers::DupePolicy> DupePolicy;
  std::shared_ptr<const trackers::AudioPolicy> AudioPolicy;
  std::shared_ptr<const ImageHostPolicy> ImageHost;
  std::shared_ptr<const TorrentIdentityPolicy> TorrentIdentity;
  std::shared_ptr<const ClaimCheckerFactory> ClaimFactory;  // the definition itself, when it is one
  std::shared_ptr<const trackers::ClaimPolicy> ClaimPolicy;
  std::optional<trackers::ConnectionProbe> ConnectionProbe;
  trackers::AuthSessionResolver AuthResolver;  // empty when not declared
  std::shared_ptr<const api::TrackerAuthCapability> AuthCapability;
  std::shared_ptr<const trackers::AuthPolicy> AuthPolicy;
  std::shared_ptr<trackers::AuthStateManager> AuthStateManager;
  std::string MetadataLocale;    // trimmed
  std::string DescriptionGroup;  // trimmed, lower case
};

// The identity pattern every UNIT3D site shares unless it declares its own.
inline constexpr std::string_view DefaultUNIT3DDetailIDPattern = R"((?i)/torrents/(\d+))";

class Registry {
 public:
  // An empty registry without a priority list.
  static std::shared_ptr<Registry> New();

  // Probes the definition's capabilities and registers the resulting descriptor.
  Result<void> Register(std::shared_ptr<const trackers::Definition> definition);
  // Validates, normalises, completes and stores one descriptor; nothing is stored on failure.
  Result<void> RegisterDescriptor(Descriptor descriptor);
  // Replaces the priority list: trimmed, lower-cased, empty and repeated entries dropped.
  // Unregistered names are kept.
  void SetPriorityOrder(const std::vector<std::string>& names);

  // Every key in ascending byte order; aliases are not listed.
  std::vector<std::string> Names() const;
  // The keys whose family equals the argument exactly, ascending.
  std::vector<std::string> NamesByFamily(const trackers::Family& family) const;
  // The configured order, then every other "unit3d" tracker, lower case, in name order.
  std::vector<std::string> Priority() const;
  // The stored priority list as configured.
  const std::vector<std::string>& PriorityOrder() const { return priority_; }

  std::optional<std::shared_ptr<const trackers::Definition>> Lookup(std::string_view name) const;
  // A copy; its policy references are shared with the registry and must not be changed.
  std::optional<Descriptor> LookupDescriptor(std::string_view name) const;
  std::optional<trackers::Family> LookupFamily(std::string_view name) const;
  std::optional<std::string> LookupBaseURL(std::string_view name) const;
  // Present only for one of the four valid modes.
  std::optional<trackers::UploadContentMode> LookupUploadContentMode(std::string_view name) const;
  std::optional<RuleSet> LookupRules(std::string_view name) const;
  std::optional<ArtifactPolicy> LookupArtifactPolicy(std::string_view name) const;
  std::optional<UploadArtifactPolicy> LookupUploadArtifactPolicy(std::string_view name) const;
  std::optional<DataLookupPolicy> LookupDataPolicy(std::string_view name) const;
  // Absent when the static list is empty.
  std::optional<std::vector<std::string>> LookupBannedGroups(std::string_view name) const;
  std::optional<BannedGroupPolicy> LookupBannedGroupPolicy(std::string_view name) const;
  std::optional<TrackerMetadataPolicy> LookupMetadataPolicy(std::string_view name) const;
  std::optional<ImageHostPolicy> LookupImageHostPolicy(std::string_view name) const;
  std::optional<TorrentIdentityPolicy> LookupTorrentIdentityPolicy(std::string_view name) const;
  std::optional<trackers::DupePolicy> LookupDupePolicy(std::string_view name) const;
  std::optional<api::TrackerAuthCapability> LookupAuthCapability(std::string_view name) const;
  // A copy whose API-key guidance still points to the one shared guidance.
  std::optional<trackers::AuthPolicy> LookupAuthPolicy(std::string_view name) const;
  std::optional<std::shared_ptr<const DataLookupFactory>> LookupDataFactory(std::string_view name) const;
  std::optional<std::shared_ptr<const ClaimCheckerFactory>> LookupClaimCheckerFactory(std::string_view name) const;
  std::optional<trackers::AuthSessionResolver> LookupAuthSessionResolver(std::string_view name) const;
  std::optional<std::shared_ptr<trackers::AuthStateManager>> LookupAuthStateManager(std::string_view name) const;
  // Asks the definition whether the user configured what its data lookup needs; absent when
  // the tracker is unknown or cannot tell.
  std::optional<bool> DataLookupConfigured(std::string_view name, const config::Config& cfg) const;
  // The definition's questionnaire of its own input fields, as a record of the caller's own;
  // null when the tracker is unknown or has none.
  std::shared_ptr<api::TrackerQuestionnaire> InputSchema(std::string_view name, const api::UploadSubject& subject) const;
  // Calls the auth policy's resolver; absent without a policy or resolver.
  std::optional<EffectiveAuthRequirements> ResolveEffectiveAuthRequirements(std::string_view name,
                                                                            const config::Config& cfg,
                                                                            const config::TrackerConfig& tracker) const;
  // The key of the tracker owning the host (trimmed, case-insensitive), tried in Names order;
  // empty for a blank host or one nobody owns.
  std::string OwnerForImageHost(std::string_view host) const;
  // True when a listed, registered tracker has the locale as its metadata locale (both trimmed,
  // compared case-insensitively).
  bool NeedsLocalizedMetadata(const std::vector<std::string>& names, std::string_view locale) const;

 private:
  const Descriptor* find(std::string_view name) const;

  std::map<std::string, Descriptor> descriptors_;
  std::vector<std::string> priority_;
};

// The tracker's settings: the section keyed by the trimmed name, else the one whose key
// equals it case-insensitively; empty settings for a blank name or no match.
config::TrackerConfig trackerConfigFor(std::string_view name, const config::Config& cfg);

// "trackers: " before the cause's message; the cause stays matchable.
Error wrapTrackerError(Error cause);
template <typename T>
Result<T> wrapTrackerResult(Result<T> result) {
  if (!result) return std::unexpected(wrapTrackerError(result.error()));
  return result;
}

}  // namespace strev::trackers
