// Title providers and preferred metadata.
//
// A release-name policy may name an identity provider ("tmdb" or "imdb") whose title replaces
// the generated title in the name; the steps here put that title into the name document's
// title component, drop a year suffix from television titles, and hide an alternate title
// that only repeats the title. The Preferred… family gives the value a tracker should submit
// for a fact, honouring the user's manual decisions first.
//
// The user always wins: a fact whose provenance is "manual" or "manual_empty", and a title
// component the user set by hand, are never replaced. Everything here works on values and
// on the caller's own editor.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "api/named_types.h"
#include "api/provider_metadata.h"
#include "api/upload_subject.h"
#include "base/result.h"
#include "trackers/name_editor.h"
#include "trackers/release_name_policy.h"

namespace strev::trackers {

// The provider metadata may be trusted for naming: the three source paths are set, the
// identity has a generation, and the metadata is current for the source and that identity.
bool currentNameProviderMetadata(const api::UploadSubject& subject);

// Puts the provider's current, matching title into the "title" component. Nothing for no
// provider or a manual component; a manual title fact is set as stored. Without a current
// matching title or a present title component: the NameRuleError "current matching <provider>
// title and generated title component are required; refresh metadata and reprepare the
// release".
Result<void> applyTitleProvider(NameEditor& editor, const api::IdentityProvider& provider,
                                const api::UploadSubject& subject);

// After a provider title was applied: a TV title loses a trailing "(<year>)" of the name's
// year, and an alternate title (an "AKA" word dropped) that equals the title ignoring case is
// hidden. Does nothing without a provider, a present non-manual title or with a manual title.
Result<void> normalizeProviderName(NameEditor& editor, const api::IdentityProvider& provider,
                                   const api::UploadSubject& subject);

// The title-provider pass of a policy without a structured part: when the binding names a
// provider, no name was requested and the release still carries its generated name, the
// generated document is edited and every name of the subject is rendered again from it.
// Otherwise the subject comes back unchanged. "generated name: <cause>" for an invalid
// document; the steps' errors unchanged.
Result<api::UploadSubject> applyLegacyTitleProvider(const std::optional<std::string>& requested,
                                                    const api::UploadSubject& subject,
                                                    const ReleaseNamePolicyBinding& binding);

// TheTVDB's disambiguation of the series name, when a naming callback may use it: a present,
// non-manual title component, a non-manual title fact, current metadata of the identity's
// TVDB series, and a disambiguation with a canonical name, a source and the status
// "complete" or "partial".
std::optional<api::TVDBNameDisambiguation> CurrentTVDBNameDisambiguation(const NameEditor& editor,
                                                                         const api::UploadSubject& subject);

// The value to submit: the effective value as stored when its provenance is manual, else the
// first non-empty of the fallbacks (trimmed), the last one even when empty. The argument is
// the value the tracker read from its own preferred source (empty or 0 when none).
std::string PreferredTitle(std::string_view provider_value, const api::UploadSubject& subject);
std::string PreferredAlternateTitle(std::string_view provider_value, const api::UploadSubject& subject);
std::string PreferredOriginalTitle(std::string_view provider_value, const api::UploadSubject& subject);
int64_t PreferredYear(int64_t provider_year, const api::UploadSubject& subject);
std::string PreferredGenreText(std::string_view provider_value, const api::UploadSubject& subject);
std::string PreferredOriginalLanguage(std::string_view provider_value, const api::UploadSubject& subject);
std::string PreferredDistributor(std::string_view provider_value, const api::UploadSubject& subject);

}  // namespace strev::trackers
