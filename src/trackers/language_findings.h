// Language findings: every language rule failure of the system is built here, so that all of
// them share one rule-id scheme ("language_" + kind), one mapping from outcome to disposition,
// one reason text, and one way of pointing the user at the tracks to correct. Also the key
// under which a tracker asks a language question, and the standard findings for unresolved
// programme-audio origin, missing programme-audio evidence and dubs without a companion.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "api/language_facts.h"
#include "api/readiness.h"
#include "api/validation_subject.h"

namespace strev::trackers {

// How a tracker treats a breach of a language rule. Empty: the rule is not applied. Any other
// non-empty value is graded like "Prohibited".
using LanguageOutcome = std::string;
inline constexpr std::string_view kLanguageProhibited = "Prohibited";
inline constexpr std::string_view kLanguageStaffApproval = "Staff approval required";
inline constexpr std::string_view kLanguageTrumpable = "Trumpable release";
inline constexpr std::string_view kLanguageGuidance = "Guidance";
inline constexpr std::string_view kLanguageUnresolved = "Unresolved";

// The finding of kind `kind`: rule "language_<kind>", reason
// "<outcome> — <reason> (<tracker>). Original: <languages>; programme audio: <languages>.",
// disposition and evidence status from the outcome. A trumpable finding carries the SHA-256 of
// its question key as evidence fingerprint; a partial "evidence" finding names the tracks
// whose languages are unresolved. Always DebugBypass.
api::RuleFailure LanguageRuleFailure(std::string_view kind, std::string_view reason, std::string_view outcome,
                                     const api::TrackerValidationSubject& subject);

// kind + "_" + the SHA-256 (hex) of the facts a language answer depends on: tracker, source,
// generation, the whole language facts, personal release, anime, source, type and disc type.
// Any change of those facts gives another key.
std::string LanguageQuestionKey(std::string_view kind, const api::TrackerValidationSubject& subject);

// "origin" findings of programme audio tracks whose origin is unresolved, with the outcome the
// chooser gives each track (empty: no finding); without any programme audio track but with an
// unresolved origin, one finding for an empty track.
using LanguageOutcomeChooser = std::function<LanguageOutcome(const api::MediaTrackFacts& track)>;
std::vector<api::RuleFailure> programmeAudioOriginFailures(const LanguageOutcomeChooser& choose,
                                                           const api::TrackerValidationSubject& subject);
// programmeAudioOriginFailures with the outcome "Unresolved" for every track.
std::vector<api::RuleFailure> ProgrammeAudioOriginFailures(const api::TrackerValidationSubject& subject);

// The "evidence" finding for missing programme-audio evidence, naming the tracks to correct.
api::RuleFailure ProgrammeAudioEvidenceFailure(std::string_view reason, const api::TrackerValidationSubject& subject);
// The "dub_evidence" finding of a dub without an original or English companion.
api::RuleFailure DubLanguageEvidenceFailure(std::string_view reason, const api::TrackerValidationSubject& subject);

// A sentence (beginning with a space) to append to a prohibited-dub finding, or "".
std::string programmeDubRemediation(std::string_view language, bool personal_release, const api::LanguageFacts& facts);

// "unresolved" for an empty list, else the entries joined with ", ".
std::string languageDetail(const std::optional<std::vector<std::string>>& languages);

}  // namespace strev::trackers
