#include "mediafacts/files.h"

#include "api/readiness.h"
#include "base/crypto.h"
#include "base/strings.h"
#include "mediafacts/internal/language_lists.h"

namespace strev::mediafacts {
namespace {

using api::IsManual;
using internal::knownLanguages;
using internal::NL;

api::MetadataEvidenceStatus fileLanguageStatus(const std::vector<api::MediaTrackFacts>& tracks,
                                               const api::MediaTrackKind& kind, const std::vector<std::string>& languages,
                                               bool has_video, const api::FactProvenance& provenance,
                                               const api::MetadataEvidenceStatus& current) {
  if (!has_video || current == api::MetadataEvidenceUnavailable) return api::MetadataEvidenceUnavailable;
  if (provenance == api::FactProvenanceManualEmpty) return api::MetadataEvidencePartial;
  if (provenance == api::FactProvenanceManual) {
    return knownLanguages(languages) ? api::MetadataEvidenceComplete : api::MetadataEvidencePartial;
  }
  for (const api::MediaTrackFacts& track : tracks) {
    if (track.Kind != kind || (kind == api::MediaTrackKindAudio && track.Commentary)) continue;
    if (!knownLanguages(track.Languages)) return api::MetadataEvidencePartial;
  }
  return api::MetadataEvidenceComplete;
}

std::vector<std::string> Copy(const std::optional<std::vector<std::string>>& list) {
  return list ? *list : std::vector<std::string>{};
}

}  // namespace

std::string TrackResourceID(std::string_view key) {
  const Sha256Digest digest = Sha256(TrimSpace(key));
  return "media_" + HexEncode(std::string_view(reinterpret_cast<const char*>(digest.data()), 12));
}

api::MediaFileFact ResolveResourceLanguages(const std::vector<api::MediaTrackFacts>& tracks, api::MediaFileFact file) {
  file.AudioLanguages.clear();
  file.SubtitleLanguages.clear();
  std::vector<api::MediaTrackFacts> selected;
  std::vector<std::string> audio;
  std::vector<std::string> subtitles;
  for (const api::MediaTrackFacts& track : tracks) {
    if (track.ResourceID != file.ResourceID) continue;
    selected.push_back(track);
    const std::vector<std::string> languages = Copy(track.Languages);
    if (track.Kind == api::MediaTrackKindAudio && !track.Commentary) {
      audio.insert(audio.end(), languages.begin(), languages.end());
    } else if (track.Kind == api::MediaTrackKindSubtitle) {
      subtitles.insert(subtitles.end(), languages.begin(), languages.end());
    }
  }
  file.AudioLanguages = NL(audio);
  file.SubtitleLanguages = NL(subtitles);
  const bool has_video = file.VideoTrackCount > 0;
  file.AudioStatus = fileLanguageStatus(selected, api::MediaTrackKindAudio, file.AudioLanguages, has_video,
                                        api::FactProvenance(), file.AudioStatus);
  file.SubtitleStatus = fileLanguageStatus(selected, api::MediaTrackKindSubtitle, file.SubtitleLanguages, has_video,
                                           api::FactProvenance(), file.SubtitleStatus);
  return file;
}

api::MediaFileFacts ResolveFiles(std::string_view resolution, const api::MediaFacts& facts) {
  api::MediaFileFacts result = facts.MediaFileFacts.Clone();
  if (result.Files.empty()) return result;
  result.OriginalLanguage = facts.OriginalLanguage;
  const bool contradictory = facts.LanguageFacts.ProgrammeStatus == api::MetadataEvidenceContradictory;
  const std::vector<api::MediaTrackFacts> no_tracks;
  for (api::MediaFileFact& file : result.Files) {
    if (!file.ResourceID.empty()) file = ResolveResourceLanguages(facts.Tracks, std::move(file));
    if (!file.Primary) continue;
    const bool has_video = file.VideoTrackCount > 0;
    if (!file.ResourceID.empty()) {
      if (IsManual(facts.AudioLanguagesProvenance)) {
        file.AudioLanguages = Copy(facts.AudioLanguages);
        file.AudioStatus = fileLanguageStatus(no_tracks, api::MediaTrackKindAudio, file.AudioLanguages, has_video,
                                              facts.AudioLanguagesProvenance, file.AudioStatus);
      }
      if (IsManual(facts.SubtitleLanguagesProvenance)) {
        file.SubtitleLanguages = Copy(facts.SubtitleLanguages);
        file.SubtitleStatus = fileLanguageStatus(no_tracks, api::MediaTrackKindSubtitle, file.SubtitleLanguages,
                                                 has_video, facts.SubtitleLanguagesProvenance, file.SubtitleStatus);
      }
      if (IsManual(facts.AudioLanguagesProvenance) && contradictory) {
        file.AudioStatus = api::MetadataEvidenceContradictory;
      }
      continue;
    }
    // The primary file stands for the release as a whole.
    file.Container = EqualFold(facts.Container, "m2ts") ? "ts" : facts.Container;
    file.Source = facts.Source;
    file.Resolution = std::string(resolution);
    file.VideoCodec = facts.VideoCodec;
    file.VideoEncode = facts.VideoEncode;
    file.BitDepth = facts.BitDepth;
    file.AudioLanguages = Copy(facts.AudioLanguages);
    file.SubtitleLanguages = Copy(facts.SubtitleLanguages);
    file.AudioStatus = fileLanguageStatus(facts.Tracks, api::MediaTrackKindAudio, file.AudioLanguages, has_video,
                                          facts.AudioLanguagesProvenance, file.AudioStatus);
    if (contradictory) file.AudioStatus = api::MetadataEvidenceContradictory;
    file.SubtitleStatus = fileLanguageStatus(facts.Tracks, api::MediaTrackKindSubtitle, file.SubtitleLanguages,
                                             has_video, facts.SubtitleLanguagesProvenance, file.SubtitleStatus);
  }
  return SummarizeFiles(std::move(result));
}

api::MediaFileFacts SummarizeFiles(api::MediaFileFacts files) {
  if (files.Files.empty()) {
    files.Status = files.TechnicalStatus = files.LanguageStatus = api::MetadataEvidenceUnavailable;
    return files;
  }
  files.Status = files.TechnicalStatus = files.LanguageStatus = api::MetadataEvidenceComplete;
  if (files.ExpectedFileCount < 1 || files.ExpectedFileCount != static_cast<int64_t>(files.Files.size())) {
    files.TechnicalStatus = files.LanguageStatus = api::MetadataEvidencePartial;
  }
  for (const api::MediaFileFact& file : files.Files) {
    const bool technical = file.VideoTrackCount > 0 && !IsBlank(file.Container) && !IsBlank(file.Source) &&
                           !IsBlank(file.Resolution) && !IsBlank(file.VideoCodec) && !IsBlank(file.BitDepth) &&
                           file.BitDepth != "0";
    if (!technical) files.TechnicalStatus = api::MetadataEvidencePartial;
    if (file.AudioStatus != api::MetadataEvidenceComplete || file.SubtitleStatus != api::MetadataEvidenceComplete) {
      files.LanguageStatus = api::MetadataEvidencePartial;
    }
  }
  if (files.TechnicalStatus != api::MetadataEvidenceComplete || files.LanguageStatus != api::MetadataEvidenceComplete) {
    files.Status = api::MetadataEvidencePartial;
  }
  return files;
}

}  // namespace strev::mediafacts
