// Applying release corrections: turning a stored corrections record and an update into the
// next stored record, and the small rules used around preparation (removing fields from a
// set of values, removing the user's pins from a resolved identity, reconciling the two
// category fields of the fact instructions). Everything works on copies; nothing here
// touches storage.
#pragma once

#include <optional>
#include <vector>

#include "api/constant.h"
#include "api/corrections.h"
#include "api/identity.h"
#include "api/named_types.h"
#include "base/result.h"
#include "json/fwd.h"

namespace strev::api {

STREV_API_CONSTANT(ReleaseCorrectionUpdateMode, ReleaseCorrectionUpdateInherit, "inherit");     // canonical form only
STREV_API_CONSTANT(ReleaseCorrectionUpdateMode, ReleaseCorrectionUpdateReplace, "replace");  // store exactly the values
STREV_API_CONSTANT(ReleaseCorrectionUpdateMode, ReleaseCorrectionUpdateResetAll, "reset_all");  // drop every correction
STREV_API_CONSTANT(ReleaseCorrectionUpdateMode, ReleaseCorrectionUpdatePatch, "patch");         // apply the patch

// An in-process request to change a source's corrections.
struct ReleaseCorrectionUpdate {
  ReleaseCorrectionUpdateMode Mode;
  // The values for "replace"; must be empty for "inherit" and "reset_all"; ignored by "patch".
  ReleaseCorrectionValues Values;
  // Required for "patch", forbidden otherwise.
  std::optional<ReleaseCorrectionPatch> Patch;
  // Carried for the prepared-release module; ApplyReleaseCorrectionUpdate does not read it.
  std::optional<CorrectionConfirmation> Confirmation;
  friend bool operator==(const ReleaseCorrectionUpdate&, const ReleaseCorrectionUpdate&) = default;
};
STREV_JSON_DECLARE(ReleaseCorrectionUpdate);

// The next stored record. `stored` is never changed; on error nothing is returned. A stored
// version above 1 is refused in every mode. "inherit" and "patch" first bring the stored
// record into canonical form (identity reset marks checked, sorted and unique; the stored
// edition split into edition, presentation and features). "replace" and "reset_all" never
// look at the stored entries, so they succeed even on a record that no longer
// canonicalises: that is how a user recovers from one.
Result<StoredReleaseCorrectionsV1> ApplyReleaseCorrectionUpdate(const StoredReleaseCorrectionsV1& stored,
                                                                uint64_t current_revision,
                                                                const ReleaseCorrectionUpdate& update);

// A copy of the identity in which the user's pins of the listed identity reset fields are
// dropped: a provider id set explicitly (provenance "explicit", override "value" or "clear")
// becomes 0 with provenance "unknown" and override "unset"; "release_name.category" does the
// same to the category. Other fields are ignored.
ExternalIdentity WithoutResetPins(const ExternalIdentity& identity, const std::vector<CorrectionField>& fields);

// Reconciles the release-name category and the canonical category in place: both are
// normalised; two different values conflict; otherwise both become the release-name
// category when present, else the canonical one; with neither nothing changes. Nothing is
// changed on failure.
Result<void> normalizeFactInstructionCategories(ReleaseNameOverrides& release_name,
                                                std::optional<CanonicalCategory>& category);

// The same on fact instructions (`ReleaseName.Category` and `Category`); absent instructions
// fail. `Instructions` is any record with those two members, so this family does not depend
// on the workflow snapshots that define the fact instructions.
template <class Instructions>
Result<void> NormalizeReleaseFactInstructionsCategory(Instructions* instructions) {
  if (instructions == nullptr) return Error::New("release fact instructions are required");
  return normalizeFactInstructionCategories(instructions->ReleaseName, instructions->Category);
}

// The six identity reset fields in ascending order.
const std::vector<CorrectionField>& sortedIdentityResetFields();

// Internal steps of ApplyReleaseCorrectionUpdate, exposed for the corrections family.
Result<void> normalizeIdentityResetFields(StoredReleaseCorrectionsV1& stored);
void applyReleaseCorrectionValues(StoredReleaseCorrectionsV1& stored, const ReleaseCorrectionValues& values);
void applyExternalIDOverrides(ExternalIDOverrides& target, const ExternalIDOverrides& source);
void applyReleaseNameOverrides(ReleaseNameOverrides& target, const ReleaseNameOverrides& source);
void applyMetadataOverrides(MetadataOverrides& target, const MetadataOverrides& source);
void resetStoredCorrectionField(StoredReleaseCorrectionsV1& stored, const CorrectionField& field,
                                const std::string& track_id);
// True when no optional of the three groups is present and both per-track lists are absent.
bool releaseCorrectionValuesZero(const ReleaseCorrectionValues& values);

}  // namespace strev::api
