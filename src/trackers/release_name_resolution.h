// Release-name resolution: a tracker's naming binding and one preparation input give the
// tracker's upload name, duplicate-search name, additional names and naming decisions. Also
// the consistency check of a binding, run by the registry at registration and again before
// each use.
//
// Pure functions over copies; safe to run for several trackers at once.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "api/named_types.h"
#include "api/upload_subject.h"
#include "base/result.h"
#include "trackers/definition.h"
#include "trackers/release_name_policy.h"

namespace strev::trackers {

// The decision code a binding with a title provider records, with "<provider>/v1".
inline constexpr std::string_view kReleaseNameTitleProviderCode = "release_name_title_provider";

// The first of: "release-name policy id is empty", "release-name policy id %q is not
// versioned", "release-name policy %q must have exactly one resolver", "release-name policy
// %q: <structured policy error>", "release-name policy %q element policy: <cause>",
// "release-name policy %q has unsupported confirmation mode %q", "... unsupported movie-year
// provider %q" (for "tvdb", "tvmaze" and "mal"), "... unsupported title provider %q" (anything
// but "", "imdb" and "tmdb").
Result<void> validateReleaseNamePolicy(const ReleaseNamePolicyBinding& binding);

// The names for the input's subject, requested name, settings and additional names. Resolver
// policies first see the subject with the title provider, the presentation and the element
// policy applied; a resolver's error reads "resolve release names with <id>: <cause>" (a
// NameRuleError stays reachable). The names come back trimmed and checked, the duplicate name
// defaulting to the upload name, the additional names normalised and a "search" entry added
// for a distinct duplicate name. On any failure the names are empty.
Result<ResolvedReleaseNames> resolveReleaseNames(const PreparationInput& input, const ReleaseNamePolicyBinding& binding);

// As resolveReleaseNames; with a requested name the duplicate-search name and additional names
// come from a second, automatic resolution, whose failure fails the whole.
Result<ResolvedReleaseNames> resolveProjectedReleaseNames(const PreparationInput& input,
                                                          const ReleaseNamePolicyBinding& binding);

// The names with the film year corrected to the provider's: when the year fact is not manual,
// the release is a film with a year, the metadata is current and the "imdb" or "tmdb" record
// gives another year, the last year token of every name becomes the provider's year.
ResolvedReleaseNames applyProviderMovieYear(const api::IdentityProvider& provider, ResolvedReleaseNames names,
                                            const api::UploadSubject& subject);

// The name with the last occurrence of the old year that stands as a token (no letter or digit
// directly before or after it) replaced by the new year; unchanged without one.
std::string replaceLastYearToken(std::string_view name, int64_t old_year, int64_t new_year);

}  // namespace strev::trackers
