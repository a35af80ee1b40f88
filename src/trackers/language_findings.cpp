#include "trackers/language_findings.h"

#include <fmt/format.h>

#include "base/crypto.h"
#include "base/strings.h"
#include "trackers/internal/language_lists.h"
#include "json/codec.h"
#include "languageutil/languageutil.h"
#include "mediafacts/languages.h"
#include "trackers/programme_coverage.h"
#include "trackers/rule_failure.h"

namespace strev::trackers {
namespace {

using internal::listOf;
using internal::tracksOf;

std::vector<std::string> ids(const std::vector<api::MediaTrackFacts>& tracks) {
  std::vector<std::string> out;
  for (const auto& t : tracks) out.push_back(t.ID);
  return out;
}

bool carries(const api::MediaTrackFacts& track, std::string_view language) {
  return languageutil::ContainsLanguage(listOf(track.Languages), language);
}

}  // namespace

std::string languageDetail(const std::optional<std::vector<std::string>>& languages) {
  const auto& list = listOf(languages);
  if (list.empty()) return "unresolved";
  return Join(list, ", ");
}

api::RuleFailure LanguageRuleFailure(std::string_view kind, std::string_view reason, std::string_view outcome,
                                     const api::TrackerValidationSubject& subject) {
  api::RuleDisposition disposition = api::RuleDispositionStrict;
  api::MetadataEvidenceStatus status = api::MetadataEvidenceComplete;
  const bool trumpable = outcome == kLanguageTrumpable;
  if (outcome == kLanguageGuidance) {
    disposition = api::RuleDispositionAdvisory;
  } else if (outcome == kLanguageUnresolved) {
    status = api::MetadataEvidencePartial;
  } else if (trumpable) {
    disposition = api::RuleDispositionWaivable;
  }
  std::string because(reason);
  if (trumpable) because += ". A compliant replacement may supersede this upload";
  const api::LanguageFacts& facts = subject.LanguageFacts;
  const std::string text = fmt::format("{} — {} ({}). Original: {}; programme audio: {}.", outcome, because,
                                       subject.Tracker, languageDetail(facts.OriginalLanguages),
                                       languageDetail(facts.ProgrammeLanguages));
  api::RuleFailure failure = NewEvidenceRuleFailure("language_" + std::string(kind), text, disposition, status);
  if (trumpable) failure.EvidenceFingerprint = api::WorkflowFingerprint(Sha256Hex(LanguageQuestionKey(kind, subject)));
  if (kind == "evidence" && failure.EvidenceStatus == api::MetadataEvidencePartial) {
    for (auto& id : ids(mediafacts::UnresolvedProgrammeLanguages(facts))) failure.LanguageCorrectionTrackIDs.push_back(id);
  }
  failure.DebugBypass = true;
  return failure;
}

std::string LanguageQuestionKey(std::string_view kind, const api::TrackerValidationSubject& subject) {
  // The facts render as their canonical JSON: deterministic, and covering every field of the
  // record and of its tracks.
  auto facts = json::Marshal(subject.LanguageFacts);
  const std::string rendered = facts ? *facts : std::string("!") + facts.error().message();
  const std::string text = fmt::format("{}|{}|{}|{}|{}|{}|{}|{}|{}", Quote(subject.Tracker), Quote(subject.SourcePath),
                                       subject.Identity.Generation, rendered, subject.PersonalRelease, subject.Anime,
                                       Quote(subject.Source), Quote(subject.Type), Quote(subject.DiscType));
  return std::string(kind) + "_" + Sha256Hex(text);
}

std::vector<api::RuleFailure> programmeAudioOriginFailures(const LanguageOutcomeChooser& choose,
                                                           const api::TrackerValidationSubject& subject) {
  const api::LanguageFacts& facts = subject.LanguageFacts;
  std::vector<api::RuleFailure> out;
  bool anyProgramme = false;
  for (const auto& track : tracksOf(facts)) {
    if (!track.IsProgrammeAudio()) continue;
    anyProgramme = true;
    if (!facts.ProgrammeAudioOrigin(track).empty()) continue;
    const LanguageOutcome outcome = choose(track);
    if (outcome.empty()) continue;
    api::RuleFailure f = LanguageRuleFailure(
        "origin",
        fmt::format("programme track {} ({}) needs original-versus-dubbed source review", track.ID,
                    languageDetail(track.Languages)),
        outcome, subject);
    f.EvidenceStatus = api::MetadataEvidencePartial;
    if (!track.ID.empty() && !track.ManifestFingerprint.empty()) f.AudioOriginCorrectionTrackIDs = {track.ID};
    out.push_back(std::move(f));
  }
  if (!anyProgramme && facts.HasUnresolvedProgrammeAudioOrigin()) {
    const LanguageOutcome outcome = choose(api::MediaTrackFacts{});
    if (!outcome.empty()) {
      api::RuleFailure f = LanguageRuleFailure(
          "origin",
          "inspected programme track evidence is unavailable; prepare the source again before classifying its soundtrack",
          outcome, subject);
      f.EvidenceStatus = api::MetadataEvidencePartial;
      out.push_back(std::move(f));
    }
  }
  return out;
}

std::vector<api::RuleFailure> ProgrammeAudioOriginFailures(const api::TrackerValidationSubject& subject) {
  return programmeAudioOriginFailures([](const api::MediaTrackFacts&) { return LanguageOutcome(kLanguageUnresolved); },
                                      subject);
}

api::RuleFailure ProgrammeAudioEvidenceFailure(std::string_view reason, const api::TrackerValidationSubject& subject) {
  const api::LanguageFacts& facts = subject.LanguageFacts;
  api::RuleFailure f = LanguageRuleFailure("evidence", reason, kLanguageUnresolved, subject);
  f.LanguageCorrectionTrackIDs.clear();
  for (const auto& t : mediafacts::UnresolvedProgrammeLanguages(facts)) {
    if (!confirmedOriginalMultilingualTrack(t)) f.LanguageCorrectionTrackIDs.push_back(t.ID);
  }
  const auto& tracks = tracksOf(facts);
  if (std::any_of(tracks.begin(), tracks.end(), [](const auto& t) { return confirmedOriginalMultilingualTrack(t); })) {
    f.AudioOriginCorrectionTrackIDs = ids(mediafacts::UnresolvedProgrammeAudioOrigins(facts));
  }
  return f;
}

api::RuleFailure DubLanguageEvidenceFailure(std::string_view reason, const api::TrackerValidationSubject& subject) {
  const api::LanguageFacts& facts = subject.LanguageFacts;
  api::RuleFailure f = LanguageRuleFailure("dub_evidence", reason, kLanguageUnresolved, subject);
  f.LanguageCorrectionTrackIDs.clear();
  for (const auto& t : mediafacts::UnresolvedProgrammeLanguages(facts)) {
    if (facts.ProgrammeAudioOrigin(t) == api::TrackAudioOriginDubbed) f.LanguageCorrectionTrackIDs.push_back(t.ID);
  }
  if (f.LanguageCorrectionTrackIDs.empty() && !listOf(facts.ProgrammeLanguages).empty() &&
      facts.ProgrammeStatus != api::MetadataEvidenceContradictory) {
    f.AudioOriginCorrectionTrackIDs = ids(mediafacts::UnresolvedProgrammeAudioOrigins(facts));
    if (!f.AudioOriginCorrectionTrackIDs.empty()) {
      f.Reason = LanguageRuleFailure("dub_evidence",
                                     "a confirmed dub needs an original or English soundtrack companion; review a "
                                     "companion's soundtrack origin or identify English programme audio",
                                     kLanguageUnresolved, subject)
                     .Reason;
    }
  }
  return f;
}

std::string programmeDubRemediation(std::string_view language, bool personal_release, const api::LanguageFacts& facts) {
  if (facts.ProgrammeStatus != api::MetadataEvidenceComplete) return "";
  if (!personal_release) {
    return " Do not modify another group's release. Use a compliant source instead, then prepare that source again "
           "for fresh metadata and tracker checks.";
  }
  const auto& tracks = tracksOf(facts);
  bool seen = false;
  for (const auto& t : tracks) {
    if (!t.IsProgrammeAudio() || facts.ProgrammeAudioOrigin(t) != api::TrackAudioOriginDubbed || !carries(t, language)) {
      continue;
    }
    seen = true;
    const auto& langs = listOf(t.Languages);
    bool mixed = false;
    if (langs.size() >= 2) {
      for (const auto& l : langs) {
        if (languageutil::SameLanguage(l, "English") ||
            languageutil::ContainsLanguage(listOf(facts.OriginalLanguages), l)) {
          mixed = true;
        }
      }
    }
    const bool originalBeside = std::any_of(tracks.begin(), tracks.end(), [&](const api::MediaTrackFacts& o) {
      return o.IsProgrammeAudio() && facts.ProgrammeAudioOrigin(o) == api::TrackAudioOriginOriginal &&
             o.ResourceID == t.ResourceID;
    });
    if (mixed || !originalBeside) {
      return " Use a compliant source with the required programme audio; do not remove original or sole programme "
             "audio. Then prepare the new source again for fresh metadata and tracker checks.";
    }
  }
  if (seen) {
    return " For your personal release, create a separate remux without the prohibited extra programme track(s), "
           "retaining original and permitted secondary audio. Then prepare the new file again for fresh metadata and "
           "tracker checks.";
  }
  return "";
}

}  // namespace strev::trackers
