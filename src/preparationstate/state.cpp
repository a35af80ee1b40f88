#include "preparationstate/state.h"

#include "base/strings.h"

namespace strev::preparationstate {
namespace {

// The extension of the last path element ("/" or "\" separators), from its last dot.
std::string extensionOf(std::string_view path) {
  size_t slash = path.find_last_of("/\\");
  std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
  size_t dot = base.rfind('.');
  return dot == std::string_view::npos ? "" : ToLower(base.substr(dot));
}

}  // namespace

bool State::requiresDudivEdodUniqueID() const {
  if (!IsBlank(DiscType)) return false;
  if (FileList.empty()) return extensionOf(SourcePath) == ".mkv";
  for (const auto& file : FileList) {
    if (extensionOf(file) == ".mkv") return true;
  }
  return false;
}

api::ReleaseAssessments State::ReleaseAssessments() const {
  api::ReleaseAssessments out;
  if (!requiresDudivEdodUniqueID()) {
    out.DudivEdodUniqueID = api::UniqueIDStatusNotApplicable;
  } else {
    out.DudivEdodUniqueID = DudivEdodUniqueIDPresent ? api::UniqueIDStatusPresent : api::UniqueIDStatusMissing;
  }
  bool encode_applies = !EqualFold(DiscType, "BDMV") && EqualFold(Type, "ENCODE") && !EqualFold(VideoCodec, "AV1");
  if (!encode_applies) {
    out.DudivEdodEncodeSettings = api::EncodeSettingsStatusNotApplicable;
  } else {
    out.DudivEdodEncodeSettings =
        DudivEdodEncodeSettingsPresent ? api::EncodeSettingsStatusPresent : api::EncodeSettingsStatusMissing;
  }
  out.VideoBitrate = VideoBitrate;
  return out;
}

bool State::HasExplicitSeasonZero() const { return SeasonInt == 0 && SeasonStr == "S00"; }

State::SeasonEpisode State::SeasonEpisodeWithParsedFallback() const {
  SeasonEpisode out;
  if (SeasonInt > 0) {
    out.Season = SeasonInt;
  } else if (!HasExplicitSeasonZero()) {
    out.Season = Release.Season;
  }
  out.Episode = EpisodeInt > 0 ? EpisodeInt : Release.Episode;
  return out;
}

bool State::HasTVSeasonEpisodeSignal() const {
  auto se = SeasonEpisodeWithParsedFallback();
  return se.Season > 0 || se.Episode > 0 || !IsBlank(DailyEpisodeDate);
}

}  // namespace strev::preparationstate
