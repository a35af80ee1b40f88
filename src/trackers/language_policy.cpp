#include "trackers/language_policy.h"

#include <algorithm>
#include <map>
#include <optional>

#include "base/strings.h"
#include "trackers/internal/language_lists.h"
#include "languageutil/languageutil.h"
#include "mediafacts/tracker_fields.h"
#include "trackers/compatibility_audio.h"
#include "trackers/programme_coverage.h"

namespace strev::trackers {
namespace {

using internal::listOf;
using internal::tracksOf;

using Strings = std::vector<std::string>;

bool isEnglish(std::string_view language) { return languageutil::SameLanguage(language, "English"); }
bool isZXX(std::string_view language) { return languageutil::SameLanguage(language, "ZXX"); }
bool anyEnglish(const Strings& languages) { return std::any_of(languages.begin(), languages.end(), isEnglish); }

constexpr std::string_view kDefaultNote =
    " Applied strev default (AITHER-like); verified tracker-specific language rules are unavailable. Review "
    "Inspected tracks for missing evidence, or prepare a compliant source again.";

// The finding of a rule that applies but whose evidence is incomplete: "Guidance" stays and
// marks its reason, any other outcome becomes "Unresolved"; always partial evidence.
api::RuleFailure reviewFinding(const LanguageOutcome& outcome, std::string_view kind, std::string_view reason,
                               const api::TrackerValidationSubject& subject) {
  api::RuleFailure f = outcome == kLanguageGuidance
                           ? LanguageRuleFailure(kind, "Unresolved: " + std::string(reason), kLanguageGuidance, subject)
                           : LanguageRuleFailure(kind, reason, kLanguageUnresolved, subject);
  f.EvidenceStatus = api::MetadataEvidencePartial;
  return f;
}

struct Evaluation {
  const api::TrackerValidationSubject& subject;
  const LanguagePolicy& policy;
  const api::LanguageFacts& facts;
  std::string programmeStatus;
  std::string audioStatus;
  bool originalKnown = false;
  bool englishProgramme = false;
  bool englishSubtitles = false;
  bool foreign = false;
  bool hasOriginalAudio = false;
  bool anyDubbed = false;
  std::string orderStatus;
  bool originalFirstEstablished = false;
  std::vector<api::RuleFailure> out;

  Evaluation(const api::TrackerValidationSubject& s, const LanguagePolicy& p)
      : subject(s), policy(p), facts(s.LanguageFacts) {
    programmeStatus = ProgrammeLanguageStatus(s);
    audioStatus = ProgrammeAudioStatus(s);
    const Strings& originals = listOf(facts.OriginalLanguages);
    originalKnown = facts.OriginalLanguagesKnown && !originals.empty() &&
                    std::all_of(originals.begin(), originals.end(),
                                [](const std::string& l) { return languageutil::IsIdentifiedLanguage(l); });
    englishProgramme = programmeStatus != "contradictory" && anyEnglish(listOf(facts.ProgrammeLanguages));
    englishSubtitles = anyEnglish(listOf(facts.SubtitleLanguages));
    foreign = ForeignLanguageContent(facts);
    hasOriginalAudio = facts.HasOriginalAudio();
    for (const auto& t : tracksOf(facts)) {
      if (origin(t) == api::TrackAudioOriginDubbed) anyDubbed = true;
    }
    orderStatus = originalAudioOrderStatus(facts);
    originalFirstEstablished = orderStatus.empty() && hasOriginalAudio;
  }

  api::TrackAudioOrigin origin(const api::MediaTrackFacts& t) const { return facts.ProgrammeAudioOrigin(t); }
  bool mode(std::string_view m) const { return policy.EnglishSubtitles == m; }

  void add(api::RuleFailure f) { out.push_back(std::move(f)); }
  void addAll(std::vector<api::RuleFailure> fs) {
    for (auto& f : fs) out.push_back(std::move(f));
  }

  bool subtitlesRequired() const {
    if (mode("foreign")) return foreign;
    if (mode("foreign_without_dub")) return foreign && !facts.HasEnglishDub();
    if (mode("without_english")) return !englishProgramme;
    if (mode("spoken")) {
      const Strings& originals = listOf(facts.OriginalLanguages);
      return originalKnown && std::none_of(originals.begin(), originals.end(), isZXX);
    }
    return false;
  }

