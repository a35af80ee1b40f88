#include "trackers/registry.h"

#include <re2/re2.h>

#include <algorithm>
#include <set>

#include "base/error.h"
#include "base/strings.h"
#include "config/catalog.h"
#include "trackers/release_name_resolution.h"

namespace strev::trackers {
namespace {

std::string upperName(std::string_view name) { return ToUpper(TrimSpace(name)); }

// Trimmed, lower-cased, without empty or repeated entries, order kept.
std::vector<std::string> normalizeLowerList(const std::vector<std::string>& values) {
  std::vector<std::string> out;
  std::set<std::string> seen;
  for (const auto& value : values) {
    std::string v = ToLower(TrimSpace(value));
    if (v.empty() || !seen.insert(v).second) continue;
    out.push_back(std::move(v));
  }
  return out;
}

bool validHTTPSURL(std::string_view url) {
  const auto sep = url.find("://");
  if (sep == std::string_view::npos || !EqualFold(url.substr(0, sep), "https")) return false;
  std::string_view rest = url.substr(sep + 3);
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority = authority.substr(at + 1);
  std::string_view host = authority;
  if (!host.empty() && host.front() == '[') {
    const auto close = host.find(']');
    if (close == std::string_view::npos) return false;
    host = host.substr(1, close - 1);
  } else if (const auto colon = host.rfind(':'); colon != std::string_view::npos) {
    host = host.substr(0, colon);
  }
  if (host.empty()) return false;
  for (char c : url)
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return false;
  return true;
}

template <typename T>
std::optional<T> copyOf(const std::shared_ptr<const T>& policy) {
  if (!policy) return std::nullopt;
  return *policy;
}

}  // namespace

std::shared_ptr<Registry> Registry::New() { return std::make_shared<Registry>(); }

Result<void> Registry::Register(std::shared_ptr<const trackers::Definition> definition) {
  if (!definition) return RegisterDescriptor(Descriptor{});
  const trackers::Definition* def = definition.get();
  Descriptor d;
  d.Name = def->Name();
  d.DisplayName = d.Name;
  d.Family = FamilyStandalone;
  d.Definition = definition;

  if (auto* p = dynamic_cast<const BaseURLProvider*>(def)) d.BaseURL = std::string(TrimSpace(p->DefaultBaseURL()));
  if (auto* p = dynamic_cast<const FamilyProvider*>(def)) d.Family = p->TrackerFamily();
  d.ProjectorVersion = ToLower(d.Family.str()) + "-v2";
  if (dynamic_cast<const ProjectionQuestionnaireProvider*>(def)) d.ProjectorVersion += "-questionnaire-v2";
  if (dynamic_cast<const TrackerAnswerSchemaProvider*>(def)) d.ProjectorVersion += "-answer-schema-v1";
  if (auto* p = dynamic_cast<const ReleaseNamePolicyProvider*>(def)) {
    d.ReleaseNamePolicy = p->ReleaseNamePolicy();
  } else {
    d.ReleaseNamePolicy = defaultReleaseNamePolicy(d.Family.str());
  }
  if (auto* p = dynamic_cast<const EditionFeatureProvider*>(def)) d.EditionFeatures = p->EditionFeatureResolver();
  if (auto* p = dynamic_cast<const LocalizedMetadataProvider*>(def))
    d.MetadataLocale = std::string(TrimSpace(p->LocalizedMetadataLocale()));
  if (auto* p = dynamic_cast<const DescriptionGroupProvider*>(def))
    d.DescriptionGroup = ToLower(TrimSpace(p->DescriptionGroup()));
  if (auto* p = dynamic_cast<const UploadContentModeProvider*>(def)) d.UploadContentMode = p->UploadContentMode();
  if (auto* p = dynamic_cast<const WorkflowMediaRequirementsProvider*>(def)) d.WorkflowMedia = p->WorkflowMediaRequirements();
  // The factories are the definition itself: the descriptor shares its ownership.
  if (auto* p = dynamic_cast<const DataLookupFactory*>(def)) d.DataFactory = std::shared_ptr<const DataLookupFactory>(definition, p);
  if (auto* p = dynamic_cast<const ClaimCheckerFactory*>(def))
    d.ClaimFactory = std::shared_ptr<const ClaimCheckerFactory>(definition, p);
  if (auto* p = dynamic_cast<const ClaimPolicyProvider*>(def)) d.ClaimPolicy = p->ClaimPolicy();
  if (auto* p = dynamic_cast<const RuleProvider*>(def)) d.Rules = p->Rules();
  if (auto* p = dynamic_cast<const ValidationPolicyProvider*>(def)) d.Validation = p->ValidationPolicy();
  if (auto* p = dynamic_cast<const DataLookupPolicyProvider*>(def)) d.DataPolicy = p->DataLookupPolicy();
  if (auto* p = dynamic_cast<const ArtifactPolicyProvider*>(def)) d.Artifact = p->ArtifactPolicy();
  if (auto* p = dynamic_cast<const BannedGroupsProvider*>(def)) d.BannedGroups = p->BannedGroups();
  if (auto* p = dynamic_cast<const BannedGroupPolicyProvider*>(def)) d.BannedPolicy = p->BannedGroupPolicy();
  if (auto* p = dynamic_cast<const MetadataPolicyProvider*>(def)) d.Metadata = p->MetadataPolicy();
  if (auto* p = dynamic_cast<const UploadArtifactPolicyProvider*>(def)) d.UploadArtifact = p->UploadArtifactPolicy();
  if (auto* p = dynamic_cast<const DupePolicyProvider*>(def)) d.DupePolicy = p->DupePolicy();
  if (!d.DupePolicy) d.DupePolicy = std::make_shared<const trackers::DupePolicy>(compatibilityDupePolicy(d.Name));
  if (auto* p = dynamic_cast<const AudioPolicyProvider*>(def)) d.AudioPolicy = p->AudioPolicy();
  if (auto* p = dynamic_cast<const ImageHostPolicyProvider*>(def)) d.ImageHost = p->ImageHostPolicy();
  if (auto* p = dynamic_cast<const TorrentIdentityPolicyProvider*>(def)) {
    d.TorrentIdentity = p->TorrentIdentityPolicy();
  } else if (d.Family.str() == FamilyUNIT3D.str() && !d.BaseURL.empty()) {
    // The patterns match announce and comment URLs, so they take the base URL without the
    // trailing "/" that registration strips from the base URL itself.
    std::string root = d.BaseURL;
    while (!root.empty() && root.back() == '/') root.pop_back();
    auto identity = std::make_shared<TorrentIdentityPolicy>();
    identity->TrackerURLPatterns = {root};
    identity->CommentURLPatterns = {root};
    identity->DetailIDPattern = std::string(DefaultUNIT3DDetailIDPattern);
    d.TorrentIdentity = std::move(identity);
  }
  if (auto* p = dynamic_cast<const ConnectionProbeProvider*>(def)) d.ConnectionProbe = p->ConnectionProbe();
  if (auto* p = dynamic_cast<const AuthSessionProvider*>(def)) d.AuthResolver = p->AuthSessionResolver();
  if (auto* p = dynamic_cast<const AuthCapabilityDescriptorProvider*>(def)) {
    d.AuthCapability = p->AuthCapabilityDescriptor();
  } else if (auto* p = dynamic_cast<const AuthCapabilityProvider*>(def)) {
    d.AuthCapability = std::make_shared<const api::TrackerAuthCapability>(p->AuthCapability());
  }
  if (auto* p = dynamic_cast<const AuthPolicyProvider*>(def)) d.AuthPolicy = p->AuthPolicy();
  if (auto* p = dynamic_cast<const AuthStateManagerProvider*>(def)) d.AuthStateManager = p->AuthStateManager();
  return RegisterDescriptor(std::move(d));
}

Result<void> Registry::RegisterDescriptor(Descriptor d) {
  if (!d.Definition) return std::unexpected(Errorf("trackers: definition is nil"));
  const std::string name = upperName(d.Name);
  if (name.empty()) return std::unexpected(Errorf("trackers: definition has empty name"));
  if (const std::string defName = upperName(d.Definition->Name()); defName != name)
    return std::unexpected(Errorf("trackers: descriptor name {} does not match definition name {}", name, defName));
  if (descriptors_.contains(name)) return std::unexpected(Errorf("trackers: definition already registered: {}", name));

  if (d.AuthCapability) {
    const std::string capName = upperName(d.AuthCapability->TrackerID);
    if (capName != name)
      return std::unexpected(Errorf("trackers: auth capability name {} does not match definition name {}", capName, name));
    // The descriptor takes its own copy: the definition's record may be shared with other
    // registries being built at the same time, so it is never written to.
    auto own = std::make_shared<api::TrackerAuthCapability>(*d.AuthCapability);
    own->TrackerID = name;
    d.AuthCapability = std::move(own);
  }
  if (d.WorkflowMedia) {
    if (d.WorkflowMedia->DVDMenuCount < 0)
      return std::unexpected(Errorf("trackers: definition {} has negative DVD menu requirement", name));
    d.WorkflowMedia = std::make_shared<const WorkflowMediaRequirements>(*d.WorkflowMedia);
  }
  d.Name = name;
  d.DisplayName = std::string(TrimSpace(d.DisplayName));
  if (d.DisplayName.empty()) d.DisplayName = name;
  d.ProjectorVersion = std::string(TrimSpace(d.ProjectorVersion));

  std::vector<std::string> aliases;
  for (const auto& raw : d.Aliases) {
    std::string alias = upperName(raw);
    if (alias.empty() || alias == name) return std::unexpected(Errorf("trackers: definition {} has invalid alias", name));
    if (std::find(aliases.begin(), aliases.end(), alias) == aliases.end()) aliases.push_back(std::move(alias));
  }
  d.Aliases = std::move(aliases);
  for (const auto& [key, other] : descriptors_) {
    if (std::find(other.Aliases.begin(), other.Aliases.end(), name) != other.Aliases.end())
      return std::unexpected(Errorf("trackers: definition name {} conflicts with alias owned by {}", name, key));
    for (const auto& alias : d.Aliases) {
      if (alias == key || std::find(other.Aliases.begin(), other.Aliases.end(), alias) != other.Aliases.end())
        return std::unexpected(Errorf("trackers: definition {} alias {} conflicts with {}", name, alias, key));
    }
  }

  if (d.Family.str().empty()) {
    d.Family = FamilyStandalone;
    if (auto* p = dynamic_cast<const FamilyProvider*>(d.Definition.get())) d.Family = p->TrackerFamily();
  }
  if (!d.ReleaseNamePolicy.Resolver && !d.ReleaseNamePolicy.Structured) {
    if (auto* p = dynamic_cast<const ReleaseNamePolicyProvider*>(d.Definition.get())) {
      d.ReleaseNamePolicy = p->ReleaseNamePolicy();
    } else {
      d.ReleaseNamePolicy = defaultReleaseNamePolicy(d.Family.str());
    }
  }
  d.ReleaseNamePolicy.ID = std::string(TrimSpace(d.ReleaseNamePolicy.ID));
  if (auto valid = validateReleaseNamePolicy(d.ReleaseNamePolicy); !valid)
    return std::unexpected(Wrapf(valid.error(), "trackers: definition {} has invalid release-name policy", name));
  if (d.ProjectorVersion.empty()) d.ProjectorVersion = ToLower(d.Family.str()) + "-v2";

  if (d.Validation.ID.empty() && !d.Validation.Check) {
    if (auto* p = dynamic_cast<const ValidationPolicyProvider*>(d.Definition.get())) {
      d.Validation = p->ValidationPolicy();
    } else {
      d.Validation = NoExtraValidationPolicy(ToLower(name) + "-no-extra-validation-v1");
    }
  }
  d.Validation.ID = std::string(TrimSpace(d.Validation.ID));
  if (auto valid = validateValidationPolicy(d.Validation); !valid)
    return std::unexpected(Wrapf(valid.error(), "trackers: definition {} has invalid validation policy", name));

  if (d.BaseURL.empty()) {
    if (auto* p = dynamic_cast<const BaseURLProvider*>(d.Definition.get())) d.BaseURL = p->DefaultBaseURL();
  }
  std::string url(TrimSpace(d.BaseURL));
  while (!url.empty() && url.back() == '/') url.pop_back();
  if (url.empty()) return std::unexpected(Errorf("trackers: definition {} has empty base URL", name));
  if (!validHTTPSURL(url))
    return std::unexpected(Errorf("trackers: definition {} has invalid HTTPS base URL {}", name, Quote(url)));
  d.BaseURL = std::move(url);

  const std::string& family = d.Family.str();
  if (family != FamilyUNIT3D.str() && family != FamilyAZ.str() && family != FamilyStandalone.str())
    return std::unexpected(Errorf("trackers: definition {} has invalid family {}", name, Quote(family)));

  if (!Valid(d.UploadContentMode)) {
    if (auto* p = dynamic_cast<const UploadContentModeProvider*>(d.Definition.get())) d.UploadContentMode = p->UploadContentMode();
    if (!Valid(d.UploadContentMode))
      return std::unexpected(
          Errorf("trackers: definition {} has invalid upload content mode {}", name, Quote(d.UploadContentMode.str())));
  }

  if (d.TorrentIdentity) {
    auto own = std::make_shared<TorrentIdentityPolicy>(*d.TorrentIdentity);
    own->TrackerURLPatterns = normalizeLowerList(own->TrackerURLPatterns);
    own->CommentURLPatterns = normalizeLowerList(own->CommentURLPatterns);
    own->DetailIDPattern = std::string(TrimSpace(own->DetailIDPattern));
    own->WorkingTrackerID = std::string(TrimSpace(own->WorkingTrackerID));
    if (!own->DetailIDPattern.empty()) {
      RE2::Options options;
      options.set_log_errors(false);
      RE2 re(own->DetailIDPattern, options);
      if (!re.ok() || re.NumberOfCapturingGroups() < 1)
        return std::unexpected(
            Errorf("trackers: definition {} has invalid torrent ID pattern {}", name, Quote(own->DetailIDPattern)));
    }
    d.TorrentIdentity = std::move(own);
  }

  if (d.ImageHost) {
    auto own = std::make_shared<ImageHostPolicy>(*d.ImageHost);
    own->AllowedHosts = normalizeLowerList(own->AllowedHosts);
    own->OwnedHosts = normalizeLowerList(own->OwnedHosts);
    for (const auto& host : own->OwnedHosts) {
      for (const auto& [key, other] : descriptors_) {
        if (!other.ImageHost) continue;
        for (const auto& owned : other.ImageHost->OwnedHosts)
          if (EqualFold(owned, host))
            return std::unexpected(Errorf("trackers: image host {} is owned by both {} and {}", host, key, name));
      }
    }
    d.ImageHost = std::move(own);
  }

  if (d.DupePolicy) {
    auto own = std::make_shared<const trackers::DupePolicy>(cloneDupePolicy(*d.DupePolicy));
    if (auto valid = validateDupePolicy(*own); !valid)
      return std::unexpected(Wrapf(valid.error(), "trackers: definition {} has invalid duplicate policy", name));
    d.DupePolicy = std::move(own);
  }

  descriptors_.emplace(name, std::move(d));
  return {};
}

void Registry::SetPriorityOrder(const std::vector<std::string>& names) { priority_ = normalizeLowerList(names); }

std::vector<std::string> Registry::Names() const {
  std::vector<std::string> out;
  out.reserve(descriptors_.size());
  for (const auto& [key, _] : descriptors_) out.push_back(key);
  return out;
}

std::vector<std::string> Registry::NamesByFamily(const trackers::Family& family) const {
  std::vector<std::string> out;
  for (const auto& [key, d] : descriptors_)
    if (d.Family.str() == family.str()) out.push_back(key);
  return out;
}

std::vector<std::string> Registry::Priority() const {
  std::vector<std::string> out = priority_;
  for (const auto& key : NamesByFamily(FamilyUNIT3D)) {
    std::string lower = ToLower(key);
    if (std::find(out.begin(), out.end(), lower) == out.end()) out.push_back(std::move(lower));
  }
  return out;
}

const Descriptor* Registry::find(std::string_view raw) const {
  const std::string name = upperName(raw);
  if (name.empty()) return nullptr;
  if (auto it = descriptors_.find(name); it != descriptors_.end()) return &it->second;
  for (const auto& [_, d] : descriptors_)
    if (std::find(d.Aliases.begin(), d.Aliases.end(), name) != d.Aliases.end()) return &d;
  return nullptr;
}

std::optional<std::shared_ptr<const trackers::Definition>> Registry::Lookup(std::string_view name) const {
  const Descriptor* d = find(name);
  if (!d) return std::nullopt;
  return d->Definition;
}

std::optional<Descriptor> Registry::LookupDescriptor(std::string_view name) const {
  const Descriptor* d = find(name);
  if (!d) return std::nullopt;
  return *d;
}

std::optional<trackers::Family> Registry::LookupFamily(std::string_view name) const {
  const Descriptor* d = find(name);
  if (!d || d->Family.str().empty()) return std::nullopt;
  return d->Family;
}

std::optional<std::string> Registry::LookupBaseURL(std::string_view name) const {
  const Descriptor* d = find(name);
  if (!d || d->BaseURL.empty()) return std::nullopt;
  return d->BaseURL;
}

std::optional<trackers::UploadContentMode> Registry::LookupUploadContentMode(std::string_view name) const {
  const Descriptor* d = find(name);
  if (!d || !Valid(d->UploadContentMode)) return std::nullopt;
  return d->UploadContentMode;
}

#define STREV_POLICY_LOOKUP(Method, Type, Field)                       \
  std::optional<Type> Registry::Method(std::string_view name) const { \
    const Descriptor* d = find(name);                                 \
    if (!d) return std::nullopt;                                      \
    return copyOf(d->Field);                                          \
  }
STREV_POLICY_LOOKUP(LookupRules, RuleSet, Rules)
STREV_POLICY_LOOKUP(LookupArtifactPolicy, ArtifactPolicy, Artifact)
STREV_POLICY_LOOKUP(LookupUploadArtifactPolicy, UploadArtifactPolicy, UploadArtifact)
STREV_POLICY_LOOKUP(LookupDataPolicy, DataLookupPolicy, DataPolicy)
STREV_POLICY_LOOKUP(LookupBannedGroupPolicy, BannedGroupPolicy, BannedPolicy)
STREV_POLICY_LOOKUP(LookupMetadataPolicy, TrackerMetadataPolicy, Metadata)
STREV_POLICY_LOOKUP(LookupImageHostPolicy, ImageHostPolicy, ImageHost)
STREV_POLICY_LOOKUP(LookupTorrentIdentityPolicy, TorrentIdentityPolicy, TorrentIdentity)
STREV_POLICY_LOOKUP(LookupAuthCapability, api::TrackerAuthCapability, AuthCapability)
STREV_POLICY_LOOKUP(LookupAuthPolicy, trackers::AuthPolicy, AuthPolicy)
#undef STREV_POLICY_LOOKUP

std::optional<trackers::DupePolicy> Registry::LookupDupePolicy(std::string_view name) const {
  const Descriptor* d = find(name);
  if (!d || !d->DupePolicy) return std::nullopt;
  return cloneDupePolicy(*d->DupePolicy);
}

std::optional<std::vector<std::string>> Registry::LookupBannedGroups(std::string_view name) const {
  const Descriptor* d = find(name);
  if (!d || d->BannedGroups.empty()) return std::nullopt;
  return d->BannedGroups;
}

std::optional<std::shared_ptr<const DataLookupFactory>> Registry::LookupDataFactory(std::string_view name) const {
  const Descriptor* d = find(name);
  if (!d || !d->DataFactory) return std::nullopt;
  return d->DataFactory;
}

std::optional<std::shared_ptr<const ClaimCheckerFactory>> Registry::LookupClaimCheckerFactory(
    std::string_view name) const {
  const Descriptor* d = find(name);
  if (!d || !d->ClaimFactory) return std::nullopt;
  return d->ClaimFactory;
}

std::optional<AuthSessionResolver> Registry::LookupAuthSessionResolver(std::string_view name) const {
  const Descriptor* d = find(name);
  if (!d || !d->AuthResolver) return std::nullopt;
  return d->AuthResolver;
}

std::optional<std::shared_ptr<AuthStateManager>> Registry::LookupAuthStateManager(std::string_view name) const {
  const Descriptor* d = find(name);
  if (!d || !d->AuthStateManager) return std::nullopt;
  return d->AuthStateManager;
}

std::optional<bool> Registry::DataLookupConfigured(std::string_view name, const config::Config& cfg) const {
  const Descriptor* d = find(name);
  if (!d || !d->Definition) return std::nullopt;
  auto* p = dynamic_cast<const DataLookupConfigProvider*>(d->Definition.get());
  if (!p) return std::nullopt;
  return p->DataLookupConfigured(cfg);
}

std::shared_ptr<api::TrackerQuestionnaire> Registry::InputSchema(std::string_view name,
                                                                const api::UploadSubject& subject) const {
  const Descriptor* d = find(name);
  if (!d || !d->Definition) return nullptr;
  auto* p = dynamic_cast<const InputSchemaProvider*>(d->Definition.get());
  if (!p) return nullptr;
  auto schema = p->InputSchema(subject);
  if (!schema) return nullptr;
  return std::make_shared<api::TrackerQuestionnaire>(*schema);
}

std::optional<EffectiveAuthRequirements> Registry::ResolveEffectiveAuthRequirements(
    std::string_view name, const config::Config& cfg, const config::TrackerConfig& tracker) const {
  const Descriptor* d = find(name);
  if (!d || !d->AuthPolicy || !d->AuthPolicy->ResolveRequirements) return std::nullopt;
  return d->AuthPolicy->ResolveRequirements(cfg, tracker).Clone();
}

std::string Registry::OwnerForImageHost(std::string_view raw) const {
  const std::string host = ToLower(TrimSpace(raw));
  if (host.empty()) return {};
  for (const auto& [key, d] : descriptors_) {
    if (!d.ImageHost) continue;
    for (const auto& owned : d.ImageHost->OwnedHosts)
      if (EqualFold(TrimSpace(owned), host)) return key;
  }
  return {};
}

bool Registry::NeedsLocalizedMetadata(const std::vector<std::string>& names, std::string_view locale) const {
  const std::string_view want = TrimSpace(locale);
  for (const auto& name : names) {
    const Descriptor* d = find(name);
    if (d && EqualFold(TrimSpace(d->MetadataLocale), want)) return true;
  }
  return false;
}

config::TrackerConfig trackerConfigFor(std::string_view name, const config::Config& cfg) {
  if (IsBlank(name)) return {};
  return config::TrackerConfigByName(cfg.Trackers.Trackers, name).value_or(config::TrackerConfig{});
}

Error wrapTrackerError(Error cause) { return Wrap(std::move(cause), "trackers"); }

}  // namespace strev::trackers
