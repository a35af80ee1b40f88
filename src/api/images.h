// Image records: a captured image on local disk (`ScreenshotImage`), one hosted copy of a
// local image (`UploadedImageLink`), images trackers already host, DVD menu captures and the
// image-host feedback of a description group.
//
// The records are written in JSON with their field names as keys unless noted. They carry a
// floating-point timestamp and times: a NaN or infinite timestamp, or a time outside the
// years 0 to 9999, cannot be encoded, so fingerprints and copies of such a record fail with
// an error (never a partial value).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "api/constant.h"
#include "api/named_types.h"
#include "base/time.h"
#include "json/fwd.h"

namespace strev::api {

// The tonemapping label kept with captured and hosted images; empty means unknown.
STREV_API_CONSTANT(ScreenshotTonemapping, ScreenshotTonemappingTonemapped, "tonemapped");
STREV_API_CONSTANT(ScreenshotTonemapping, ScreenshotTonemappingNotTonemapped, "not_tonemapped");

// How a DVD menu screen was found.
STREV_API_CONSTANT(DVDMenuDiscovery, DVDMenuDiscoveryReachable, "reachable");    // by navigating the menus
STREV_API_CONSTANT(DVDMenuDiscovery, DVDMenuDiscoveryStructural, "structural");  // by the disc's structure alone

// One step of the renderer choice (JSON keys in lower case).
struct ScreenshotRenderStep {
  std::string Renderer;
  std::string Stage;
  std::string Reason;
  friend bool operator==(const ScreenshotRenderStep&, const ScreenshotRenderStep&) = default;
};
STREV_JSON_DECLARE(ScreenshotRenderStep);

// How an image was rendered (JSON keys in lower case).
struct ScreenshotProcessing {
  std::string RequestedRenderer;
  std::string Renderer;
  bool Tonemapped = false;
  bool Degraded = false;  // a lesser renderer had to be used
  std::string Warning;
  std::optional<std::vector<ScreenshotRenderStep>> Steps;
  friend bool operator==(const ScreenshotProcessing&, const ScreenshotProcessing&) = default;
};
STREV_JSON_DECLARE(ScreenshotProcessing);

// One captured image on local disk: a screenshot, a DVD menu screen, an HDR plot or an
// audio-analysis image.
struct ScreenshotImage {
  // Large: copied, moved, destroyed and compared out of line, compiled once rather than in every user.
  ScreenshotImage() = default;
  ScreenshotImage(const ScreenshotImage&);
  ScreenshotImage(ScreenshotImage&&) noexcept;
  ScreenshotImage& operator=(const ScreenshotImage&);
  ScreenshotImage& operator=(ScreenshotImage&&) noexcept;
  ~ScreenshotImage();

  std::optional<ScreenshotProcessing> Processing;
  ScreenshotTonemapping Tonemapping;
  std::string ContentSHA256;  // hexadecimal SHA-256 of the file
  std::string Format;         // "png", "jpeg"
  std::string DiscID;
  std::string DiscName;
  int64_t Index = 0;
  double TimestampSeconds = 0;
  std::string Path;
  ScreenshotPurpose Purpose;
  int64_t Width = 0;
  int64_t Height = 0;
  int64_t SizeBytes = 0;
  std::string Host;
  std::string ImgURL;
  std::string RawURL;
  std::string WebURL;
  Time UploadedAt;  // written even when zero
  friend bool operator==(const ScreenshotImage&, const ScreenshotImage&);
};
STREV_JSON_DECLARE(ScreenshotImage);

// One hosted copy of a local image. `UsageScope` is empty or "global" for everyone, or
// "tracker:" and a tracker id for one tracker. `AccountScope` is never serialised.
struct UploadedImageLink {
  // Large: copied, moved, destroyed and compared out of line, compiled once rather than in every user.
  UploadedImageLink() = default;
  UploadedImageLink(const UploadedImageLink&);
  UploadedImageLink(UploadedImageLink&&) noexcept;
  UploadedImageLink& operator=(const UploadedImageLink&);
  UploadedImageLink& operator=(UploadedImageLink&&) noexcept;
  ~UploadedImageLink();

  ScreenshotTonemapping Tonemapping;
  std::string ContentSHA256;
  std::string SourcePath;
  std::string PreparedMediaFingerprint;
  api::PreparedGeneration PreparedGeneration = 0;
  std::string DiscID;
  std::string ImagePath;  // ties the link to its local image
  ScreenshotPurpose Purpose;
  std::string Host;
  std::string UsageScope;
  std::string AccountScope;
  std::string ImgURL;
  std::string RawURL;
  std::string WebURL;
  int64_t SizeBytes = 0;
  Time UploadedAt;
  friend bool operator==(const UploadedImageLink&, const UploadedImageLink&) noexcept;
};
STREV_JSON_DECLARE(UploadedImageLink);

// An image a tracker already hosts for the source.
struct ScreenshotLinkedImage {
  ScreenshotTonemapping Tonemapping;
  std::string ContentSHA256;
  std::string Tracker;
  std::string URL;
  std::string PreviewURL;
  std::string Path;
  std::string Host;
  friend bool operator==(const ScreenshotLinkedImage&, const ScreenshotLinkedImage&) = default;
};
STREV_JSON_DECLARE(ScreenshotLinkedImage);

// A DVD menu screen: the image's members at the top level of its JSON, beside "Discovery".
struct DVDMenuCaptureImage {
  api::ScreenshotImage ScreenshotImage;
  DVDMenuDiscovery Discovery;
  friend bool operator==(const DVDMenuCaptureImage&, const DVDMenuCaptureImage&) = default;
};
STREV_JSON_DECLARE(DVDMenuCaptureImage);

struct ImageHostWarning {
  std::string Host;
  std::string Message;
  friend bool operator==(const ImageHostWarning&, const ImageHostWarning&) = default;
};
STREV_JSON_DECLARE(ImageHostWarning);

// The image-host outcome of one description group. `Status` is "reused", "reuploaded",
// "warning" or "blocked", in rising severity; any other value ranks below all four when the
// feedback of several trackers is merged.
struct ImageHostFeedback {
  std::string Status;
  std::string SelectedHost;
  std::optional<std::vector<std::string>> AllowedHosts;
  std::optional<std::vector<ImageHostWarning>> Warnings;
  bool Reuploaded = false;
  std::string Message;
  friend bool operator==(const ImageHostFeedback&, const ImageHostFeedback&) = default;
};
STREV_JSON_DECLARE(ImageHostFeedback);

}  // namespace strev::api