  // The outcome of an unresolved programme track (or of an empty track): "" when it leaves no
  // rule open, "Guidance" when only advice is open, else "Unresolved".
  LanguageOutcome trackOutcome(const api::MediaTrackFacts& t) const {
    Strings open;
    if (!hasOriginalAudio) open.push_back(policy.OriginalAudio);
    if (!originalFirstEstablished) open.push_back(policy.OriginalFirst);
    const auto& tracks = tracksOf(facts);
    const bool originalDefault = std::any_of(tracks.begin(), tracks.end(), [&](const api::MediaTrackFacts& o) {
      return origin(o) == api::TrackAudioOriginOriginal && o.DefaultKnown && o.Default;
    });
    if (!originalDefault && (!t.DefaultKnown || t.Default)) open.push_back(policy.OriginalDefault);
    const Strings& langs = listOf(t.Languages);
    const bool extra = langs.empty() || std::any_of(langs.begin(), langs.end(), [&](const std::string& l) {
                         return !isEnglish(l) && (t.AudioOrigin == "unresolved" ||
                                                  !languageutil::ContainsLanguage(listOf(facts.OriginalLanguages), l));
                       });
    if (extra) open.push_back(policy.ExtraDubs);
    const bool englishOrUnknown = langs.empty() || std::any_of(langs.begin(), langs.end(), [](const std::string& l) {
                                    return isEnglish(l) || !languageutil::IsIdentifiedLanguage(l);
                                  });
    if (foreign && mode("foreign_without_dub") && !englishSubtitles && !facts.HasEnglishDub() && englishOrUnknown) {
      open.push_back(policy.MissingSubtitles);
    }
    bool any = false, unresolved = false;
    for (const auto& o : open) {
      if (o.empty()) continue;
      any = true;
      if (o != kLanguageGuidance) unresolved = true;
    }
    if (!any) return "";
    return LanguageOutcome(unresolved ? kLanguageUnresolved : kLanguageGuidance);
  }

  void run() {
    const bool needsProgrammeAudio =
        originalKnown && (!policy.OriginalAudio.empty() || !policy.ExtraDubs.empty() || !policy.OriginalFirst.empty() ||
                          !policy.OriginalDefault.empty() ||
                          (mode("foreign_without_dub") && !englishSubtitles && !englishProgramme));
    const bool needsProgrammeLanguage = mode("without_english") && !englishSubtitles && !englishProgramme;

    // Evidence.
    if ((needsProgrammeAudio && audioStatus != "complete") ||
        (needsProgrammeLanguage && programmeStatus != "complete")) {
      constexpr std::string_view reason = "programme language, track role or inspected coverage needs review";
      add(needsProgrammeLanguage ? LanguageRuleFailure("evidence", reason, kLanguageUnresolved, subject)
                                 : ProgrammeAudioEvidenceFailure(reason, subject));
    }

    // A dub without an original soundtrack, and contradictory dubbing.
    if (!originalKnown) {
      if (anyDubbed && !policy.OriginalAudio.empty() && !hasOriginalAudio) {
        const LanguageOutcome fixed(policy.OriginalAudio == kLanguageGuidance ? kLanguageGuidance : kLanguageUnresolved);
        auto origins = programmeAudioOriginFailures([&](const api::MediaTrackFacts&) { return fixed; }, subject);
        for (auto& f : origins) {
          f.Rule = "language_dub_original_origin";
          f.Reason += " A confirmed dub requires an original soundtrack for this tracker.";
        }
        if (origins.empty() && programmeStatus != "complete") {
          add(reviewFinding(policy.OriginalAudio, "dub_original_evidence",
                            "a confirmed dub requires original-soundtrack evidence and inspected coverage; correct or "
                            "reset cleared programme audio evidence or prepare the source again",
                            subject));
        }
        addAll(std::move(origins));
      }
      if (anyDubbed && programmeStatus == "contradictory" && !policy.ExtraDubs.empty()) {
        add(reviewFinding(policy.ExtraDubs, "dub_evidence",
                          "confirmed dubbing has contradictory programme-language evidence; correct or reset the "
                          "aggregate audio-language correction",
                          subject));
      }
    }

    // Unresolved origins.
    if (originalKnown) {
      addAll(programmeAudioOriginFailures([&](const api::MediaTrackFacts& t) { return trackOutcome(t); }, subject));
    }

    // Dubbed tracks.
    if (programmeStatus != "contradictory") {
      for (const auto& t : tracksOf(facts)) {
        if (origin(t) != api::TrackAudioOriginDubbed) continue;
        const Strings& langs = listOf(t.Languages);
        if (!policy.ExtraDubs.empty() &&
            (langs.empty() || std::any_of(langs.begin(), langs.end(), [](const std::string& l) {
               return !languageutil::IsIdentifiedLanguage(l);
             }))) {
          api::RuleFailure f = reviewFinding(policy.ExtraDubs, "dub_evidence",
                                             "identify the confirmed dub's language to assess permitted additional audio",
                                             subject);
          if (!t.ID.empty() && !t.ManifestFingerprint.empty()) f.LanguageCorrectionTrackIDs = {t.ID};
          add(std::move(f));
        }
        for (const auto& l : langs) {
          if (!languageutil::IsIdentifiedLanguage(l) || isEnglish(l) || policy.ExtraDubs.empty()) continue;
          api::RuleFailure f =
              LanguageRuleFailure("extra_dub", "non-original, non-English programme dub: " + l, policy.ExtraDubs, subject);
          if (policy.ExtraDubs == kLanguageProhibited || policy.ExtraDubs == kLanguageStaffApproval) {
            f.Reason += programmeDubRemediation(l, subject.PersonalRelease, facts);
          }
          add(std::move(f));
        }
      }
    }

    // Missing original.
    if (audioStatus == "complete" && !facts.HasUnresolvedProgrammeAudioOrigin() && !hasOriginalAudio &&
        (originalKnown || anyDubbed) && !policy.OriginalAudio.empty()) {
      add(LanguageRuleFailure("original", "missing mandatory original-language programme audio", policy.OriginalAudio,
                              subject));
    }

    englishSubtitleRule();
    compatibilityRules();
    orderAndDefaultRules();
  }

