#include "api/media_assets.h"

#include <algorithm>
#include <set>

#include "api/media_binding.h"
#include "base/strings.h"
#include "json/record.h"
#include "api/internal/lists.h"

namespace strev::api {

STREV_JSON_RECORD(AudioDescriptionTrack,
                  STREV_JSON_FIELD(Ordinal, "Ordinal"),
                  STREV_JSON_FIELD(Images, "Images"),
                  STREV_JSON_FIELD(Stats, "Stats"))

STREV_JSON_RECORD(ExactMediaAssets,
                  STREV_JSON_FIELD(ImageHostUploadSkipped, "ImageHostUploadSkipped"),
                  STREV_JSON_FIELD(HDRAnalysis, "HDRAnalysis"),
                  STREV_JSON_FIELD(HDRPlots, "HDRPlots"),
                  STREV_JSON_FIELD(HDRStats, "HDRStats"),
                  STREV_JSON_FIELD(HDRUploads, "HDRUploads"),
                  STREV_JSON_FIELD(HDRUploadHosts, "HDRUploadHosts"),
                  STREV_JSON_FIELD(Screenshots, "Screenshots"),
                  STREV_JSON_FIELD(DVDMenus, "DVDMenus"),
                  STREV_JSON_FIELD(ScreenshotUploads, "ScreenshotUploads"),
                  STREV_JSON_FIELD(DVDMenuUploads, "DVDMenuUploads"),
                  STREV_JSON_FIELD(AudioAnalysis, "AudioAnalysis"),
                  STREV_JSON_FIELD(AudioTracks, "AudioTracks"),
                  STREV_JSON_FIELD(AudioUploads, "AudioUploads"),
                  STREV_JSON_FIELD(AudioUploadHosts, "AudioUploadHosts"))

namespace {


}  // namespace

Result<void> validateExactMediaUploads(std::string_view name, const std::vector<UploadedImageLink>& links,
                                       const std::vector<std::string>& channel) {
  for (const UploadedImageLink& link : links) {
    const std::string_view path = TrimSpace(link.ImagePath);
    if (path.empty()) return Errorf("exact media {} upload path is required", name);
    if (std::find(channel.begin(), channel.end(), path) == channel.end()) {
      return Errorf("exact media {} upload does not match its source channel", name);
    }
  }
  return Ok();
}

Result<void> ExactMediaAssets::Validate() const {
  std::vector<std::string> screenshots;
  for (const ScreenshotImage& image : internal::Items(Screenshots)) {
    if (image.Purpose != ScreenshotPurposeFinal) {
      return Errorf("exact media screenshot has invalid purpose {}", Quote(image.Purpose.str()));
    }
    if (!IsBlank(image.Path)) screenshots.emplace_back(TrimSpace(image.Path));
  }
  std::vector<std::string> menus;
  for (const DVDMenuCaptureImage& menu : internal::Items(DVDMenus)) {
    if (menu.ScreenshotImage.Purpose != ScreenshotPurposeMenu) {
      return Errorf("exact media DVD menu has invalid purpose {}", Quote(menu.ScreenshotImage.Purpose.str()));
    }
    if (!IsBlank(menu.ScreenshotImage.Path)) menus.emplace_back(TrimSpace(menu.ScreenshotImage.Path));
  }
  TRY(validateExactMediaUploads("screenshot", internal::Items(ScreenshotUploads), screenshots));
  TRY(validateExactMediaUploads("DVD menu", internal::Items(DVDMenuUploads), menus));

  const bool any_audio = !internal::Items(AudioTracks).empty() || !internal::Items(AudioUploads).empty() ||
                         (AudioUploadHosts && !AudioUploadHosts->empty());
  if (!AudioAnalysis) {
    if (any_audio) return Error::New("exact media audio analysis reference is required");
  } else if (AudioAnalysis->ID.empty() || AudioAnalysis->Revision == 0) {
    return Error::New("exact media audio analysis reference is invalid");
  }
  std::set<int64_t> ordinals;
  std::vector<std::string> audio_images;
  for (const AudioDescriptionTrack& track : internal::Items(AudioTracks)) {
    if (track.Ordinal <= 0) return Error::New("exact media audio track ordinal is invalid");
    if (!ordinals.insert(track.Ordinal).second) return Error::New("exact media audio track ordinal is duplicated");
    for (const ScreenshotImage& image : internal::Items(track.Images)) {
      if (image.Purpose != ScreenshotPurposeAudioAnalysis || IsBlank(image.Path)) {
        return Error::New("exact media audio image has invalid purpose or path");
      }
      audio_images.emplace_back(TrimSpace(image.Path));
    }
  }
  for (const UploadedImageLink& upload : internal::Items(AudioUploads)) {
    if (upload.Purpose != ScreenshotPurposeAudioAnalysis) {
      return Errorf("exact media audio upload has invalid purpose {}", Quote(upload.Purpose.str()));
    }
  }
  if (AudioUploadHosts) {
    for (const auto& [tracker, host] : *AudioUploadHosts) {
      if (IsBlank(tracker) || IsBlank(host)) return Error::New("exact media audio upload host mapping is invalid");
    }
  }
  TRY(validateExactMediaUploads("audio analysis", internal::Items(AudioUploads), audio_images));
  return validateHDRAssets();
}

Result<void> ValidateExactMediaAssets(const std::optional<ExactMediaAssets>& assets) {
  if (!assets) return Ok();
  return assets->Validate();
}

std::optional<ExactMediaAssets> CloneExactMediaAssets(const std::optional<ExactMediaAssets>& assets) {
  // Every member is held by value, so a copy shares nothing and keeps absent lists absent.
  return assets;
}

}  // namespace strev::api

namespace strev::api {

ExactMediaAssets::ExactMediaAssets(const ExactMediaAssets&) = default;
ExactMediaAssets::ExactMediaAssets(ExactMediaAssets&&) noexcept = default;
ExactMediaAssets& ExactMediaAssets::operator=(const ExactMediaAssets&) = default;
ExactMediaAssets& ExactMediaAssets::operator=(ExactMediaAssets&&) noexcept = default;
ExactMediaAssets::~ExactMediaAssets() = default;
bool operator==(const ExactMediaAssets&, const ExactMediaAssets&) = default;

}  // namespace strev::api
