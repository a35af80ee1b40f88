// The built-in data of one tracker, and the definition that stands for a tracker whose own
// implementation is not in this build.
//
// A profile is the declarative part of a tracker: its identity, family, site root and the
// policies it declares. The tracker families read the same records when they are built, so
// every value is declared once, here.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "trackers/capabilities.h"
#include "trackers/definition.h"
#include "trackers/policies.h"
#include "trackers/release_name_policy.h"
#include "trackers/rule_failure.h"

namespace strev::trackers::impl {

struct TrackerProfile {
  std::string Name;     // the identifier, e.g. "BLU"
  trackers::Family Family;
  std::string BaseURL;  // the site's https root without a trailing "/"
  std::optional<ReleaseNamePolicyBinding> ReleaseNamePolicy;  // absent: the family's default
  std::shared_ptr<const RuleSet> Rules;
  std::optional<ValidationPolicyBinding> ValidationPolicy;    // absent: no extra validation
  std::shared_ptr<const trackers::UploadArtifactPolicy> UploadArtifact;
  std::vector<std::string> BannedGroups;  // order and letter case kept
  std::shared_ptr<const trackers::ImageHostPolicy> ImageHost;
  std::shared_ptr<const trackers::AuthPolicy> AuthPolicy;
};

// "tracker implementation is not built yet", the message every site operation of a pending
// tracker fails with.
inline constexpr std::string_view NotBuiltMessage = "tracker implementation is not built yet";

// A tracker registered from its profile alone. It declares the profile's data, and every
// operation that would reach the site fails with "trackers: <NAME>: tracker implementation
// is not built yet" rather than pretending to succeed.
class PendingDefinition final : public Definition,
                                public BaseURLProvider,
                                public FamilyProvider,
                                public ReleaseNamePolicyProvider,
                                public UploadContentModeProvider,
                                public RuleProvider,
                                public ValidationPolicyProvider,
                                public BannedGroupsProvider,
                                public UploadArtifactPolicyProvider,
                                public ImageHostPolicyProvider,
                                public AuthPolicyProvider {
 public:
  explicit PendingDefinition(TrackerProfile profile);

  std::string Name() const override { return profile_.Name; }
  PrepareOutcome Prepare(const Context& ctx, const PreparationInput& input) const override;

  std::string DefaultBaseURL() const override { return profile_.BaseURL; }
  trackers::Family TrackerFamily() const override { return profile_.Family; }
  ReleaseNamePolicyBinding ReleaseNamePolicy() const override;
  trackers::UploadContentMode UploadContentMode() const override;
  std::shared_ptr<const RuleSet> Rules() const override { return profile_.Rules; }
  ValidationPolicyBinding ValidationPolicy() const override;
  std::vector<std::string> BannedGroups() const override { return profile_.BannedGroups; }
  std::shared_ptr<const trackers::UploadArtifactPolicy> UploadArtifactPolicy() const override {
    return profile_.UploadArtifact;
  }
  std::shared_ptr<const trackers::ImageHostPolicy> ImageHostPolicy() const override { return profile_.ImageHost; }
  std::shared_ptr<const trackers::AuthPolicy> AuthPolicy() const override { return profile_.AuthPolicy; }

  const TrackerProfile& Profile() const { return profile_; }

 private:
  TrackerProfile profile_;
};

// The error a pending tracker's site operations return.
::strev::Error NotBuiltError(std::string_view tracker);

}  // namespace strev::trackers::impl
