// The structured release-name policy: instead of a resolver that returns a name, the tracker
// supplies callbacks that edit the generated name document through a NameEditor, the list of
// components its mandatory rules control, and a few switches (trackers/release_name_policy.h
// holds the record). Its resolution turns an upload subject into the tracker's upload name,
// duplicate-search name and policy decisions.
//
// Normally the release still carries the name generated from its document, and the tracker's
// defaults and mandatory rules edit a copy of it. An opaque name (a requested name, an exact
// name the tracker asked for, any name the document does not render) cannot be edited: a
// tracker without mandatory rules takes it as it is; one with mandatory rules rebuilds the
// name from the document when its policy says "rebuild", and refuses otherwise.
//
// The resolution is a pure function of its inputs and the callbacks; the subject is never
// changed and the caller receives either the whole result or an error.
#pragma once

#include <string_view>

#include "api/named_types.h"
#include "api/release_name.h"
#include "api/upload_subject.h"
#include "base/result.h"
#include "trackers/release_name_policy.h"

namespace strev::trackers {

// The decision code every successful structured resolution records first, with the
// fingerprint of the policy's structure as its decision.
inline constexpr std::string_view kReleaseNameStructureCode = "release_name_structure";

// A structured binding: the id trimmed, elements "release-name-elements/v1" with a blank
// mode, a copy of the policy, no resolver, confirmation or providers. Not validated here:
// the registry validates every binding at registration.
ReleaseNamePolicyBinding StructuredReleaseNamePolicy(std::string_view id, StructuredNamePolicy policy);

// The first of: "unsupported opaque-name mode %q", "unsupported name separator %q",
// "mandatory callback and authority must be declared together", "invalid or duplicate naming
// authority {<role> <aspect>}".
Result<void> validateStructuredNamePolicy(const StructuredNamePolicy& policy);

// The names of a structured binding for the input (see the file comment). Errors: "structured
// name policy fingerprint: …", "generated name: …", "tracker name: …" for an edited document
// that does not validate, NameRuleError for an opaque name the mandatory rules cannot accept,
// and the errors of the title-provider steps, the editor and the callbacks unchanged.
Result<ResolvedReleaseNames> resolveStructuredNames(const ReleaseNameInput& input,
                                                    const ReleaseNamePolicyBinding& binding);

// Writes the provider's film year into every present, non-manual year component, when the
// year fact is not manual, the metadata is current, the release is a film, and the "imdb" or
// "tmdb" record (of the identity's work, or unmatched because an id is unknown) has a year.
void applyStructuredMovieYear(api::ReleaseNameDocument& document, const api::IdentityProvider& provider,
                              const api::UploadSubject& subject);

}  // namespace strev::trackers
