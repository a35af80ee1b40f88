// The optional capabilities a tracker implementation may declare beside its name and its
// preparation. Each is a one-method interface; the registry probes a definition for them
// once, at registration, and keeps the answers in the tracker's descriptor. A definition
// gives the same answer on every call.
//
// A capability that returns a policy by reference returns a shared record, or null when the
// tracker declares none: absence means "no such policy", never an empty one.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "api/service_ports.h"
#include "trackers/dupe_policy.h"
#include "trackers/policies.h"
#include "trackers/release_name_policy.h"
#include "trackers/rule_failure.h"

namespace strev::trackers {

class BaseURLProvider {
 public:
  virtual ~BaseURLProvider() = default;
  virtual std::string DefaultBaseURL() const = 0;
};

class FamilyProvider {
 public:
  virtual ~FamilyProvider() = default;
  virtual Family TrackerFamily() const = 0;
};

// Its presence marks trackers whose projection carries a questionnaire.
class ProjectionQuestionnaireProvider {
 public:
  virtual ~ProjectionQuestionnaireProvider() = default;
  virtual std::shared_ptr<const api::TrackerQuestionnaire> ProjectionQuestionnaire(
      const PreparationInput& input) const = 0;
};

// Its presence marks trackers whose answers follow a schema of their own.
class TrackerAnswerSchemaProvider {
 public:
  virtual ~TrackerAnswerSchemaProvider() = default;
  virtual std::shared_ptr<const api::TrackerQuestionnaire> TrackerAnswerSchema(const PreparationInput& input) const = 0;
};

class ReleaseNamePolicyProvider {
 public:
  virtual ~ReleaseNamePolicyProvider() = default;
  virtual ReleaseNamePolicyBinding ReleaseNamePolicy() const = 0;
};

class LocalizedMetadataProvider {
 public:
  virtual ~LocalizedMetadataProvider() = default;
  virtual std::string LocalizedMetadataLocale() const = 0;
};

class DescriptionGroupProvider {
 public:
  virtual ~DescriptionGroupProvider() = default;
  virtual std::string DescriptionGroup() const = 0;
};

class UploadContentModeProvider {
 public:
  virtual ~UploadContentModeProvider() = default;
  virtual trackers::UploadContentMode UploadContentMode() const = 0;
};

class WorkflowMediaRequirementsProvider {
 public:
  virtual ~WorkflowMediaRequirementsProvider() = default;
  virtual std::shared_ptr<const trackers::WorkflowMediaRequirements> WorkflowMediaRequirements() const = 0;
};

class ClaimPolicyProvider {
 public:
  virtual ~ClaimPolicyProvider() = default;
  virtual std::shared_ptr<const trackers::ClaimPolicy> ClaimPolicy() const = 0;
};

class RuleProvider {
 public:
  virtual ~RuleProvider() = default;
  virtual std::shared_ptr<const RuleSet> Rules() const = 0;
};

class ValidationPolicyProvider {
 public:
  virtual ~ValidationPolicyProvider() = default;
  virtual ValidationPolicyBinding ValidationPolicy() const = 0;
};

class DataLookupPolicyProvider {
 public:
  virtual ~DataLookupPolicyProvider() = default;
  virtual std::shared_ptr<const trackers::DataLookupPolicy> DataLookupPolicy() const = 0;
};

class ArtifactPolicyProvider {
 public:
  virtual ~ArtifactPolicyProvider() = default;
  virtual std::shared_ptr<const trackers::ArtifactPolicy> ArtifactPolicy() const = 0;
};

class BannedGroupsProvider {
 public:
  virtual ~BannedGroupsProvider() = default;
  virtual std::vector<std::string> BannedGroups() const = 0;
};

class BannedGroupPolicyProvider {
 public:
  virtual ~BannedGroupPolicyProvider() = default;
  virtual std::shared_ptr<const trackers::BannedGroupPolicy> BannedGroupPolicy() const = 0;
};

class MetadataPolicyProvider {
 public:
  virtual ~MetadataPolicyProvider() = default;
  virtual std::shared_ptr<const TrackerMetadataPolicy> MetadataPolicy() const = 0;
};

class UploadArtifactPolicyProvider {
 public:
  virtual ~UploadArtifactPolicyProvider() = default;
  virtual std::shared_ptr<const trackers::UploadArtifactPolicy> UploadArtifactPolicy() const = 0;
};

class DupePolicyProvider {
 public:
  virtual ~DupePolicyProvider() = default;
  virtual std::shared_ptr<const trackers::DupePolicy> DupePolicy() const = 0;
};

class AudioPolicyProvider {
 public:
  virtual ~AudioPolicyProvider() = default;
  virtual std::shared_ptr<const trackers::AudioPolicy> AudioPolicy() const = 0;
};

class ImageHostPolicyProvider {
 public:
  virtual ~ImageHostPolicyProvider() = default;
  virtual std::shared_ptr<const trackers::ImageHostPolicy> ImageHostPolicy() const = 0;
};

class TorrentIdentityPolicyProvider {
 public:
  virtual ~TorrentIdentityPolicyProvider() = default;
  virtual std::shared_ptr<const trackers::TorrentIdentityPolicy> TorrentIdentityPolicy() const = 0;
};

// Wins over AuthCapabilityProvider; its record is shared and must not be changed.
class AuthCapabilityDescriptorProvider {
 public:
  virtual ~AuthCapabilityDescriptorProvider() = default;
  virtual std::shared_ptr<const api::TrackerAuthCapability> AuthCapabilityDescriptor() const = 0;
};

class AuthCapabilityProvider {
 public:
  virtual ~AuthCapabilityProvider() = default;
  virtual api::TrackerAuthCapability AuthCapability() const = 0;
};

class AuthPolicyProvider {
 public:
  virtual ~AuthPolicyProvider() = default;
  virtual std::shared_ptr<const trackers::AuthPolicy> AuthPolicy() const = 0;
};

}  // namespace strev::trackers
