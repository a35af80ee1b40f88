// The corrections side of the prepared-release module: the rules by which stored corrections
// are normalised, bound to the identity evidence they were made against, marked stale when
// that evidence changes, and turned into the effective instructions of a preparation.
//
// The methods that read and write the store (ResolveInput, CorrectionsUnchanged,
// CorrectionsCurrent, finalizeCorrectionBindings) are members of Module (module.h).
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "api/apply_corrections.h"
#include "api/corrections.h"
#include "api/language_facts.h"
#include "api/preparation_input.h"
#include "api/prepared_release.h"
#include "base/result.h"

namespace strev::preparedrelease {

// True when a content correction made against `previous` no longer fits `current`: a
// recorded fingerprint that differs, two non-empty categories that differ, or a positive
// provider id that differs. Nothing else counts.
bool contentBindingChanged(const api::ContentBinding& previous, const api::ContentBinding& current);
// The corrections' release-name category and every set identity override (zero included)
// laid over `binding`.
void applyCorrectionIdentity(api::ContentBinding& binding, const api::StoredReleaseCorrectionsV1& corrections);
// Binds each content-bound ref that has a value to `binding` and takes it off the stale list.
void bindExplicitCorrections(api::StoredReleaseCorrectionsV1& corrections,
                             const std::vector<api::CorrectionFieldRef>& refs, const api::ContentBinding& binding);
// Marks every bound field whose binding changed as stale (fields explicit in this request
// aside), then sorts the stale list.
void markStaleContent(api::StoredReleaseCorrectionsV1& corrections, const std::vector<api::CorrectionFieldRef>& explicit_refs,
                      const api::ContentBinding& binding);
// Drops the provider-owned values (titles; with `year_provider_owned` the year fields too)
// with their bindings and stale marks.
void discardProviderOwnedCorrections(api::StoredReleaseCorrectionsV1& corrections, bool year_provider_owned);
// Checks and normalises accepted values: provider ids and year not negative, season and
// episode tokens, the manual date, language lists and genres.
Result<void> normalizeAcceptedCorrections(api::StoredReleaseCorrectionsV1& corrections);

// The binding a confirmation answered by `update` stands for, when it is current; nullopt
// when there is none. A confirming patch that does not match the current confirmation fails
// with "confirmation requires the current action and unchanged identity evidence".
Result<std::optional<api::ContentBinding>> correctionConfirmationBinding(std::string_view fingerprint,
                                                                         const api::ReleaseCorrectionUpdate& update,
                                                                         const api::ReleaseCorrectionsSnapshot& stored,
                                                                         const api::StoredReleaseCorrectionsV1& next);

// The track `track_id` of the current generation when it still has the correction's manifest
// fingerprint and the generation was prepared from `fingerprint`; otherwise a conflict for
// `field`: "track manifest changed; select a current inspected track".
Result<const api::MediaTrackFacts*> currentCorrectionTrack(std::string_view fingerprint, const api::CorrectionField& field,
                                                           std::string_view track_id, std::string_view manifest_fingerprint,
                                                           const std::optional<api::PreparedRelease>& current);
Result<void> validateTrackCorrections(std::string_view fingerprint, const api::StoredReleaseCorrectionsV1& corrections,
                                      const std::optional<api::PreparedRelease>& current);
// As validateTrackCorrections, and the track must be programme or alternate-mix audio.
Result<void> validateTrackAudioOriginCorrections(std::string_view fingerprint,
                                                 const api::StoredReleaseCorrectionsV1& corrections,
                                                 const std::optional<api::PreparedRelease>& current);

// The instructions with their identity, release-name and metadata values replaced by the
// corrections' values less the stale ones, and the canonical category taken from a
// release-name category correction.
Result<api::ReleaseFactInstructions> effectiveCorrectionInstructions(const api::ReleaseFactInstructions& instructions,
                                                                    const api::StoredReleaseCorrectionsV1& corrections);

}  // namespace strev::preparedrelease
