// Options that correct what the preparation found out about an input: which options count as
// corrections, the correction values they carry, and the correction patch built from
// "--reset-input", "--confirm-input", "--track-languages" and "--track-audio-origin".
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "api/corrections.h"
#include "api/language_facts.h"
#include "base/result.h"
#include "options.h"

namespace strev::cli {

// True for the canonical names of the fifty input-correction options.
bool isCLIInputCorrectionFlag(std::string_view name);
// True for the correction options that may be repeated (each use appends a value).
bool isRepeatableCLIInputCorrectionFlag(std::string_view name);

// A reset or confirm target: a field, optionally ":" and a track id, both trimmed. Refusal:
// "invalid input correction target %q". Field names are left to the patch's validation.
Result<api::CorrectionFieldRef> parseCLIInputFieldRef(std::string_view text);

// Each track-languages value holds "=" after a non-blank track id, and no track is named
// twice. Errors: "invalid track-languages %q", "duplicate track-languages target %q".
Result<void> validateCLITrackLanguageInputs(const std::vector<std::string>& values);

// The track-language corrections over the prepared manifest's tracks, in value order.
Result<std::vector<api::TrackLanguageCorrection>> buildCLITrackLanguageCorrections(
    const std::vector<std::string>& values, const std::vector<api::MediaTrackFacts>& tracks);

// One "--track-audio-origin" value: the trimmed track id and the lower-cased origin.
struct cliTrackAudioOrigin {
  std::string TrackID;
  std::string Origin;
  friend bool operator==(const cliTrackAudioOrigin&, const cliTrackAudioOrigin&) = default;
};
// Values of the form track-id=original|dubbed|unresolved, no track twice. Errors:
// "track-audio-origin requires track-id=original|dubbed|unresolved: %q",
// "duplicate track-audio-origin target %q".
Result<std::vector<cliTrackAudioOrigin>> parseCLITrackAudioOrigins(const std::vector<std::string>& values);
// The audio-origin corrections over the prepared manifest's programme audio tracks.
Result<std::vector<api::TrackAudioOriginCorrection>> buildCLITrackAudioOriginCorrections(
    const std::vector<std::string>& values, const std::vector<api::MediaTrackFacts>& tracks);

// The identity, release-name and metadata values of the given correction options.
Result<api::ReleaseCorrectionValues> buildCLIInputCorrectionValues(const givenFlags& given, const cliOptions& options);

// The patch of resets, confirmations and track corrections, or none when the options hold none
// of them. Track corrections are built only when `tracks` is given. The patch is checked
// together with the other correction values ("invalid input correction: ..."), but carries
// only its own parts. Confirmations get a present expected revision of 0, which the caller
// replaces with the saved one.
Result<std::optional<api::ReleaseCorrectionPatch>> buildCLIInputCorrectionPatch(
    const givenFlags& given, const std::vector<api::MediaTrackFacts>* tracks, const cliOptions& options);

}  // namespace strev::cli
