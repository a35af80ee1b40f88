// Language policy evaluation: a tracker's rules on audio languages, dubs, English subtitles,
// track roles and compatibility audio, stated as one declarative record and graded against a
// release's language facts. The evaluation never rejects by itself: each finding carries the
// policy's outcome for the breach, or "Unresolved" (or an advisory "Guidance") where the
// evidence cannot decide; the disposition follows from the outcome.
#pragma once

#include <string>
#include <vector>

#include "api/language_facts.h"
#include "api/validation_subject.h"
#include "trackers/language_findings.h"
#include "trackers/rule_failure.h"

namespace strev::trackers {

// All fields optional; the zero value applies no rule.
struct LanguagePolicy {
  LanguageOutcome OriginalAudio;    // missing original-language programme audio
  LanguageOutcome ExtraDubs;        // each non-original, non-English dub language
  // When English subtitles are required: "foreign", "foreign_without_dub", "without_english"
  // or "spoken"; empty: never.
  std::string EnglishSubtitles;
  LanguageOutcome MissingSubtitles;  // required English subtitles missing
  LanguageOutcome OriginalFirst;     // original programme audio not first in stream order
  LanguageOutcome OriginalDefault;   // no original programme track flagged default
  LanguageOutcome SubtitleDefault;   // foreign content whose English subtitles are not default
  std::vector<std::string> DisallowedRoles;
  bool CompatibilityRequired = false;         // every TrueHD mix needs its own Dolby track
  std::vector<std::string> CompatibilityCodecs;  // any case; empty: any
  bool EmbeddedCompatibilityAllowed = false;  // an embedded core satisfies the requirement
  bool CompatibilityOnlyTrueHD = false;       // compatibility tracks only beside a TrueHD mix
  friend bool operator==(const LanguagePolicy&, const LanguagePolicy&) = default;
};

// The findings, in the fixed order of the evaluation; none for a full-disc upload.
std::vector<api::RuleFailure> EvaluateLanguagePolicy(const api::TrackerValidationSubject& subject,
                                                     const LanguagePolicy& policy);

// The built-in English policy of trackers whose own language rules are not known.
LanguagePolicy EnglishLanguagePolicy();

// Known original languages, one of them identified and neither English nor "ZXX", and none
// of them "ZXX".
bool ForeignLanguageContent(const api::LanguageFacts& facts);

// The policy as a language assessment over its own copy of the policy.
LanguageAssessmentFunc WithLanguagePolicy(LanguagePolicy policy);
// A binding whose check returns the base check's findings followed by the assessment's; the
// ID gains "/languages-v6". A failing base check fails as "evaluate base tracker rules: ...".
ValidationPolicyBinding WithLanguageAssessment(const ValidationPolicyBinding& binding, LanguageAssessmentFunc assessment);
// WithLanguageAssessment with the English policy, each reason noting that it is a default;
// the ID also gains "/english-fallback-v1".
ValidationPolicyBinding WithEnglishLanguageFallback(const ValidationPolicyBinding& binding);

// "complete" when stream order shows original audio is not first, "partial" when it cannot
// tell, "" when original audio comes first (or nothing else is there).
std::string originalAudioOrderStatus(const api::LanguageFacts& facts);
// The base languages of subtitle language values ("English (Forced)" gives "English").
std::vector<std::string> subtitleLanguages(const std::vector<std::string>& values);

}  // namespace strev::trackers
