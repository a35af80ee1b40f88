#include "input_corrections.h"

#include <array>
#include <map>
#include <set>

#include "base/error.h"
#include "base/strings.h"
#include "given_options.h"
#include "languageutil/languageutil.h"
#include "request_mapping.h"

namespace strev::cli {
namespace {

constexpr std::array<std::string_view, 50> kInputCorrectionsFlags = {
    "tmdb",
    "imdb",
    "tvdb",
    "tvmaze",
    "mal",
    "category",
    "type",
    "source",
    "resolution",
    "tag",
    "service",
    "edition",
    "presentation",
    "release-features",
    "3d",
    "season",
    "episode",
    "episode-title",
    "manual-year",
    "daily",
    "use-season-episode",
    "no-season",
    "no-year",
    "no-aka",
    "no-tag",
    "no-episode-title",
    "no-distributor",
    "no-edition",
    "no-dub",
    "no-dual",
    "dual-audio",
    "region",
    "distributor",
    "original-language",
    "commentary",
    "personalrelease",
    "stream",
    "webdv",
    "anime",
    "alternate-title",
    "genres",
    "audio-languages",
    "subtitle-languages",
    "hardcoded-subs",
    "hardcoded-subtitle-languages",
    "track-languages",
    "track-audio-origin",
    "reset-input",
    "confirm-input",
    "keep-existing-ids",
};

// One track-languages value split into its trimmed track id and its language text.
struct InputCorrectionsTrackLanguage {
  std::string trackID;
  std::string languages;
};

Result<std::vector<InputCorrectionsTrackLanguage>> inputCorrectionsTrackLanguages(const std::vector<std::string>& values) {
  std::vector<InputCorrectionsTrackLanguage> inputs;
  std::set<std::string, std::less<>> seen;
  for (const auto& value : values) {
    const size_t eq = value.find('=');
    const std::string_view id = eq == std::string::npos ? std::string_view() : TrimSpace(std::string_view(value).substr(0, eq));
    if (id.empty()) return Errorf("invalid track-languages {}", Quote(value));
    if (!seen.emplace(id).second) return Errorf("duplicate track-languages target {}", Quote(id));
    inputs.push_back({std::string(id), value.substr(eq + 1)});
  }
  return inputs;
}

std::map<std::string, const api::MediaTrackFacts*> inputCorrectionsTrackIndex(
    const std::vector<api::MediaTrackFacts>& tracks) {
  std::map<std::string, const api::MediaTrackFacts*> index;
  for (const auto& track : tracks) index[track.ID] = &track;
  return index;
}

std::string inputCorrectionsTargetKey(const api::CorrectionFieldRef& ref) {
  return ref.Field.str() + '\0' + ref.TrackID;
}

}  // namespace

bool isCLIInputCorrectionFlag(std::string_view name) {
  for (std::string_view flag : kInputCorrectionsFlags) {
    if (flag == name) return true;
  }
  return false;
}

bool isRepeatableCLIInputCorrectionFlag(std::string_view name) {
  return name == "track-languages" || name == "track-audio-origin" || name == "reset-input" ||
         name == "confirm-input";
}

Result<api::CorrectionFieldRef> parseCLIInputFieldRef(std::string_view text) {
  const std::string_view trimmed = TrimSpace(text);
  const size_t colon = trimmed.find(':');
  const std::string_view field = TrimSpace(trimmed.substr(0, colon));
  const std::string_view track = colon == std::string_view::npos ? std::string_view() : TrimSpace(trimmed.substr(colon + 1));
  if (field.empty() || (colon != std::string_view::npos && track.empty())) {
    return Errorf("invalid input correction target {}", Quote(text));
  }
  return api::CorrectionFieldRef{api::CorrectionField(field), std::string(track)};
}

Result<void> validateCLITrackLanguageInputs(const std::vector<std::string>& values) {
  TRY(inputCorrectionsTrackLanguages(values));
  return Ok();
}

Result<std::vector<api::TrackLanguageCorrection>> buildCLITrackLanguageCorrections(
    const std::vector<std::string>& values, const std::vector<api::MediaTrackFacts>& tracks) {
  const auto index = inputCorrectionsTrackIndex(tracks);
  const auto inputs = TRY(inputCorrectionsTrackLanguages(values));
  std::vector<api::TrackLanguageCorrection> corrections;
  for (const auto& input : inputs) {
    const auto found = index.find(input.trackID);
    if (found == index.end() || IsBlank(found->second->ManifestFingerprint)) {
      return Errorf("track-languages requires a prepared manifest track {}; run --input-only first",
                    Quote(input.trackID));
    }
    api::TrackLanguageCorrection correction;
    correction.TrackID = input.trackID;
    correction.Languages = languageutil::NormalizeLanguageList({input.languages});
    correction.ManifestFingerprint = found->second->ManifestFingerprint;
    corrections.push_back(std::move(correction));
  }
  return corrections;
}

Result<std::vector<cliTrackAudioOrigin>> parseCLITrackAudioOrigins(const std::vector<std::string>& values) {
  std::vector<cliTrackAudioOrigin> origins;
  std::set<std::string, std::less<>> seen;
  for (const auto& value : values) {
    const size_t eq = value.find('=');
    const std::string_view id = eq == std::string::npos ? std::string_view() : TrimSpace(std::string_view(value).substr(0, eq));
    const std::string origin = eq == std::string::npos ? std::string() : ToLower(TrimSpace(std::string_view(value).substr(eq + 1)));
    if (id.empty() || (origin != "original" && origin != "dubbed" && origin != "unresolved")) {
      return Errorf("track-audio-origin requires track-id=original|dubbed|unresolved: {}", Quote(value));
    }
    if (!seen.emplace(id).second) return Errorf("duplicate track-audio-origin target {}", Quote(id));
    origins.push_back({std::string(id), origin});
  }
  return origins;
}

Result<std::vector<api::TrackAudioOriginCorrection>> buildCLITrackAudioOriginCorrections(
    const std::vector<std::string>& values, const std::vector<api::MediaTrackFacts>& tracks) {
  const auto index = inputCorrectionsTrackIndex(tracks);
  const auto origins = TRY(parseCLITrackAudioOrigins(values));
  std::vector<api::TrackAudioOriginCorrection> corrections;
  for (const auto& origin : origins) {
    const auto found = index.find(origin.TrackID);
    if (found == index.end() || IsBlank(found->second->ManifestFingerprint)) {
      return Errorf("track-audio-origin requires a prepared manifest track {}; run --input-only first",
                    Quote(origin.TrackID));
    }
    if (!found->second->IsProgrammeAudio()) {
      return Errorf("track-audio-origin requires a programme audio track: {}", Quote(origin.TrackID));
    }
    corrections.push_back({origin.TrackID, api::TrackAudioOrigin(origin.Origin), found->second->ManifestFingerprint});
  }
  return corrections;
}

Result<api::ReleaseCorrectionValues> buildCLIInputCorrectionValues(const givenFlags& given, const cliOptions& options) {
  api::ReleaseCorrectionValues values;
  values.Identity = TRY(buildExternalIDOverrides(given, options));
  values.ReleaseName = buildReleaseNameOverrides(given, options);
  TRY(applyTMDBCategory(given, options, values.ReleaseName));
  values.Metadata = buildMetadataOverrides(given, options);
  return values;
}

Result<std::optional<api::ReleaseCorrectionPatch>> buildCLIInputCorrectionPatch(
    const givenFlags& given, const std::vector<api::MediaTrackFacts>* tracks, const cliOptions& options) {
  api::ReleaseCorrectionPatch patch;
  std::set<std::string> seen;
  const auto collect = [&](const std::vector<std::string>& targets) -> Result<std::vector<api::CorrectionFieldRef>> {
    std::vector<api::CorrectionFieldRef> refs;
    for (const auto& target : targets) {
      auto ref = TRY(parseCLIInputFieldRef(target));
      if (!seen.insert(inputCorrectionsTargetKey(ref)).second) {
        return Errorf("duplicate input correction target {}", target);
      }
      refs.push_back(std::move(ref));
    }
    return refs;
  };
  if (auto resets = TRY(collect(options.ResetInput)); !resets.empty()) patch.ResetFields = std::move(resets);
  if (auto confirms = TRY(collect(options.ConfirmInput)); !confirms.empty()) patch.ConfirmFields = std::move(confirms);

  const auto checkTrackTargets = [&](const api::CorrectionField& field, const auto& corrections) -> Result<void> {
    for (const auto& correction : corrections) {
      if (seen.contains(inputCorrectionsTargetKey({field, correction.TrackID}))) {
        return Errorf("duplicate input correction target {}:{}", field.str(), correction.TrackID);
      }
    }
    return Ok();
  };
  if (!options.TrackLanguages.empty() && tracks != nullptr) {
    auto corrections = TRY(buildCLITrackLanguageCorrections(options.TrackLanguages, *tracks));
    TRY(checkTrackTargets(api::CorrectionFieldMetadataTrackLanguages, corrections));
    patch.Values.Metadata.TrackLanguages = std::move(corrections);
  }
  if (!options.TrackAudioOrigins.empty() && tracks != nullptr) {
    auto corrections = TRY(buildCLITrackAudioOriginCorrections(options.TrackAudioOrigins, *tracks));
    TRY(checkTrackTargets(api::CorrectionFieldMetadataTrackAudioOrigins, corrections));
    patch.Values.Metadata.TrackAudioOrigins = std::move(corrections);
  }

  if (!patch.ResetFields && !patch.ConfirmFields && !patch.Values.Metadata.TrackLanguages &&
      !patch.Values.Metadata.TrackAudioOrigins) {
    return std::optional<api::ReleaseCorrectionPatch>();
  }
  if (patch.ConfirmFields) patch.ExpectedRevision = 0;

  api::ReleaseCorrectionPatch check = patch;
  check.Values = TRY(buildCLIInputCorrectionValues(given, options));
  if (auto valid = check.Validate(); !valid) return Wrap(valid.error(), "invalid input correction");
  return std::optional<api::ReleaseCorrectionPatch>(std::move(patch));
}

}  // namespace strev::cli
