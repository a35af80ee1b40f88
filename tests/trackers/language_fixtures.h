// Small language-fact fixtures for the language finding, compatibility, policy and marker
// tests.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "api/language_facts.h"
#include "api/validation_subject.h"

namespace language_fixtures {

using Langs = std::vector<std::string>;

struct TrackSpec {
  std::string id;
  std::string kind = "audio";
  std::string role = "programme";
  std::string origin;  // explicit origin; "" leaves it to the facts
  Langs langs;
  std::string codec = "AC-3";
  std::string resource = "file1";
};

inline strev::api::MediaTrackFacts track(const TrackSpec& s) {
  strev::api::MediaTrackFacts t;
  t.ID = s.id;
  t.Kind = strev::api::MediaTrackKind(s.kind);
  t.Role = strev::api::AudioTrackRole(s.role);
  t.AudioOrigin = strev::api::TrackAudioOrigin(s.origin);
  t.Languages = s.langs;
  t.Codec = s.codec;
  t.ResourceID = s.resource;
  t.ManifestFingerprint = s.id.empty() ? "" : "fp-" + s.id;
  return t;
}

inline strev::api::LanguageFacts facts(Langs original, Langs programme, std::vector<TrackSpec> tracks,
                                       std::string programmeStatus = "complete") {
  strev::api::LanguageFacts f;
  f.OriginalLanguages = original;
  f.OriginalLanguagesKnown = !original.empty();
  f.ProgrammeLanguages = programme;
  f.ProgrammeStatus = strev::api::MetadataEvidenceStatus(programmeStatus);
  f.AudioStatus = strev::api::MetadataEvidenceStatus("complete");
  f.SubtitleStatus = strev::api::MetadataEvidenceStatus("complete");
  std::vector<strev::api::MediaTrackFacts> list;
  for (const auto& s : tracks) list.push_back(track(s));
  f.Tracks = list;
  return f;
}

inline strev::api::TrackerValidationSubject subject(strev::api::LanguageFacts f, std::string tracker = "AITHER") {
  strev::api::TrackerValidationSubject s;
  s.Tracker = std::move(tracker);
  s.SourcePath = "/media/Show.S01";
  s.LanguageFacts = std::move(f);
  return s;
}

}  // namespace language_fixtures
