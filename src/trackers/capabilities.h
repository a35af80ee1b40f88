// The optional capabilities a tracker implementation may declare beside its name and its
// preparation. Each is a one-method interface; the registry probes a definition for them
// once, at registration, and keeps the answers in the tracker's descriptor. A definition
// gives the same answer on every call.
//
// A capability that returns a policy by reference returns a shared record, or null when the
// tracker declares none: absence means "no such policy", never an empty one.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "api/logger.h"
#include "api/projection.h"
#include "api/readiness.h"
#include "api/service_ports.h"
#include "api/upload_subject.h"
#include "api/validation_subject.h"
#include "base/context.h"
#include "base/result.h"
#include "config/config.h"
#include "httpclient/httpclient.h"
#include "trackers/connection_probe.h"
#include "trackers/data_lookup.h"
#include "trackers/dupe_policy.h"
#include "trackers/policies.h"
#include "trackers/release_name_policy.h"
#include "trackers/rule_failure.h"

namespace strev::trackers {

// The edition features the tracker can flag for a release (label, category, selected, evidence).
using EditionFeatureResolver = std::function<std::vector<api::TrackerEditionFeature>(const api::UploadSubject&)>;

// Establishes or checks the tracker's login session, reading and storing its cookies beside
// the database file. The session service calls it with an empty code to validate and with
// the user's second-factor code to log in; success means the session is ready.
using AuthSessionResolver = std::function<Result<void>(const Context& ctx, const config::TrackerConfig& tracker,
                                                       const std::string& dbPath,
                                                       const api::TrackerAuthLoginRequest& request)>;

// Whether a title search is required before uploading this subject.
struct TitleSearchPolicy {
  std::string ID;
  std::function<bool(const api::TrackerValidationSubject&)> Required;
};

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

class EditionFeatureProvider {
 public:
  virtual ~EditionFeatureProvider() = default;
  virtual trackers::EditionFeatureResolver EditionFeatureResolver() const = 0;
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

// Makes the data lookup that reads the tracker's own record of a release.
class DataLookupFactory {
 public:
  virtual ~DataLookupFactory() = default;
  virtual std::shared_ptr<DataLookup> NewDataLookup(const config::Config& cfg, const httpclient::Client& client,
                                                    std::shared_ptr<api::Logger> logger) const = 0;
};

// Makes the check that tells whether a release is claimed on the tracker.
class ClaimCheckerFactory {
 public:
  virtual ~ClaimCheckerFactory() = default;
  virtual std::shared_ptr<ClaimChecker> NewClaimChecker(const config::Config& cfg,
                                                        std::shared_ptr<api::Logger> logger) const = 0;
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

class ConnectionProbeProvider {
 public:
  virtual ~ConnectionProbeProvider() = default;
  virtual trackers::ConnectionProbe ConnectionProbe() const = 0;
};

class AuthSessionProvider {
 public:
  virtual ~AuthSessionProvider() = default;
  virtual trackers::AuthSessionResolver AuthSessionResolver() const = 0;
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

class AuthStateManagerProvider {
 public:
  virtual ~AuthStateManagerProvider() = default;
  virtual std::shared_ptr<trackers::AuthStateManager> AuthStateManager() const = 0;
};

// The capabilities below are not kept in the descriptor: the component that needs one asks
// the definition directly.

// Whether the user configured what the tracker's data lookup needs.
class DataLookupConfigProvider {
 public:
  virtual ~DataLookupConfigProvider() = default;
  virtual bool DataLookupConfigured(const config::Config& cfg) const = 0;
};

// The questionnaire of the tracker's own input fields for a subject; null when it has none.
class InputSchemaProvider {
 public:
  virtual ~InputSchemaProvider() = default;
  virtual std::shared_ptr<const api::TrackerQuestionnaire> InputSchema(const api::UploadSubject& subject) const = 0;
};

// The tracker's own input-readiness outcomes for a subject.
class InputReadinessProvider {
 public:
  virtual ~InputReadinessProvider() = default;
  virtual std::vector<api::InputReadinessFieldOutcome> InputReadiness(const api::UploadSubject& subject) const = 0;
};

class TitleSearchPolicyProvider {
 public:
  virtual ~TitleSearchPolicyProvider() = default;
  virtual trackers::TitleSearchPolicy TitleSearchPolicy() const = 0;
};

// True applies the generic description clean-up outside comparison blocks.
class DescriptionCleanupProvider {
 public:
  virtual ~DescriptionCleanupProvider() = default;
  virtual bool UseGenericDescriptionCleanup() const = 0;
};

// Whether the tracker's description shows DVD menu images.
class MenuImagesProvider {
 public:
  virtual ~MenuImagesProvider() = default;
  virtual bool UsesMenuImages() const = 0;
};

// Whether images found only on the source tracker may be reused for this tracker.
class SourceOnlyImageReuseProvider {
 public:
  virtual ~SourceOnlyImageReuseProvider() = default;
  virtual bool SourceOnlyImageReusable(const std::string& source,
                                       const std::vector<api::TrackerMetadata>& metadata) const = 0;
};

}  // namespace strev::trackers
