// Reviewed upload names: the names a tracker uploads must be exactly the ones the user
// reviewed in the tracker projection, and still what the tracker's current release-name policy
// gives. Also how names and their provenance are written into a projection and read back, the
// naming fingerprint, the non-scene confirmation rule, the source-derived release name and
// the resolution of an upload's tracker list.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/logger.h"
#include "api/projection.h"
#include "api/upload_subject.h"
#include "base/result.h"
#include "config/config.h"
#include "trackers/definition.h"
#include "trackers/release_name_policy.h"

namespace strev::trackers {

class Registry;
struct Descriptor;

// Sets the upload and duplicate names, appends and normalises the additional names and
// appends the decisions in order.
void applyResolvedReleaseNames(api::TrackerReleaseProjection& projection, std::string_view upload,
                               std::string_view duplicate, const std::vector<api::TrackerReleaseName>& additional,
                               const std::vector<api::TrackerPolicyDecision>& decisions);

// Records which policy and which instruction ("requested" with its name, or "automatic")
// produced the names, and the binding's element policy. Nothing without a projection.
void appendReleaseNameProvenance(api::TrackerReleaseProjection* projection,
                                 const std::optional<std::string>& requested, const ReleaseNamePolicyBinding& binding);

struct ProjectedRequest {
  std::optional<std::string> Name;  // the requested name; absent for "automatic"
  bool Found = false;               // an instruction was recorded
};
ProjectedRequest projectedRequestedReleaseName(const api::TrackerReleaseProjection& projection);
std::string projectedReleaseNamePolicyID(const api::TrackerReleaseProjection& projection);

// The fingerprint of everything that decided the projection's names.
Result<api::WorkflowFingerprint> releaseNameProjectionFingerprint(const api::WorkflowFingerprint& policyFingerprint,
                                                                  const Descriptor& descriptor,
                                                                  const PreparationInput& input,
                                                                  const api::TrackerReleaseProjection& projection);

// A non-scene release under a "non_scene" policy needs the user's confirmation unless the
// requested name is the resolved one.
bool releaseNameConfirmationRequired(std::string_view resolvedUpload, const PreparationInput& input,
                                     const ReleaseNamePolicyBinding& binding);

// The gate every tracker preparation passes first: with a reviewed projection the current
// policy must give exactly the reviewed names ("name_projection_mismatch"); without one the
// names are resolved ("name_policy"), confirmed when needed ("release_name_confirmation") and
// attached as a fresh, ready projection.
std::expected<PreparationInput, PreparationFailure> PrepareInputWithReleaseNamePolicy(
    PreparationInput input, const ReleaseNamePolicyBinding& binding);

// The reviewed name to upload, checked against the projection's readiness and tracker.
Result<std::string> ReviewedUploadName(const PreparationInput& input);

// The source's last path element, without its extension when it names a file; the file name
// without its extension when the source path is blank.
std::string SourceReleaseName(const api::UploadSubject& subject);

// The given names that are known trackers, upper case, without repeats.
std::vector<std::string> ResolveExplicitTrackersWithRegistry(const std::vector<std::string>& names,
                                                             api::Logger* logger, const Registry* registry);
// The configured defaults with the explicit names merged in and the removed ones left out,
// known trackers only.
std::vector<std::string> ResolveTrackersWithDefaultsAndRegistry(const std::vector<std::string>& explicitNames,
                                                                const std::vector<std::string>& removed,
                                                                const config::Config& cfg, api::Logger* logger,
                                                                const Registry* registry);

}  // namespace strev::trackers