  void englishSubtitleRule() {
    if (!subtitlesRequired() || englishSubtitles || policy.MissingSubtitles.empty()) return;
    const auto& tracks = tracksOf(facts);
    const bool possibleEnglishDub =
        facts.HasUnresolvedProgrammeAudioOrigin() &&
        std::any_of(tracks.begin(), tracks.end(), [&](const api::MediaTrackFacts& t) {
          if (!t.IsProgrammeAudio() || !origin(t).empty()) return false;
          const Strings& langs = listOf(t.Languages);
          return langs.empty() || std::any_of(langs.begin(), langs.end(), [](const std::string& l) {
                   return isEnglish(l) || !languageutil::IsIdentifiedLanguage(l);
                 });
        });
    const bool review =
        facts.SubtitleStatus != api::MetadataEvidenceComplete ||
        (mode("foreign_without_dub") &&
         (possibleEnglishDub || (englishProgramme && tracks.empty()) || audioStatus != "complete")) ||
        (mode("without_english") && programmeStatus != "complete");
    constexpr std::string_view reason = "missing English subtitles";
    add(review ? reviewFinding(policy.MissingSubtitles, "subtitles", reason, subject)
               : LanguageRuleFailure("subtitles", reason, policy.MissingSubtitles, subject));
  }

  void compatibilityRules() {
    std::map<std::string, std::string> associated;  // compatibility track → mix
    const auto& tracks = tracksOf(facts);
    if (policy.CompatibilityRequired || policy.CompatibilityOnlyTrueHD || !policy.CompatibilityCodecs.empty()) {
      for (const auto& t : tracks) {
        const std::string mix = t.Role == "compatibility"
                                    ? AutomaticCompatibilityMix(CompatibilityAudioMixes(facts, t, true), t)
                                    : AutomaticDolbyCompatibilityMix(facts, t);
        if (!mix.empty()) associated[t.ID] = mix;
      }
    }
    auto mixIsCovered = [&](const std::string& id) {
      return std::any_of(associated.begin(), associated.end(), [&](const auto& a) { return a.second == id; });
    };
    for (const auto& t : tracks) {
      if (t.Kind != api::MediaTrackKindAudio) continue;
      const std::string role = t.Role.str();
      if (std::find(policy.DisallowedRoles.begin(), policy.DisallowedRoles.end(), role) != policy.DisallowedRoles.end()) {
        add(LanguageRuleFailure("track_role", "disallowed " + role + " track " + t.ID, kLanguageProhibited, subject));
      }
      if (ToLower(t.Codec).find("truehd") != std::string::npos && policy.CompatibilityRequired &&
          !(policy.EmbeddedCompatibilityAllowed && t.EmbeddedCompatibility)) {
        if (!CompatibilityAudioMixes(facts, t, true).empty()) {
          add(LanguageRuleFailure("compatibility_mix", "individual TrueHD mix-to-compatibility association is unresolved",
                                  kLanguageUnresolved, subject));
        }
        if (t.ID.empty() || !mixIsCovered(t.ID)) {
          add(LanguageRuleFailure("compatibility_missing",
                                  "per-mix TrueHD compatibility audio is not established for track " + t.ID,
                                  kLanguageUnresolved, subject));
        }
      }
      const bool isAssociated = !t.ID.empty() && associated.contains(t.ID);
      if (role == "compatibility" || isAssociated) {
        if (policy.CompatibilityOnlyTrueHD) {
          const bool hasMixes = !CompatibilityAudioMixes(facts, t, true).empty();
          if (hasMixes && !isAssociated) {
            add(LanguageRuleFailure("compatibility_mix", "compatibility track association with its TrueHD mix is unresolved",
                                    kLanguageUnresolved, subject));
          } else if (!hasMixes) {
            add(LanguageRuleFailure("compatibility_mix", "compatibility track has no matching-language TrueHD mix",
                                    kLanguageProhibited, subject));
          }
        }
        if (!policy.CompatibilityCodecs.empty() &&
            std::none_of(policy.CompatibilityCodecs.begin(), policy.CompatibilityCodecs.end(),
                         [&](const std::string& c) { return EqualFold(c, t.Codec); })) {
          add(LanguageRuleFailure("compatibility_format", "unsupported compatibility audio format", kLanguageProhibited,
                                  subject));
        }
      }
    }
  }

