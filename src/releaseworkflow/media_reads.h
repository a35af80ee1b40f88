// The media reads the application core serves outside the command pipeline: the media plan
// shown before capture, frame previews, images the user stages before attaching them, and
// the artifacts of the current media set. None of them publishes a snapshot or changes the
// workflow revision; previews and staged images live in the private resource store only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/images.h"
#include "api/logger.h"
#include "api/media_artifacts.h"
#include "api/references.h"
#include "base/context.h"
#include "base/result.h"
#include "base/time.h"
#include "releaseworkflow/ports.h"

namespace strev::releaseworkflow {

// The private store keeps a staged image under this prefix + its resource id.
inline constexpr std::string_view kStagedMediaResourcePrefix = "staged-media:";

// One rendered frame as the planner returns it and as a preview retains it.
struct MediaPreviewContent {
  std::optional<api::ScreenshotProcessing> Processing;
  double TimestampSeconds = 0;
  std::string DiscID;
  std::string DiscName;
  std::string Bytes;
  std::string ContentType;
  int64_t Width = 0;
  int64_t Height = 0;
};

// An image a caller hands over before attaching it to the media set.
struct StagedMediaContent {
  std::string Name;
  std::string Bytes;
  std::string ContentType;
};

// Optional capability of the media builder: plans a capture and renders single frames.
class MediaPlanner {
 public:
  virtual ~MediaPlanner() = default;
  // The capture fields of a plan for the release and the downstream projections.
  virtual Result<api::MediaPlan> Plan(Context& ctx, const api::ReleaseRef& release,
                                      const api::TrackerReleaseProjectionSet& projections, const Time& now) = 0;
  // One frame of the release at `timestamp_seconds` on `disc_id` (empty: the main title).
  virtual Result<MediaPreviewContent> PreviewFrame(Context& ctx, const api::ReleaseRef& release,
                                                   std::string_view disc_id, double timestamp_seconds) = 0;
};

// A preview lives this long after it is rendered; a staged image this long after staging.
inline constexpr Duration kFramePreviewRetention = std::chrono::minutes(15);
inline constexpr Duration kStagedMediaRetention = std::chrono::hours(1);
// The largest image that may be staged.
inline constexpr size_t kMaxStagedMediaBytes = size_t{64} << 20;

// The part of a declared content type before its first ";", trimmed and lower-cased.
std::string NormalizeStagedContentType(std::string_view content_type);
// The image type the bytes carry by their signature (PNG, JPEG, GIF, WebP, BMP); empty when
// they carry none of these.
std::string SniffImageContentType(std::string_view bytes);
// The base name of a caller's file name: the part after the last "/" or "\", without
// control characters and trimmed; "." and ".." become empty.
std::string CleanStagedMediaName(std::string_view name);

// The codec kinds under which the on-disk vault keeps previews and staged images as JSON
// (the bytes in standard base64).
inline constexpr std::string_view kMediaPreviewResourceKind = "releaseworkflow/media-preview/v1";
inline constexpr std::string_view kStagedMediaResourceKind = "releaseworkflow/staged-media/v1";

// The staged image retained under "staged-media:" + id.
class StagedMediaResource final : public DurablePrivateResource {
 public:
  explicit StagedMediaResource(StagedMediaContent content) : content(std::move(content)) {}
  Result<Encoded> MarshalPrivateResource() const override;
  StagedMediaContent content;
};

// The rendered frame retained under "preview:" + id.
class MediaPreviewResource final : public DurablePrivateResource {
 public:
  explicit MediaPreviewResource(MediaPreviewContent content) : content(std::move(content)) {}
  Result<Encoded> MarshalPrivateResource() const override;
  MediaPreviewContent content;
};

// The vault's decoders of the two kinds.
Result<PrivateValue> DecodeMediaPreviewResource(std::string_view bytes);
Result<PrivateValue> DecodeStagedMediaResource(std::string_view bytes);

// A stream over bytes held in memory; closing does nothing.
std::unique_ptr<MediaArtifactBody> MemoryArtifactBody(std::string bytes);

// A debug summary of a media set's artifacts for `stage` ("plan", "retained", ...), and a
// warning for each selected screenshot reused with a render warning.
void logMediaInventory(api::Logger& logger, std::string_view stage, const std::vector<api::MediaArtifact>& artifacts);

}  // namespace strev::releaseworkflow
