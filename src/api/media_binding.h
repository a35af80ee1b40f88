// Media binding and reusable media: the two keys under which screenshots, menu captures and
// analysis images are stored. The media binding pins media to one exact prepared generation;
// the media compatibility key, which depends only on the verified content and the disc
// structure, says whether media made for one generation may be reused by another. Both are
// computed by PreparedRelease (api/prepared_release.h).
//
// Records are written in the fact JSON form (untagged: field names are the keys).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "api/constant.h"
#include "api/images.h"
#include "api/named_types.h"
#include "json/fwd.h"

namespace strev::api {

// The version of the compatibility key's content.
inline constexpr std::string_view kMediaCompatibilityVersion = "media-compatibility-v1";

// The purpose of a captured image.
STREV_API_CONSTANT(ScreenshotPurpose, ScreenshotPurposeFinal, "final");  // chosen for the upload
STREV_API_CONSTANT(ScreenshotPurpose, ScreenshotPurposeMenu, "menu");    // a disc-menu capture
STREV_API_CONSTANT(ScreenshotPurpose, ScreenshotPurposeAudioAnalysis, "audio_analysis");
STREV_API_CONSTANT(ScreenshotPurpose, ScreenshotPurposeHDRAnalysis, "hdr_analysis");

// True for "audio_analysis" and "hdr_analysis" (exact comparison).
bool IsAnalysis(const ScreenshotPurpose& purpose);

// Valid when the key is exactly 64 characters that decode as hexadecimal (either case).
bool Valid(const MediaCompatibilityKey& key);

// Pins media to one exact prepared generation.
struct PreparedMediaBinding {
  std::string SourcePath;
  // Fingerprint of the media-relevant facts of the generation.
  std::string PreparedMediaFingerprint;
  api::PreparedGeneration PreparedGeneration = 0;
  // Empty when the source identity is not verified.
  MediaCompatibilityKey CompatibilityKey;

  // The trimmed source path and fingerprint are not empty and the generation is not 0; the
  // compatibility key is not checked.
  bool Valid() const;
  friend bool operator==(const PreparedMediaBinding&, const PreparedMediaBinding&) = default;
};
STREV_JSON_DECLARE(PreparedMediaBinding);

// One stored image offered for reuse.
struct ReusableMediaAsset {
  PreparedMediaBinding Binding;
  MediaCompatibilityKey CompatibilityKey;
  // How the image was captured.
  WorkflowFingerprint CaptureFingerprint;
  // SHA-256 of the image file, 64 hexadecimal characters.
  std::string ContentSHA256;
  MediaArtifactKind Kind;
  ScreenshotImage Image;
  // Taken from an earlier upload rather than captured.
  bool Imported = false;
  bool Selected = false;
  // Position among the chosen images.
  int64_t Order = 0;
  std::vector<UploadedImageLink> HostedLinks;

  // A valid binding and compatibility key, a capture fingerprint, a 64-digit hexadecimal
  // content hash, an image path, a kind, and an image that is a final screenshot or a menu
  // capture (analysis images are never reused).
  bool Valid() const;
  friend bool operator==(const ReusableMediaAsset&, const ReusableMediaAsset&) = default;
};
STREV_JSON_DECLARE(ReusableMediaAsset);

// The workflow media set into which reused media was committed.
struct ReusableMediaCommit {
  api::WorkflowID WorkflowID;
  MediaArtifactSetID MediaID;
  WorkflowRevision Revision = 0;
  friend bool operator==(const ReusableMediaCommit&, const ReusableMediaCommit&) = default;
};
STREV_JSON_DECLARE(ReusableMediaCommit);

}  // namespace strev::api