  void orderAndDefaultRules() {
    const auto& tracks = tracksOf(facts);
    if (!policy.OriginalFirst.empty() && (originalKnown || hasOriginalAudio) && audioStatus == "complete" &&
        (!facts.HasUnresolvedProgrammeAudioOrigin() || originalFirstEstablished || orderStatus == "complete")) {
      if (orderStatus == "partial") {
        add(reviewFinding(policy.OriginalFirst, "original_order",
                          "programme stream order must establish original audio first", subject));
      } else if (orderStatus == "complete") {
        add(LanguageRuleFailure("original_order", "original programme audio should come first", policy.OriginalFirst,
                                subject));
      }
    }
    if (!policy.OriginalDefault.empty() && (originalKnown || hasOriginalAudio)) {
      bool review = audioStatus != "complete";
      bool defaulted = false;
      for (const auto& t : tracks) {
        if (!t.IsProgrammeAudio()) continue;
        const auto o = origin(t);
        if (o.empty()) {
          if (!t.DefaultKnown || t.Default) review = true;
        } else if (o == api::TrackAudioOriginOriginal) {
          if (t.DefaultKnown && t.Default) defaulted = true;
          if (!t.DefaultKnown) review = true;
        }
      }
      if (!defaulted) {
        add(review ? reviewFinding(policy.OriginalDefault, "original_default",
                                   "an original programme track's default status needs review", subject)
                   : LanguageRuleFailure("original_default", "an original programme track should be default",
                                         policy.OriginalDefault, subject));
      }
    }
    if (foreign && englishSubtitles && !policy.SubtitleDefault.empty()) {
      bool review = facts.SubtitleStatus != api::MetadataEvidenceComplete;
      bool defaulted = false;
      for (const auto& t : tracks) {
        if (t.Kind != api::MediaTrackKindSubtitle || !anyEnglish(subtitleLanguages(listOf(t.Languages)))) continue;
        if (t.DefaultKnown && t.Default) defaulted = true;
        if (!t.DefaultKnown) review = true;
      }
      if (!defaulted) {
        add(review ? reviewFinding(policy.SubtitleDefault, "subtitle_default",
                                   "English subtitle default status needs review", subject)
                   : LanguageRuleFailure("subtitle_default",
                                         "an English subtitle track should be default for foreign content",
                                         policy.SubtitleDefault, subject));
      }
    }
  }
};

}  // namespace

bool ForeignLanguageContent(const api::LanguageFacts& facts) {
  if (!facts.OriginalLanguagesKnown) return false;
  const Strings& originals = listOf(facts.OriginalLanguages);
  if (std::any_of(originals.begin(), originals.end(), isZXX)) return false;
  return std::any_of(originals.begin(), originals.end(), [](const std::string& l) {
    return languageutil::IsIdentifiedLanguage(l) && !isEnglish(l);
  });
}

Strings subtitleLanguages(const Strings& values) {
  Strings out;
  for (const auto& v : values) out.push_back(languageutil::SubtitleLanguageParts(v).base);
  return out;
}

std::string originalAudioOrderStatus(const api::LanguageFacts& facts) {
  std::vector<const api::MediaTrackFacts*> programme;
  std::map<int64_t, int> counts;
  for (const auto& t : tracksOf(facts)) {
    if (!t.IsProgrammeAudio()) continue;
    programme.push_back(&t);
    if (t.StreamOrderKnown && t.StreamOrder >= 0) ++counts[t.StreamOrder];
  }
  auto usable = [&](const api::MediaTrackFacts& t) {
    return t.StreamOrderKnown && t.StreamOrder >= 0 && counts[t.StreamOrder] == 1;
  };
  struct Group {
    bool any = false;
    bool allUsable = true;
    std::optional<int64_t> lowest;
  } originals, others;
  auto note = [&](Group& g, const api::MediaTrackFacts& t) {
    g.any = true;
    if (!usable(t)) {
      g.allUsable = false;
      return;
    }
    if (!g.lowest || t.StreamOrder < *g.lowest) g.lowest = t.StreamOrder;
  };
  for (const auto* t : programme) {
    const auto o = facts.ProgrammeAudioOrigin(*t);
    if (o == api::TrackAudioOriginOriginal || o.empty()) note(originals, *t);
    if (o != api::TrackAudioOriginOriginal) note(others, *t);
  }
  if (!others.any) return "";
  if (!originals.any ||
      (originals.allUsable && originals.lowest && others.lowest && *others.lowest < *originals.lowest)) {
    return "complete";
  }
  if (!others.allUsable || !originals.lowest || !others.lowest || !(*originals.lowest < *others.lowest)) {
    return "partial";
  }
  return "";
}

std::vector<api::RuleFailure> EvaluateLanguagePolicy(const api::TrackerValidationSubject& subject,
                                                     const LanguagePolicy& policy) {
  if (mediafacts::IsFullDisc(subject.DiscType, subject.Type)) return {};
  Evaluation e(subject, policy);
  e.run();
  return std::move(e.out);
}

LanguagePolicy EnglishLanguagePolicy() {
  LanguagePolicy p;
  p.OriginalAudio = kLanguageStaffApproval;
  p.ExtraDubs = kLanguageStaffApproval;
  p.EnglishSubtitles = "foreign_without_dub";
  p.MissingSubtitles = kLanguageStaffApproval;
  return p;
}

LanguageAssessmentFunc WithLanguagePolicy(LanguagePolicy policy) {
  return [policy = std::move(policy)](const api::TrackerValidationSubject& subject) {
    return EvaluateLanguagePolicy(subject, policy);
  };
}

ValidationPolicyBinding WithLanguageAssessment(const ValidationPolicyBinding& binding,
                                               LanguageAssessmentFunc assessment) {
  ValidationPolicyBinding out;
  out.ID = binding.ID + "/languages-v6";
  out.LanguageAssessment = assessment;
  out.Check = [base = binding.Check, assessment](const Context& ctx, const api::TrackerValidationSubject& subject,
                                                 api::Logger& logger) -> Result<std::vector<api::RuleFailure>> {
    std::vector<api::RuleFailure> findings;
    if (base) {
      auto checked = base(ctx, subject, logger);
      if (!checked) return Wrap(checked.error(), "evaluate base tracker rules");
      findings = std::move(*checked);
    }
    if (assessment) {
      for (auto& f : assessment(subject)) findings.push_back(std::move(f));
    }
    return findings;
  };
  return out;
}

ValidationPolicyBinding WithEnglishLanguageFallback(const ValidationPolicyBinding& binding) {
  LanguageAssessmentFunc fallback = [](const api::TrackerValidationSubject& subject) {
    auto findings = EvaluateLanguagePolicy(subject, EnglishLanguagePolicy());
    for (auto& f : findings) f.Reason += kDefaultNote;
    return findings;
  };
  ValidationPolicyBinding out = WithLanguageAssessment(binding, std::move(fallback));
  out.ID += "/english-fallback-v1";
  return out;
}

}  // namespace strev::trackers
