#include "trackers/programme_coverage.h"

#include <algorithm>

#include "languageutil/languageutil.h"
#include "mediafacts/languages.h"
#include "mediafacts/tracker_fields.h"
#include "trackers/rule_failure.h"

namespace strev::trackers {
namespace {

bool programmeRole(const api::MediaTrackFacts& t) {
  return t.Role.str() == "programme" || t.Role.str() == "alternate_mix";
}

// Whether the evidence of the one inspected file may stand for the whole release.
bool selectedResourceInspected(const api::TrackerValidationSubject& s) {
  if (mediafacts::IsFullDisc(s.DiscType, s.Type)) return false;
  if (s.FileList.size() <= 1 || s.VideoPath.empty()) return false;
  if (std::find(s.FileList.begin(), s.FileList.end(), s.VideoPath) == s.FileList.end()) return false;
  const auto& facts = s.LanguageFacts;
  if (facts.PrimaryAudioTrackID.empty() || !facts.Tracks) return false;
  const api::MediaTrackFacts* primary = nullptr;
  for (const auto& t : *facts.Tracks) {
    if (t.Kind.str() != "audio" || t.ID != facts.PrimaryAudioTrackID || !programmeRole(t)) continue;
    if (primary) return false;  // two candidates: nothing says which one was inspected
    primary = &t;
  }
  if (!primary || primary->ResourceID.empty() || primary->ManifestFingerprint.empty()) return false;
  for (const auto& t : *facts.Tracks) {
    if (t.Kind.str() != "audio") continue;
    if (t.ResourceID != primary->ResourceID || t.ManifestFingerprint != primary->ManifestFingerprint ||
        !t.DiscID.empty() || !t.PlaylistID.empty())
      return false;
  }
  return true;
}

std::vector<std::string> sortedKeys(const std::vector<std::string>& values) {
  auto keys = languageutil::LanguageMatchKeys(values);
  std::sort(keys.begin(), keys.end());
  return keys;
}

}  // namespace

std::string ProgrammeLanguageStatus(const api::TrackerValidationSubject& s) {
  const std::string raw = s.LanguageFacts.ProgrammeStatus.str();
  if (raw == "partial" && !s.LanguageFacts.TrackCoverageComplete && selectedResourceInspected(s))
    return mediafacts::InspectedProgrammeStatus(s.LanguageFacts).str();
  return raw;
}

bool confirmedOriginalMultilingualTrack(const api::MediaTrackFacts& track) {
  if (track.AudioOrigin.str() != "original" || !track.Languages) return false;
  const auto& langs = *track.Languages;
  const bool hasMul = std::any_of(langs.begin(), langs.end(),
                                  [](const std::string& l) { return languageutil::SameLanguage(l, "mul"); });
  return hasMul && std::all_of(langs.begin(), langs.end(), [](const std::string& l) {
           return languageutil::IsIdentifiedLanguage(l) || languageutil::SameLanguage(l, "mul");
         });
}

std::string ProgrammeAudioStatus(const api::TrackerValidationSubject& s) {
  const std::string status = ProgrammeLanguageStatus(s);
  const auto& facts = s.LanguageFacts;
  const bool hasProgramme = facts.ProgrammeLanguages && !facts.ProgrammeLanguages->empty();
  if (status != "partial" || !hasProgramme || !(facts.TrackCoverageComplete || selectedResourceInspected(s)))
    return status;
  std::vector<std::string> collected;
  bool confirmed = false;
  for (const auto& t : facts.Tracks.value_or(std::vector<api::MediaTrackFacts>{})) {
    if (t.Kind.str() != "audio") continue;
    if (t.Role.str().empty()) return status;
    if (!programmeRole(t)) continue;
    if (facts.ProgrammeAudioOrigin(t).str().empty() || !t.Languages || t.Languages->empty()) return status;
    const bool multilingual = confirmedOriginalMultilingualTrack(t);
    for (const auto& l : *t.Languages)
      if (!languageutil::IsIdentifiedLanguage(l) && !multilingual) return status;
    collected.insert(collected.end(), t.Languages->begin(), t.Languages->end());
    confirmed = confirmed || multilingual;
  }
  if (confirmed && sortedKeys(*facts.ProgrammeLanguages) == sortedKeys(collected)) return "complete";
  return status;
}

std::vector<api::RuleFailure> programmeCoverageGuidance(const api::TrackerValidationSubject& s) {
  if (s.LanguageFacts.TrackCoverageComplete) return {};
  if (ProgrammeAudioStatus(s) == s.LanguageFacts.ProgrammeStatus.str()) return {};
  auto failure = NewRuleFailure(
      "guidance_programme_pack_coverage",
      "Programme-language evidence comes from the DudivEdod-selected file; other pack files remain uninspected.",
      api::RuleDispositionAdvisory);
  failure.EvidenceStatus = api::MetadataEvidencePartial;
  return {failure};
}

std::size_t KnownProgrammeLanguageCount(const api::LanguageFacts& facts) {
  if (facts.ProgrammeStatus.str() == "contradictory") return 0;
  return languageutil::LanguageIdentityCount(facts.ProgrammeLanguages.value_or(std::vector<std::string>{}));
}

}  // namespace strev::trackers
