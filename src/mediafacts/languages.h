// Release-level language facts: the programme audio, subtitle and original languages that the
// collected per-track evidence supports, and how complete each answer is; the role of an audio
// track from its title; the programme tracks whose language or audio origin is still open.
//
// Every function is a pure function of its input: result lists are new, inputs are never
// changed. Languages are compared only through languageutil.
#pragma once

#include <string_view>
#include <vector>

#include "api/language_facts.h"

namespace strev::mediafacts {

// The language facts of a release. Values the user entered (provenance "manual" or
// "manual_empty") take precedence over the media reports; a disagreement between them makes
// the programme status "contradictory". Statuses are "complete", "partial" or
// "contradictory"; unresolvable values stay in the lists and make their status "partial".
api::LanguageFacts ResolveLanguages(const api::MediaFacts& facts);

// "contradictory" when the facts say so; "complete" when the programme languages are known,
// every audio track has a role, every programme track's languages are known and together
// they are the programme languages; else "partial".
api::MetadataEvidenceStatus InspectedProgrammeStatus(const api::LanguageFacts& facts);

// The role an audio track's title names ("Commentary with the director" is "commentary",
// "English Dub" "programme", "Original Mix" "alternate_mix"); empty when it names none.
api::AudioTrackRole AudioRole(std::string_view title);

// The inspected programme tracks (programme audio with an ID and a manifest fingerprint)
// whose languages are not all identified, in track order.
std::vector<api::MediaTrackFacts> UnresolvedProgrammeLanguages(const api::LanguageFacts& facts);
// The inspected programme tracks whose audio origin the facts cannot decide, in track order.
std::vector<api::MediaTrackFacts> UnresolvedProgrammeAudioOrigins(const api::LanguageFacts& facts);

}  // namespace strev::mediafacts
