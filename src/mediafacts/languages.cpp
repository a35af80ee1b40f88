#include "mediafacts/languages.h"

#include "api/audio_analysis.h"
#include "api/readiness.h"
#include "base/strings.h"
#include "languageutil/languageutil.h"
#include "mediafacts/internal/language_lists.h"

namespace strev::mediafacts {

namespace internal {

std::vector<std::string> NL(const std::vector<std::string>& values) { return languageutil::NormalizeLanguageList(values); }
std::vector<std::string> NL(const std::optional<std::vector<std::string>>& values) {
  return values ? NL(*values) : std::vector<std::string>{};
}

bool knownLanguages(const std::vector<std::string>& values) {
  return !values.empty() && std::all_of(values.begin(), values.end(), [](const std::string& v) {
    return languageutil::IsIdentifiedLanguage(v);
  });
}
bool knownLanguages(const std::optional<std::vector<std::string>>& values) { return values && knownLanguages(*values); }

}  // namespace internal

namespace {

using api::IsManual;
using internal::knownLanguages;
using internal::NL;

const std::vector<std::string> kNoLanguages;

const std::vector<std::string>& Languages(const api::MediaTrackFacts& track) {
  return track.Languages ? *track.Languages : kNoLanguages;
}

bool Contains(const std::vector<std::string>& values, std::string_view value) {
  return languageutil::ContainsLanguage(values, value);
}

// The same languages in any order and number of repeats; two empty lists are the same.
bool sameLanguages(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  return std::all_of(a.begin(), a.end(), [&](const std::string& v) { return Contains(b, v); }) &&
         std::all_of(b.begin(), b.end(), [&](const std::string& v) { return Contains(a, v); });
}

// The languages with their "Full"/"Forced" suffixes dropped, each once.
std::vector<std::string> subtitleBaseLanguages(const std::optional<std::vector<std::string>>& values) {
  std::vector<std::string> bases;
  for (const std::string& value : NL(values)) bases.push_back(languageutil::SubtitleLanguageParts(value).base);
  return NL(bases);
}

std::vector<std::string> fullSubtitleLanguages(const api::MediaFacts& facts) {
  std::vector<std::string> full;
  std::vector<std::string> forced;
  for (const std::string& value : NL(facts.SubtitleLanguages)) {
    const auto parts = languageutil::SubtitleLanguageParts(value);
    if (EqualFold(parts.suffix, "Full")) full.push_back(parts.base);
    if (EqualFold(parts.suffix, "Forced")) forced.push_back(parts.base);
  }
  const std::vector<std::string> bases = subtitleBaseLanguages(facts.SubtitleLanguages);
  const bool manual = IsManual(facts.SubtitleLanguagesProvenance);
  for (const api::MediaTrackFacts& track : facts.Tracks) {
    if (track.Kind != api::MediaTrackKindSubtitle || track.Forced) continue;
    for (const std::string& language : Languages(track)) {
      const auto parts = languageutil::SubtitleLanguageParts(language);
      if (EqualFold(parts.suffix, "Forced")) continue;
      // The user declared this language forced-only: a full-looking track does not overrule that.
      if (manual && Contains(forced, parts.base)) continue;
      if (Contains(bases, parts.base)) full.push_back(parts.base);
    }
  }
  for (const api::SubtitleLanguageCoverage& coverage : facts.HardcodedSubtitleCoverage) {
    if (coverage.Coverage == api::SubtitleCoverageFull) full.push_back(coverage.Language);
  }
  return NL(full);
}

bool IsInspectedProgrammeTrack(const api::MediaTrackFacts& track) {
  return track.IsProgrammeAudio() && !track.ID.empty() && !track.ManifestFingerprint.empty();
}

}  // namespace

api::LanguageFacts ResolveLanguages(const api::MediaFacts& facts) {
  std::vector<std::string> orig = NL(std::vector<std::string>{facts.OriginalLanguage});
  bool definitive = IsManual(facts.OriginalLanguageProvenance);
  if (!definitive && !facts.TitleLanguages.empty()) {
    std::vector<std::string> title = NL(facts.TitleLanguages);
    if (knownLanguages(title) && languageutil::LanguageIdentityCount(title) == 1) {
      orig = std::move(title);
      definitive = true;
    } else if (orig.size() == 1 && languageutil::IsIdentifiedLanguage(orig[0]) && Contains(title, orig[0])) {
      definitive = true;
    } else {
      orig = std::move(title);
    }
  }

  api::LanguageFacts out;
  out.AudioAbsent = facts.AudioAbsent && facts.TrackCoverageComplete;
  std::vector<std::string> subtitles = subtitleBaseLanguages(facts.SubtitleLanguages);
  if (facts.HardcodedSubtitleLanguages) {
    subtitles.insert(subtitles.end(), facts.HardcodedSubtitleLanguages->begin(), facts.HardcodedSubtitleLanguages->end());
  }
  out.SubtitleLanguages = std::move(subtitles);
  out.FullSubtitleLanguages = fullSubtitleLanguages(facts);
  out.OriginalLanguages = orig;
  out.Tracks = facts.Tracks;
  out.PrimaryAudioTrackID = facts.PrimaryAudioTrackID;
  out.TrackCoverageComplete = facts.TrackCoverageComplete;
  out.ProgrammeStatus = api::MetadataEvidenceComplete;
  out.SubtitleStatus = api::MetadataEvidenceComplete;

  std::vector<std::string> programme;
  size_t audio_tracks = 0;
  for (const api::MediaTrackFacts& track : facts.Tracks) {
    if (track.Kind == api::MediaTrackKindSubtitle && !knownLanguages(track.Languages)) {
      out.SubtitleStatus = api::MetadataEvidencePartial;
    }
    if (track.Kind != api::MediaTrackKindAudio) continue;
    ++audio_tracks;
    if (track.IsProgrammeAudio()) programme.insert(programme.end(), Languages(track).begin(), Languages(track).end());
  }
  out.ProgrammeLanguages = NL(programme);
  if (audio_tracks == 0) out.ProgrammeLanguages = NL(facts.AudioLanguages);

  if (IsManual(facts.AudioLanguagesProvenance)) {
    std::vector<std::string> manual = NL(facts.AudioLanguages);
    if (audio_tracks > 0 && !manual.empty() && !sameLanguages(manual, *out.ProgrammeLanguages)) {
      out.ProgrammeStatus = api::MetadataEvidenceContradictory;
    }
    out.ProgrammeLanguages = std::move(manual);
  }
  out.ProgrammeStatus = InspectedProgrammeStatus(out);
  if (!facts.TrackCoverageComplete) {
    if (out.ProgrammeStatus != api::MetadataEvidenceContradictory) out.ProgrammeStatus = api::MetadataEvidencePartial;
    out.SubtitleStatus = api::MetadataEvidencePartial;
  }
  if (IsManual(facts.SubtitleLanguagesProvenance)) out.SubtitleStatus = api::MetadataEvidenceComplete;
  if (out.AudioAbsent && out.ProgrammeLanguages->empty()) out.ProgrammeStatus = api::MetadataEvidenceComplete;

  out.OriginalLanguagesKnown = knownLanguages(orig);
  out.OriginalLanguageDefinitive =
      definitive && out.OriginalLanguagesKnown && languageutil::LanguageIdentityCount(orig) == 1;
  out.AudioStatus = out.ProgrammeStatus;
  if (!out.OriginalLanguagesKnown && out.AudioStatus != api::MetadataEvidenceContradictory) {
    out.AudioStatus = api::MetadataEvidencePartial;
  }
  return out;
}

api::MetadataEvidenceStatus InspectedProgrammeStatus(const api::LanguageFacts& facts) {
  if (facts.ProgrammeStatus == api::MetadataEvidenceContradictory) return api::MetadataEvidenceContradictory;
  if (!knownLanguages(facts.ProgrammeLanguages)) return api::MetadataEvidencePartial;
  std::vector<std::string> collected;
  if (facts.Tracks) {
    for (const api::MediaTrackFacts& track : *facts.Tracks) {
      if (track.Kind != api::MediaTrackKindAudio) continue;
      if (track.Role.empty()) return api::MetadataEvidencePartial;
      if (!track.IsProgrammeAudio()) continue;
      if (!knownLanguages(track.Languages)) return api::MetadataEvidencePartial;
      collected.insert(collected.end(), Languages(track).begin(), Languages(track).end());
    }
  }
  return sameLanguages(NL(collected), *facts.ProgrammeLanguages) ? api::MetadataEvidenceComplete
                                                                 : api::MetadataEvidencePartial;
}

api::AudioTrackRole AudioRole(std::string_view title) {
  struct Row {
    std::vector<std::string_view> words;
    const api::AudioTrackRole& role;
  };
  static const Row kRows[] = {
      {{"audio description", "descriptive audio"}, api::AudioTrackRoleAudioDescription},
      {{"voice-over", "voice over"}, api::AudioTrackRoleVoiceOver},
      {{"commentary"}, api::AudioTrackRoleCommentary},
      {{"compatibility", "embedded core"}, api::AudioTrackRoleCompatibility},
      {{"isolated score", "isolated music"}, api::AudioTrackRoleIsolatedScore},
      {{"historical audio"}, api::AudioTrackRoleHistorical},
      {{"interview"}, api::AudioTrackRoleInterview},
      {{"novelty"}, api::AudioTrackRoleNovelty},
      {{"original mix", "theatrical mix", "alternate mix", "remix", "upmix"}, api::AudioTrackRoleAlternateMix},
      {{"main", "dub", "original audio"}, api::AudioTrackRoleProgramme},
  };
  const std::string text = ToLower(TrimSpace(title));
  for (const Row& row : kRows) {
    for (std::string_view word : row.words) {
      if (text.find(word) != std::string::npos) return row.role;
    }
  }
  return {};
}

std::vector<api::MediaTrackFacts> UnresolvedProgrammeLanguages(const api::LanguageFacts& facts) {
  std::vector<api::MediaTrackFacts> out;
  if (!facts.Tracks) return out;
  for (const api::MediaTrackFacts& track : *facts.Tracks) {
    if (IsInspectedProgrammeTrack(track) && !knownLanguages(track.Languages)) out.push_back(track);
  }
  return out;
}

std::vector<api::MediaTrackFacts> UnresolvedProgrammeAudioOrigins(const api::LanguageFacts& facts) {
  std::vector<api::MediaTrackFacts> out;
  if (!facts.Tracks) return out;
  for (const api::MediaTrackFacts& track : *facts.Tracks) {
    if (IsInspectedProgrammeTrack(track) && facts.ProgrammeAudioOrigin(track).empty()) out.push_back(track);
  }
  return out;
}

}  // namespace strev::mediafacts
