#include "api/snapshots.h"

#include <algorithm>
#include <set>
#include <tuple>
#include <utility>

#include "api/fingerprint.h"
#include "api/operation.h"
#include "base/strings.h"
#include "json/record.h"

namespace strev::api {

STREV_JSON_RECORD(ReleaseFactInstructions,
                  STREV_JSON_FIELD(Identity, "Identity"),
                  STREV_JSON_FIELD(Category, "Category"),
                  STREV_JSON_FIELD(ReleaseName, "ReleaseName"),
                  STREV_JSON_FIELD(Metadata, "Metadata"),
                  STREV_JSON_FIELD(SourceLookup, "SourceLookup"),
                  STREV_JSON_FIELD(Bluray, "Bluray"),
                  STREV_JSON_FIELD(Playlist, "Playlist"),
                  STREV_JSON_FIELD(TrackerIDs, "TrackerIDs"))

STREV_JSON_RECORD(ReleaseFactInstructionSnapshot,
                  STREV_JSON_FIELD(ID, "id"),
                  STREV_JSON_FIELD(WorkflowID, "workflowId"),
                  STREV_JSON_FIELD(Revision, "revision"),
                  STREV_JSON_FIELD(Instructions, "instructions"),
                  STREV_JSON_FIELD(CorrectionRevision, "correctionRevision", json::kOmitEmpty),
                  STREV_JSON_FIELD(ExplicitCorrectionFields, "explicitCorrectionFields", json::kOmitEmpty),
                  STREV_JSON_FIELD(Fingerprint, "fingerprint"),
                  STREV_JSON_FIELD(CreatedAt, "createdAt"))

STREV_JSON_RECORD(ReleaseSnapshot,
                  STREV_JSON_FIELD(ID, "id"),
                  STREV_JSON_FIELD(WorkflowID, "workflowId"),
                  STREV_JSON_FIELD(Revision, "revision"),
                  STREV_JSON_FIELD(FactInstructions, "factInstructions"),
                  STREV_JSON_FIELD(PreparationFingerprint, "preparationFingerprint", json::kOmitEmpty),
                  STREV_JSON_FIELD(Release, "release"),
                  STREV_JSON_FIELD(Display, "display"),
                  STREV_JSON_FIELD(Diagnostics, "diagnostics", json::kOmitEmpty),
                  STREV_JSON_FIELD(Fingerprint, "fingerprint"),
                  STREV_JSON_FIELD(CreatedAt, "createdAt"))

STREV_JSON_RECORD(TrackerCapabilityDescriptor,
                  STREV_JSON_FIELD(DuplicateSearch, "duplicateSearch"),
                  STREV_JSON_FIELD(Rules, "rules"),
                  STREV_JSON_FIELD(Metadata, "metadata"),
                  STREV_JSON_FIELD(LocalizedMetadata, "localizedMetadata"),
                  STREV_JSON_FIELD(TrackerData, "trackerData"),
                  STREV_JSON_FIELD(Claims, "claims"),
                  STREV_JSON_FIELD(Authentication, "authentication"),
                  STREV_JSON_FIELD(StaticBannedGroups, "staticBannedGroups"),
                  STREV_JSON_FIELD(DynamicBannedGroups, "dynamicBannedGroups"),
                  STREV_JSON_FIELD(ScreenshotRequirement, "screenshotRequirement"),
                  STREV_JSON_FIELD(Description, "description"),
                  STREV_JSON_FIELD(ImageHosting, "imageHosting"),
                  STREV_JSON_FIELD(TorrentPersonalization, "torrentPersonalization"))

STREV_JSON_RECORD(TrackerCatalogField,
                  STREV_JSON_FIELD(Key, "key"),
                  STREV_JSON_FIELD(YAMLKey, "yamlKey"),
                  STREV_JSON_FIELD(Default, "default"),
                  STREV_JSON_FIELD(Activation, "activation"))

STREV_JSON_RECORD(TrackerCatalogDescriptor,
                  STREV_JSON_FIELD(TrackerID, "trackerId"),
                  STREV_JSON_FIELD(DisplayName, "displayName"),
                  STREV_JSON_FIELD(Aliases, "aliases", json::kOmitEmpty),
                  STREV_JSON_FIELD(Family, "family"),
                  STREV_JSON_FIELD(BaseURL, "baseUrl"),
                  STREV_JSON_FIELD(UploadContentMode, "uploadContentMode"),
                  STREV_JSON_FIELD(DescriptionGroup, "descriptionGroup", json::kOmitEmpty),
                  STREV_JSON_FIELD(MetadataLocale, "metadataLocale", json::kOmitEmpty),
                  STREV_JSON_FIELD(ProjectorVersion, "projectorVersion"),
                  STREV_JSON_FIELD(PolicyFingerprint, "policyFingerprint"),
                  STREV_JSON_FIELD(Capabilities, "capabilities"),
                  STREV_JSON_FIELD(ConfigurationFields, "configurationFields", json::kOmitEmpty))

STREV_JSON_RECORD(TrackerCatalogSnapshot,
                  STREV_JSON_FIELD(ID, "id"),
                  STREV_JSON_FIELD(Revision, "revision"),
                  STREV_JSON_FIELD(CatalogVersion, "catalogVersion"),
                  STREV_JSON_FIELD(Trackers, "trackers"),
                  STREV_JSON_FIELD(Fingerprint, "fingerprint"),
                  STREV_JSON_FIELD(CreatedAt, "createdAt"))

STREV_JSON_RECORD(TrackerCatalogEntry,
                  STREV_JSON_FIELD(Name, "name"),
                  STREV_JSON_FIELD(Family, "family"),
                  STREV_JSON_FIELD(BaseURL, "baseURL"),
                  STREV_JSON_FIELD(UploadContentMode, "uploadContentMode"),
                  STREV_JSON_FIELD(Fields, "fields"),
                  STREV_JSON_FIELD(Configured, "configured"),
                  STREV_JSON_FIELD(Default, "default"))

STREV_JSON_RECORD(TrackerCatalog,
                  STREV_JSON_FIELD(Entries, "entries"),
                  STREV_JSON_FIELD(Unsupported, "unsupported"))

STREV_JSON_RECORD(TrackerRuntimeEntry,
                  STREV_JSON_FIELD(TrackerID, "trackerId"),
                  STREV_JSON_FIELD(Configured, "configured"),
                  STREV_JSON_FIELD(Default, "default"),
                  STREV_JSON_FIELD(ConfigurationVersion, "configurationVersion"),
                  STREV_JSON_FIELD(ConfigFingerprint, "configFingerprint"))

STREV_JSON_RECORD(TrackerRuntimeSnapshot,
                  STREV_JSON_FIELD(ID, "id"),
                  STREV_JSON_FIELD(Revision, "revision"),
                  STREV_JSON_FIELD(Catalog, "catalog"),
                  STREV_JSON_FIELD(RuntimeGeneration, "runtimeGeneration"),
                  STREV_JSON_FIELD(Trackers, "trackers"),
                  STREV_JSON_FIELD(Fingerprint, "fingerprint"),
                  STREV_JSON_FIELD(CreatedAt, "createdAt"))

STREV_JSON_RECORD(TrackerSelection,
                  STREV_JSON_FIELD(ID, "id"),
                  STREV_JSON_FIELD(WorkflowID, "workflowId"),
                  STREV_JSON_FIELD(Revision, "revision"),
                  STREV_JSON_FIELD(Catalog, "catalog"),
                  STREV_JSON_FIELD(Runtime, "runtime"),
                  STREV_JSON_FIELD(TrackerIDs, "trackerIds"),
                  STREV_JSON_FIELD(Fingerprint, "fingerprint"),
                  STREV_JSON_FIELD(CreatedAt, "createdAt"))

STREV_JSON_RECORD(TrackerProjectionInstructionSnapshot,
                  STREV_JSON_FIELD(ID, "id"),
                  STREV_JSON_FIELD(WorkflowID, "workflowId"),
                  STREV_JSON_FIELD(Revision, "revision"),
                  STREV_JSON_FIELD(Instructions, "instructions"),
                  STREV_JSON_FIELD(Fingerprint, "fingerprint"),
                  STREV_JSON_FIELD(CreatedAt, "createdAt"))

STREV_JSON_RECORD(TrackerPolicyDecision,
                  STREV_JSON_FIELD(Code, "code"),
                  STREV_JSON_FIELD(Decision, "decision"),
                  STREV_JSON_FIELD(Blocking, "blocking"),
                  STREV_JSON_FIELD(Message, "message", json::kOmitEmpty),
                  STREV_JSON_FIELD(NamingRole, "namingRole", json::kOmitEmpty),
                  STREV_JSON_FIELD(NamingRuleID, "namingRuleId", json::kOmitEmpty),
                  STREV_JSON_FIELD(Disposition, "disposition", json::kOmitEmpty),
                  STREV_JSON_FIELD(EvidenceStatus, "evidenceStatus", json::kOmitEmpty))

namespace {

// The fingerprinted content of each snapshot, as records with exactly these members.
struct factInstructionContent {
  ReleaseFactInstructions Instructions;
  uint64_t CorrectionRevision = 0;
};
STREV_JSON_RECORD(factInstructionContent,
                  STREV_JSON_FIELD(Instructions, "Instructions"),
                  STREV_JSON_FIELD(CorrectionRevision, "CorrectionRevision"))

struct releaseSnapshotContent {
  ReleaseFactInstructionSnapshotRef FactInstructions;
  WorkflowFingerprint PreparationFingerprint;
  const PreparedRelease* Release = nullptr;
  const PreparedReleaseDisplay* Display = nullptr;
  const std::vector<PreparationDiagnostic>* Diagnostics = nullptr;
};

struct catalogContent {
  std::string CatalogVersion;
  std::vector<TrackerCatalogDescriptor> Trackers;
};
STREV_JSON_RECORD(catalogContent,
                  STREV_JSON_FIELD(CatalogVersion, "CatalogVersion"),
                  STREV_JSON_FIELD(Trackers, "Trackers"))

struct runtimeContent {
  TrackerCatalogSnapshotRef Catalog;
  std::string RuntimeGeneration;
  std::vector<TrackerRuntimeEntry> Trackers;
};
STREV_JSON_RECORD(runtimeContent,
                  STREV_JSON_FIELD(Catalog, "Catalog"),
                  STREV_JSON_FIELD(RuntimeGeneration, "RuntimeGeneration"),
                  STREV_JSON_FIELD(Trackers, "Trackers"))

struct selectionContent {
  TrackerCatalogSnapshotRef Catalog;
  TrackerRuntimeSnapshotRef Runtime;
  std::vector<TrackerID> TrackerIDs;
};
STREV_JSON_RECORD(selectionContent,
                  STREV_JSON_FIELD(Catalog, "Catalog"),
                  STREV_JSON_FIELD(Runtime, "Runtime"),
                  STREV_JSON_FIELD(TrackerIDs, "TrackerIDs"))

// The release snapshot's content holds the release by reference: copying a whole prepared
// release only to hash it would double the cost of every validation.
void MarshalJson(json::Writer& w, const releaseSnapshotContent& c) {
  w.BeginObject();
  w.Key("FactInstructions");
  json::Encode(w, c.FactInstructions);
  if (!c.PreparationFingerprint.empty()) {
    w.Key("preparationFingerprint");
    json::Encode(w, c.PreparationFingerprint);
  }
  w.Key("Release");
  json::Encode(w, *c.Release);
  w.Key("Display");
  json::Encode(w, *c.Display);
  w.Key("Diagnostics");
  json::Encode(w, *c.Diagnostics);
  w.EndObject();
}

std::string trimTrailingSlashes(std::string_view text) {
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  return std::string(text);
}

template <class T>
Result<T> withFingerprint(const T& value) {
  T normalized = TRY(value.Normalize());
  auto fingerprint = normalized.ComputeFingerprint();
  if (!fingerprint) return fingerprint.error();
  normalized.Fingerprint = *fingerprint;
  return normalized;
}

}  // namespace

// ---- Fact instructions ----

Result<ReleaseFactInstructionSnapshot> ReleaseFactInstructionSnapshot::Normalize() const {
  ReleaseFactInstructionSnapshot copy = TRY(cloneWorkflowValue(*this));
  ReleaseFactInstructions& in = copy.Instructions;
  in.SourceLookup = std::string(TrimSpace(in.SourceLookup));
  in.Bluray = TRY(BluraySelection::Normalize(in.Bluray));
  if (in.TrackerIDs) {
    // Keys that collapse into one keep the value of the key already in normal form, else
    // the value of the first key in byte order (the map's own order).
    std::map<std::string, std::string> ids;
    std::set<std::string> exact;
    for (const auto& [key, value] : *in.TrackerIDs) {
      std::string normalized = normalizeTrackerID(key).str();
      if (normalized.empty()) continue;
      bool is_exact = key == normalized;
      auto it = ids.find(normalized);
      if (it == ids.end() || (is_exact && !exact.contains(normalized))) {
        ids[normalized] = std::string(TrimSpace(value));
        if (is_exact) exact.insert(normalized);
      }
    }
    in.TrackerIDs = std::move(ids);
  }
  return copy;
}

Result<WorkflowFingerprint> ReleaseFactInstructionSnapshot::ComputeFingerprint() const {
  ReleaseFactInstructionSnapshot normalized = TRY(Normalize());
  if (normalized.CorrectionRevision == 0) return CanonicalWorkflowFingerprint(normalized.Instructions);
  return CanonicalWorkflowFingerprint(
      factInstructionContent{std::move(normalized.Instructions), normalized.CorrectionRevision});
}

Result<ReleaseFactInstructionSnapshot> ReleaseFactInstructionSnapshot::WithFingerprint() const {
  return withFingerprint(*this);
}

Result<void> ReleaseFactInstructionSnapshot::Validate() const {
  if (auto ok = validateSnapshotIdentity(ID.str(), Revision, CreatedAt); !ok) return Wrap(ok.error(), "fact instructions");
  if (auto ok = validateWorkflowIdentity(WorkflowID, Revision); !ok) return Wrap(ok.error(), "fact instructions");
  auto fingerprint = ComputeFingerprint();
  if (!fingerprint) return Wrap(fingerprint.error(), "fact instructions");
  if (*fingerprint != Fingerprint) {
    return Error::New("fact instructions fingerprint does not match normalized instructions");
  }
  if (auto ok = validateFactInstructionAddresses(Instructions); !ok) return Wrap(ok.error(), "fact instructions");
  if (auto ok = validateWorkflowEncodable(*this); !ok) return Wrap(ok.error(), "fact instructions");
  return Ok();
}

Result<ReleaseFactInstructionSnapshot> ReleaseFactInstructionSnapshot::Clone() const {
  return cloneWorkflowValue(*this);
}

// ---- Release snapshot ----

Result<WorkflowFingerprint> ReleaseSnapshot::ComputeFingerprint() const {
  return CanonicalWorkflowFingerprint(
      releaseSnapshotContent{FactInstructions, PreparationFingerprint, &Release, &Display, &Diagnostics});
}

Result<void> ReleaseSnapshot::Validate() const {
  if (auto ok = validateSnapshotIdentity(ID.str(), Revision, CreatedAt); !ok) return Wrap(ok.error(), "release snapshot");
  if (auto ok = validateWorkflowIdentity(WorkflowID, Revision); !ok) return Wrap(ok.error(), "release snapshot");
  if (auto ok = validateTypedRef(FactInstructions, "fact instructions"); !ok) {
    return Wrap(ok.error(), "release snapshot");
  }
  if (Release.Generation == 0 || IsBlank(Release.Source.SourcePath)) {
    return Error::New("release snapshot requires an exact prepared generation");
  }
  auto fingerprint = ComputeFingerprint();
  if (!fingerprint) return Wrap(fingerprint.error(), "release snapshot");
  if (*fingerprint != Fingerprint) return Error::New("release snapshot fingerprint does not match content");
  if (auto ok = validateWorkflowEncodable(*this); !ok) return Wrap(ok.error(), "release snapshot");
  return Ok();
}

// ---- Tracker catalogue ----

Result<TrackerCatalogSnapshot> TrackerCatalogSnapshot::Normalize() const {
  TrackerCatalogSnapshot copy = TRY(cloneWorkflowValue(*this));
  for (TrackerCatalogDescriptor& d : copy.Trackers) {
    d.TrackerID = normalizeTrackerID(d.TrackerID.str());
    d.DisplayName = std::string(TrimSpace(d.DisplayName));
    if (d.DisplayName.empty()) d.DisplayName = d.TrackerID.str();
    d.Family = ToLower(TrimSpace(d.Family));
    d.BaseURL = trimTrailingSlashes(TrimSpace(d.BaseURL));
    d.UploadContentMode = ToLower(TrimSpace(d.UploadContentMode));
    d.ProjectorVersion = std::string(TrimSpace(d.ProjectorVersion));
    std::vector<std::string> aliases;
    std::set<std::string> seen;
    for (const std::string& alias : d.Aliases) {
      std::string normalized = ToUpper(TrimSpace(alias));
      if (normalized.empty() || normalized == d.TrackerID.str() || !seen.insert(normalized).second) continue;
      aliases.push_back(std::move(normalized));
    }
    std::sort(aliases.begin(), aliases.end());
    d.Aliases = std::move(aliases);
  }
  std::stable_sort(copy.Trackers.begin(), copy.Trackers.end(),
                   [](const TrackerCatalogDescriptor& a, const TrackerCatalogDescriptor& b) {
                     return a.TrackerID < b.TrackerID;
                   });
  return copy;
}

Result<WorkflowFingerprint> TrackerCatalogSnapshot::ComputeFingerprint() const {
  TrackerCatalogSnapshot normalized = TRY(Normalize());
  return CanonicalWorkflowFingerprint(catalogContent{std::move(normalized.CatalogVersion), std::move(normalized.Trackers)});
}

Result<TrackerCatalogSnapshot> TrackerCatalogSnapshot::WithFingerprint() const { return withFingerprint(*this); }

Result<void> TrackerCatalogSnapshot::Validate() const {
  if (auto ok = validateSnapshotIdentity(ID.str(), Revision, CreatedAt); !ok) return Wrap(ok.error(), "tracker catalog");
  if (IsBlank(CatalogVersion) || Trackers.empty()) return Error::New("tracker catalog requires a version and trackers");
  std::set<std::string> ids;
  std::map<std::string, std::string> alias_owners;
  for (const TrackerCatalogDescriptor& d : Trackers) {
    const std::string id = normalizeTrackerID(d.TrackerID.str()).str();
    if (id.empty() || IsBlank(d.DisplayName) || IsBlank(d.ProjectorVersion)) {
      return Error::New("tracker catalog entry requires stable id, display name, and projector version");
    }
    if (!ids.insert(id).second) return Errorf("tracker catalog contains duplicate id {}", id);
    if (auto ok = validateWorkflowFingerprint(d.PolicyFingerprint); !ok) {
      return Wrapf(ok.error(), "tracker catalog {} policy", id);
    }
    for (const std::string& alias : d.Aliases) {
      std::string normalized = ToUpper(TrimSpace(alias));
      if (normalized.empty() || normalized == id) return Errorf("tracker catalog {} contains invalid alias", id);
      auto [it, inserted] = alias_owners.emplace(normalized, id);
      if (!inserted && it->second != id) {
        return Errorf("tracker alias {} belongs to both {} and {}", normalized, it->second, id);
      }
    }
  }
  // Aliases are walked in byte order, so the conflict reported is always the same one.
  for (const auto& [alias, owner] : alias_owners) {
    if (ids.contains(alias)) return Errorf("tracker alias {} conflicts with a stable id", alias);
  }
  auto fingerprint = ComputeFingerprint();
  if (!fingerprint) return Wrap(fingerprint.error(), "tracker catalog");
  if (*fingerprint != Fingerprint) return Error::New("tracker catalog fingerprint does not match normalized catalog");
  if (auto ok = validateWorkflowEncodable(*this); !ok) return Wrap(ok.error(), "tracker catalog");
  return Ok();
}

Result<TrackerCatalogSnapshot> TrackerCatalogSnapshot::Clone() const { return cloneWorkflowValue(*this); }

// ---- Tracker runtime ----

Result<TrackerRuntimeSnapshot> TrackerRuntimeSnapshot::Normalize() const {
  TrackerRuntimeSnapshot copy = TRY(cloneWorkflowValue(*this));
  for (TrackerRuntimeEntry& e : copy.Trackers) {
    e.TrackerID = normalizeTrackerID(e.TrackerID.str());
    e.ConfigurationVersion = std::string(TrimSpace(e.ConfigurationVersion));
  }
  std::stable_sort(copy.Trackers.begin(), copy.Trackers.end(),
                   [](const TrackerRuntimeEntry& a, const TrackerRuntimeEntry& b) { return a.TrackerID < b.TrackerID; });
  return copy;
}

Result<WorkflowFingerprint> TrackerRuntimeSnapshot::ComputeFingerprint() const {
  TrackerRuntimeSnapshot normalized = TRY(Normalize());
  return CanonicalWorkflowFingerprint(runtimeContent{normalized.Catalog, std::move(normalized.RuntimeGeneration),
                                                     std::move(normalized.Trackers)});
}

Result<TrackerRuntimeSnapshot> TrackerRuntimeSnapshot::WithFingerprint() const { return withFingerprint(*this); }

Result<void> TrackerRuntimeSnapshot::Validate() const {
  if (auto ok = validateSnapshotIdentity(ID.str(), Revision, CreatedAt); !ok) return Wrap(ok.error(), "tracker runtime");
  if (auto ok = validateTypedRef(Catalog, "tracker catalog"); !ok) return Wrap(ok.error(), "tracker runtime");
  if (IsBlank(RuntimeGeneration)) return Error::New("tracker runtime generation is required");
  std::set<std::string> ids;
  for (const TrackerRuntimeEntry& e : Trackers) {
    const std::string id = normalizeTrackerID(e.TrackerID.str()).str();
    if (id.empty()) return Error::New("tracker runtime entry id is required");
    if (!ids.insert(id).second) return Errorf("tracker runtime contains duplicate id {}", id);
    if (auto ok = validateWorkflowFingerprint(e.ConfigFingerprint); !ok) {
      return Wrapf(ok.error(), "tracker runtime {} config", id);
    }
  }
  auto fingerprint = ComputeFingerprint();
  if (!fingerprint) return Wrap(fingerprint.error(), "tracker runtime");
  if (*fingerprint != Fingerprint) return Error::New("tracker runtime fingerprint does not match normalized runtime");
  if (auto ok = validateWorkflowEncodable(*this); !ok) return Wrap(ok.error(), "tracker runtime");
  return Ok();
}

Result<TrackerRuntimeSnapshot> TrackerRuntimeSnapshot::Clone() const { return cloneWorkflowValue(*this); }

// ---- Tracker selection ----

Result<TrackerSelection> TrackerSelection::Normalize() const {
  TrackerSelection copy = TRY(cloneWorkflowValue(*this));
  std::vector<TrackerID> ids;
  std::set<TrackerID> seen;
  for (const TrackerID& id : copy.TrackerIDs) {
    TrackerID normalized = normalizeTrackerID(id.str());
    if (normalized.empty() || !seen.insert(normalized).second) continue;
    ids.push_back(std::move(normalized));
  }
  copy.TrackerIDs = std::move(ids);
  return copy;
}

Result<WorkflowFingerprint> TrackerSelection::ComputeFingerprint() const {
  TrackerSelection normalized = TRY(Normalize());
  return CanonicalWorkflowFingerprint(
      selectionContent{normalized.Catalog, normalized.Runtime, std::move(normalized.TrackerIDs)});
}

Result<TrackerSelection> TrackerSelection::WithFingerprint() const { return withFingerprint(*this); }

Result<void> TrackerSelection::Validate() const {
  if (auto ok = validateSnapshotIdentity(ID.str(), Revision, CreatedAt); !ok) return Wrap(ok.error(), "tracker selection");
  if (auto ok = validateWorkflowIdentity(WorkflowID, Revision); !ok) return Wrap(ok.error(), "tracker selection");
  if (auto ok = validateTypedRef(Catalog, "tracker catalog"); !ok) return Wrap(ok.error(), "tracker selection");
  if (auto ok = validateTypedRef(Runtime, "tracker runtime"); !ok) return Wrap(ok.error(), "tracker selection");
  if (TrackerIDs.empty()) return Error::New("tracker selection requires at least one tracker");
  auto normalized = Normalize();
  if (!normalized) return Wrap(normalized.error(), "tracker selection");
  if (normalized->TrackerIDs.size() != TrackerIDs.size()) {
    return Error::New("tracker selection contains blank or duplicate tracker ids");
  }
  auto fingerprint = ComputeFingerprint();
  if (!fingerprint) return Wrap(fingerprint.error(), "tracker selection");
  if (*fingerprint != Fingerprint) {
    return Error::New("tracker selection fingerprint does not match normalized selection");
  }
  if (auto ok = validateWorkflowEncodable(*this); !ok) return Wrap(ok.error(), "tracker selection");
  return Ok();
}

Result<TrackerSelection> TrackerSelection::Clone() const { return cloneWorkflowValue(*this); }

// ---- Projection instructions ----

Result<TrackerProjectionInstructionSnapshot> TrackerProjectionInstructionSnapshot::Normalize() const {
  TrackerProjectionInstructionSnapshot copy = TRY(cloneWorkflowValue(*this));
  std::map<TrackerID, TrackerProjectionInstructions> instructions;
  for (auto& [key, value] : copy.Instructions) {
    TrackerID normalized = normalizeTrackerID(key.str());
    if (normalized.empty()) continue;
    if (instructions.contains(normalized)) {
      return Errorf("tracker projection instructions contain duplicate tracker id {}", normalized);
    }
    instructions.emplace(std::move(normalized), std::move(value));
  }
  copy.Instructions = std::move(instructions);
  return copy;
}

Result<WorkflowFingerprint> TrackerProjectionInstructionSnapshot::ComputeFingerprint() const {
  TrackerProjectionInstructionSnapshot normalized = TRY(Normalize());
  return CanonicalWorkflowFingerprint(normalized.Instructions);
}

Result<TrackerProjectionInstructionSnapshot> TrackerProjectionInstructionSnapshot::WithFingerprint() const {
  return withFingerprint(*this);
}

Result<void> TrackerProjectionInstructionSnapshot::Validate() const {
  constexpr std::string_view prefix = "tracker projection instructions";
  if (auto ok = validateSnapshotIdentity(ID.str(), Revision, CreatedAt); !ok) return Wrap(ok.error(), prefix);
  if (auto ok = validateWorkflowIdentity(WorkflowID, Revision); !ok) return Wrap(ok.error(), prefix);
  auto normalized = Normalize();
  if (!normalized) return Wrap(normalized.error(), prefix);
  if (normalized->Instructions.size() != Instructions.size()) {
    return Error::New("tracker projection instructions contain blank or duplicate tracker ids");
  }
  if (auto ok = validateTrackerProjectionInstructions(normalized->Instructions); !ok) return Wrap(ok.error(), prefix);
  auto fingerprint = normalized->ComputeFingerprint();
  if (!fingerprint) return Wrap(fingerprint.error(), prefix);
  if (*fingerprint != Fingerprint) {
    return Error::New("tracker projection instruction fingerprint does not match content");
  }
  if (auto ok = validateWorkflowEncodable(*this); !ok) return Wrap(ok.error(), prefix);
  return Ok();
}

Result<TrackerProjectionInstructionSnapshot> TrackerProjectionInstructionSnapshot::Clone() const {
  return cloneWorkflowValue(*this);
}

// ---- Free checks ----

Result<void> validateTrackerProjectionInstructions(
    const std::map<TrackerID, TrackerProjectionInstructions>& instructions) {
  for (const auto& [tracker, in] : instructions) {
    if (in.ScreenshotCount && *in.ScreenshotCount < 0) {
      return Errorf("tracker {} screenshot count must not be negative", tracker);
    }
    if (in.ScreenshotCountIsDefault && !in.ScreenshotCount) {
      return Errorf("tracker {} default screenshot count origin requires a count", tracker);
    }
    if (!in.ConfirmedNameFingerprint.empty()) {
      if (in.UploadReleaseName.Present) {
        return Errorf("tracker {} confirmed generated name cannot also override upload name", tracker);
      }
      if (auto ok = validateWorkflowFingerprint(in.ConfirmedNameFingerprint); !ok) {
        return Wrapf(ok.error(), "tracker {} confirmed name", tracker);
      }
    }
  }
  return Ok();
}

Result<void> validateTrackerPolicyDecisions(const TrackerID& tracker_id,
                                            const std::vector<TrackerPolicyDecision>& decisions) {
  std::set<std::tuple<std::string, std::string, std::string>> seen;
  for (const TrackerPolicyDecision& d : decisions) {
    std::string code(TrimSpace(d.Code));
    if (!code.starts_with("release_name_override")) continue;
    std::string role(TrimSpace(d.NamingRole));
    std::string rule(TrimSpace(d.NamingRuleID));
    if (role.empty() || rule.empty()) {
      return Errorf("tracker projection {} naming decision {} requires naming role and rule id", tracker_id,
                    Quote(code));
    }
    if (!seen.emplace(code, role, rule).second) {
      return Errorf("tracker projection {} contains duplicate naming decision {}/{}/{}", tracker_id, Quote(code),
                    Quote(role), Quote(rule));
    }
  }
  return Ok();
}

Result<void> validateFactInstructionAddresses(const ReleaseFactInstructions& instructions) {
  if (IsBlank(instructions.SourceLookup)) return Ok();
  return validateOutsideURL(TrimSpace(instructions.SourceLookup), "source lookup URL");
}

Result<void> validateOutsideURL(std::string_view url, std::string_view what) {
  auto invalid = [&] { return Errorf("{} must be an absolute http or https URL without user info", what); };
  for (unsigned char c : url) {
    if (c <= 0x20 || c == 0x7f) return invalid();
  }
  size_t colon = url.find("://");
  if (colon == std::string_view::npos) return invalid();
  std::string scheme = ToLower(url.substr(0, colon));
  if (scheme != "http" && scheme != "https") return invalid();
  std::string_view rest = url.substr(colon + 3);
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (authority.find('@') != std::string_view::npos) return invalid();
  std::string_view host = authority;
  std::string_view port;
  bool has_port = false;
  if (authority.starts_with('[')) {
    size_t close = authority.find(']');
    if (close == std::string_view::npos || close == 1) return invalid();
    host = authority.substr(0, close + 1);
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return invalid();
      has_port = true;
      port = after.substr(1);
    }
  } else if (size_t c = authority.find(':'); c != std::string_view::npos) {
    host = authority.substr(0, c);
    port = authority.substr(c + 1);
    has_port = true;
  }
  if (host.empty()) return invalid();
  if (has_port && (port.empty() || port.find_first_not_of("0123456789") != std::string_view::npos)) return invalid();
  return Ok();
}

}  // namespace strev::api

namespace strev::api {

ReleaseFactInstructions::ReleaseFactInstructions(const ReleaseFactInstructions&) = default;
ReleaseFactInstructions::ReleaseFactInstructions(ReleaseFactInstructions&&) noexcept = default;
ReleaseFactInstructions& ReleaseFactInstructions::operator=(const ReleaseFactInstructions&) = default;
ReleaseFactInstructions& ReleaseFactInstructions::operator=(ReleaseFactInstructions&&) noexcept = default;
ReleaseFactInstructions::~ReleaseFactInstructions() = default;
bool operator==(const ReleaseFactInstructions&, const ReleaseFactInstructions&) = default;

ReleaseSnapshot::ReleaseSnapshot(const ReleaseSnapshot&) = default;
ReleaseSnapshot::ReleaseSnapshot(ReleaseSnapshot&&) noexcept = default;
ReleaseSnapshot& ReleaseSnapshot::operator=(const ReleaseSnapshot&) = default;
ReleaseSnapshot& ReleaseSnapshot::operator=(ReleaseSnapshot&&) noexcept = default;
ReleaseSnapshot::~ReleaseSnapshot() = default;
bool operator==(const ReleaseSnapshot&, const ReleaseSnapshot&) = default;

}  // namespace strev::api
