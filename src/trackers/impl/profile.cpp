#include "trackers/impl/profile.h"

#include "base/strings.h"

namespace strev::trackers::impl {

PendingDefinition::PendingDefinition(TrackerProfile profile) : profile_(std::move(profile)) {
  profile_.Name = ToUpper(TrimSpace(profile_.Name));
  profile_.BaseURL = std::string(TrimSpace(profile_.BaseURL));
}

PrepareOutcome PendingDefinition::Prepare(const Context&, const PreparationInput&) const {
  return std::unexpected(NewPreparationFailure(profile_.Name, "tracker_not_built", NotBuiltMessage));
}

ReleaseNamePolicyBinding PendingDefinition::ReleaseNamePolicy() const {
  if (profile_.ReleaseNamePolicy) return *profile_.ReleaseNamePolicy;
  return defaultReleaseNamePolicy(profile_.Family.str());
}

trackers::UploadContentMode PendingDefinition::UploadContentMode() const {
  // UNIT3D sites take screenshots; the other families' modes arrive with their implementations.
  return profile_.Family == FamilyUNIT3D ? UploadContentScreenshots : UploadContentNone;
}

ValidationPolicyBinding PendingDefinition::ValidationPolicy() const {
  if (profile_.ValidationPolicy) return *profile_.ValidationPolicy;
  return NoExtraValidationPolicy(ToLower(profile_.Name) + "-no-extra-validation-v1");
}

::strev::Error NotBuiltError(std::string_view tracker) {
  return Errorf("trackers: {}: {}", ToUpper(TrimSpace(tracker)), NotBuiltMessage);
}

}  // namespace strev::trackers::impl
