// The rules by which a generation is judged sound, a fresh collection is judged to say
// nothing new, and a published generation is judged still to describe the source on disk.
//
// All but validateSeedSource are pure functions over the contracts; validateSeedSource reads
// the file system. The module's own envelope checks (retainedClientEvidence, equivalence with
// the current generation) are methods of Module.
#pragma once

#include <string>

#include "api/corrections.h"
#include "api/preparation_input.h"
#include "api/audio_analysis.h"
#include "api/hdr_request.h"
#include "api/naming_rules.h"
#include "api/prepared_release.h"
#include "base/context.h"
#include "base/result.h"
#include "preparedrelease/envelope.h"
#include "preparedrelease/identity_port.h"

namespace strev::preparedrelease {

// No error when the release is sound. A zero generation or blank source path is
// ErrInvalidInput; everything else that fails is an IncompatiblePreparationError naming the
// release's source path, the first failing test deciding.
Result<void> validateGeneration(const api::PreparedRelease& release);

// "%s provider metadata does not match canonical identity" for the first provider record
// whose id and the identity's are not both positive and equal; "" when all agree.
std::string providerIdentityMismatch(const api::PreparedRelease& release);

// Why the disc facts disagree with the source manifest or with themselves; "" when they agree.
std::string discProjectionMismatch(const api::PreparedRelease& release);

// Whether two releases are equal once the generation numbers, the fact-instruction
// fingerprint and the three timestamps are set aside.
bool equivalentPreparedFacts(const api::PreparedRelease& a, const api::PreparedRelease& b);

// No error when the source on disk still has the fingerprint the envelope's release was
// prepared from; a StalePreparationError with reason "fingerprint" when it changed.
Result<void> validateSeedSource(const Context& ctx, const envelope& seed);

// The instructions' identity overrides become the intent's provider overrides, and the
// instructions' category, when set, its category override.
void mergeFactInstructions(ResolutionIntent& intent, const api::ReleaseFactInstructions& instructions);

// The projections the stage subjects share (subjects.cpp).
std::string subjectDiscType(const api::PreparedRelease& generation);
std::vector<std::string> subjectFileList(const envelope& published);
std::vector<api::PlaylistInfo> selectedBlurayPlaylists(const envelope& published);
api::ReleaseInfo releaseInfo(const api::PreparedRelease& generation);
api::EffectiveMetadata effectiveMetadata(const api::PreparedRelease& generation);
// One video file directly in the folder that was given as the source.
bool canKeepSourceFolder(const envelope& published);
// ".mkv", ".mp4" or ".ts" (the last element's extension, any letter case).
bool subjectIsVideoFile(std::string_view path);
std::vector<api::DiscEvidenceResource> projectDiscResources(const std::vector<preparationstate::DiscResource>& discs);

// "hdr_" and 32 hex digits over the cleaned path and the playlist name.
std::string hdrTargetID(std::string_view path, std::string_view playlist);
// Playlist targets of the Blu-ray discs (when the resources list discs), else file targets.
std::vector<api::HDRAnalysisTargetSubject> hdrTargetSubjects(const envelope& published);

// Whether the requested audio tracks are known, in source order, and fit the selection mode.
Result<void> validateAudioAnalysisSelection(const std::vector<api::MediaTrackFacts>& tracks,
                                            std::string_view primary_track_id,
                                            const api::AudioAnalysisInstructions& instructions);

// Exactly 64 hexadecimal characters.
bool validIdentityDigest(std::string_view digest);

}  // namespace strev::preparedrelease
