// Exact media assets: the exact set of images chosen for one upload (final screenshots, DVD
// menu screens, HDR plots and statistics, audio-analysis images) with their hosted copies and
// the image host used per tracker. The application core resolves it from the workflow's
// media; tracker code reads it through the validation and description subjects.
//
// JSON keys are the field names. Every list and map may be absent (null) apart from empty.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/hdr_evidence.h"
#include "api/images.h"
#include "api/references.h"
#include "base/result.h"
#include "json/fwd.h"

namespace strev::api {

// The audio-analysis images of one audio track for descriptions.
struct AudioDescriptionTrack {
  int64_t Ordinal = 0;
  std::optional<std::vector<ScreenshotImage>> Images;
  std::string Stats;  // the measured statistics
  friend bool operator==(const AudioDescriptionTrack&, const AudioDescriptionTrack&) = default;
};
STREV_JSON_DECLARE(AudioDescriptionTrack);

struct ExactMediaAssets {
  // Large: copied, moved, destroyed and compared out of line, compiled once rather than in every user.
  ExactMediaAssets() = default;
  ExactMediaAssets(const ExactMediaAssets&);
  ExactMediaAssets(ExactMediaAssets&&) noexcept;
  ExactMediaAssets& operator=(const ExactMediaAssets&);
  ExactMediaAssets& operator=(ExactMediaAssets&&) noexcept;
  ~ExactMediaAssets();

  bool ImageHostUploadSkipped = false;
  std::optional<HDRAnalysisRef> HDRAnalysis;  // the analysis the HDR assets come from
  std::optional<std::vector<HDRDescriptionPlot>> HDRPlots;
  std::optional<std::vector<HDRDescriptionStats>> HDRStats;
  std::optional<std::vector<UploadedImageLink>> HDRUploads;
  std::optional<std::map<std::string, std::string>> HDRUploadHosts;  // tracker → image host
  std::optional<std::vector<ScreenshotImage>> Screenshots;           // purpose "final"
  std::optional<std::vector<DVDMenuCaptureImage>> DVDMenus;          // purpose "menu"
  std::optional<std::vector<UploadedImageLink>> ScreenshotUploads;
  std::optional<std::vector<UploadedImageLink>> DVDMenuUploads;
  std::optional<AudioAnalysisRef> AudioAnalysis;  // the analysis the audio images come from
  std::optional<std::vector<AudioDescriptionTrack>> AudioTracks;
  std::optional<std::vector<UploadedImageLink>> AudioUploads;
  std::optional<std::map<std::string, std::string>> AudioUploadHosts;

  // The first violated rule: channels and their hosted copies, the audio assets, then the
  // HDR assets.
  Result<void> Validate() const;
  // The HDR rules alone.
  Result<void> validateHDRAssets() const;
  friend bool operator==(const ExactMediaAssets&, const ExactMediaAssets&);
};
STREV_JSON_DECLARE(ExactMediaAssets);

// An absent record is valid.
Result<void> ValidateExactMediaAssets(const std::optional<ExactMediaAssets>& assets);
// A copy that shares nothing with `assets`; absent stays absent, and so does every absent list.
std::optional<ExactMediaAssets> CloneExactMediaAssets(const std::optional<ExactMediaAssets>& assets);

// Every link must name (after trimming) a path of `channel`; `name` labels the messages.
Result<void> validateExactMediaUploads(std::string_view name, const std::vector<UploadedImageLink>& links,
                                       const std::vector<std::string>& channel);

// The evidence of the HDR images in `tracker`'s description, in plot order: one entry per
// plot with an artifact, a target and purpose "hdr_analysis", with the URL of its copy on
// the tracker's image host (a "tracker:<name>" upload first, then a "global" one). Empty
// unless the assets are present, carry a usable analysis reference and validate.
std::vector<HDRArtifactEvidence> validationHDRArtifacts(const std::optional<ExactMediaAssets>& assets,
                                                        std::string_view tracker);

}  // namespace strev::api
