// Compatibility audio: the lossy Dolby (AC-3 or E-AC-3) tracks that accompany lossless TrueHD
// mixes of the same programme and language. Recognises such tracks, finds the mixes a track
// could accompany, pairs a track with its mix where that is unambiguous, and decides whether
// the remaining findings can be settled by the user assigning each compatibility track to its
// mix (a bipartite matching, searched with augmenting paths).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "api/language_facts.h"
#include "api/readiness.h"

namespace strev::trackers {

// One candidate compatibility track as a tracker presents it for review.
struct CompatibilityCompanion {
  std::string ID;
  std::string ResourceID;          // companions and mixes are matched within one resource only
  std::vector<std::string> Mixes;  // the mixes it could accompany, in order
  bool CanCover = false;           // may serve as the compatibility track a mix requires
  bool Optional = false;           // need not be attached to any mix
};

// "DD", "DD+", "DDP", "AC-3", "E-AC3" or "E-AC-3", trimmed, any case.
bool DolbyCompatibilityCodec(std::string_view codec);
// An ordinary compatibility-capable audio track with an ID, without an embedded compatibility
// core, whose codec is a Dolby compatibility codec.
bool StandaloneDolbyAudio(const api::MediaTrackFacts& track);
// The languages as sorted, distinct codes; empty as soon as one is not identified.
std::vector<std::string> KnownCompatibilityLanguages(const std::vector<std::string>& languages);
// The tracks of the facts that the track could accompany, in track order.
std::vector<api::MediaTrackFacts> CompatibilityAudioMixes(const api::LanguageFacts& facts,
                                                          const api::MediaTrackFacts& track, bool truehd_required);
// The ID of the single mix the track unambiguously accompanies, or "".
std::string AutomaticCompatibilityMix(const std::vector<api::MediaTrackFacts>& mixes, const api::MediaTrackFacts& track);
// For standalone Dolby audio, the automatic mix among its TrueHD mixes; "" for other tracks.
std::string AutomaticDolbyCompatibilityMix(const api::LanguageFacts& facts, const api::MediaTrackFacts& track);

// Marks the reviewable compatibility findings as answerable in the questionnaire when a valid
// assignment of companions to the mixes exists; returns whether it does. The reviewable
// findings lose the mark first, so a false result after selection leaves them unmarked.
bool ReviewCompatibilityAssignments(std::vector<api::RuleFailure>& findings,
                                    const std::vector<api::MediaTrackFacts>& mixes,
                                    const std::vector<CompatibilityCompanion>& companions, bool one_per_mix);

// Whether every mix can get a companion that may cover it, every required companion can be
// placed on one of its mixes, and (with `one_per_mix`) no mix carries two companions.
bool compatibilityAssignmentsPossible(const std::vector<std::string>& mix_ids,
                                      const std::vector<CompatibilityCompanion>& companions, bool one_per_mix);

}  // namespace strev::trackers
