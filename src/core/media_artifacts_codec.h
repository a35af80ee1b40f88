// The private side of a workflow media artifact set: the local screenshots and menu captures
// behind its public artifacts, the hosted links and their sources, the subjects they were
// captured for, the services and repositories the media stage works with, and the deletions
// a commit of the set still has to carry out. Its durable form keeps the data; services and
// repositories come back from the media builder when it is read.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "api/images.h"
#include "api/media_artifacts.h"
#include "api/media_binding.h"
#include "api/named_types.h"
#include "api/service_ports.h"
#include "api/stage_subjects.h"
#include "base/result.h"
#include "core/media_module.h"
#include "releaseworkflow/ports.h"

namespace strev::core {

inline constexpr std::string_view kWorkflowMediaArtifactsKind = "strev/workflow-media-artifacts/v1";

// The format an image record stored before its file was verified; Conflicting when records
// of one path disagreed (the first format is kept).
struct workflowLegacyImageFormat {
  std::string Format;
  bool Conflicting = false;
  friend bool operator==(const workflowLegacyImageFormat&, const workflowLegacyImageFormat&) = default;
};

// A file or hosted link that a commit of the media set deletes, bound to the prepared media
// it was made for.
struct workflowMediaPendingDelete {
  api::MediaArtifactKind Kind;
  std::string Path;
  api::PreparedMediaBinding Binding;
  std::string Host;
  friend bool operator==(const workflowMediaPendingDelete&, const workflowMediaPendingDelete&) = default;
};

struct workflowMediaCommitState {
  std::mutex mu;
  std::vector<workflowMediaPendingDelete> pending;  // guarded by mu
};

class workflowMediaPrivateArtifacts final : public releaseworkflow::DurablePrivateResource {
 public:
  // A copy of the pending deletions, taken under the commit state's mutex; none without one.
  std::vector<workflowMediaPendingDelete> pendingDeletes() const;

  // Kind kWorkflowMediaArtifactsKind; "marshal workflow media artifacts: ..." when the record
  // cannot be encoded.
  Result<Encoded> MarshalPrivateResource() const override;

  std::vector<api::ScreenshotImage> Screenshots;
  std::vector<api::DVDMenuCaptureImage> DVDMenus;
  std::map<api::PublicResourceID, api::ScreenshotImage> ArtifactImages;
  std::map<api::PublicResourceID, api::DVDMenuCaptureImage> DVDMenuImages;  // rebuilt by the media stage, never stored
  std::map<api::PublicResourceID, api::UploadedImageLink> HostedImages;
  // Public id of a hosted image to the public id of its local source.
  std::map<api::PublicResourceID, api::PublicResourceID> HostedSources;
  std::shared_ptr<api::ScreenshotService> Screenshotter;
  api::ScreenshotSubject ScreenshotSubject;
  std::shared_ptr<api::DVDMenuService> DVDMenuCapturer;
  api::DVDMenuSubject DVDMenuSubject;
  std::shared_ptr<api::MediaAssetRepository> HostedImageRepository;
  std::shared_ptr<api::MediaReuseRepository> MediaReuseRepository;
  // Stored formats by image path, as found when the record was read back and verified.
  std::map<std::string, workflowLegacyImageFormat> LegacyImageFormats;
  std::shared_ptr<workflowMediaCommitState> Commit;  // empty: nothing pending
};

// The record as stored, with the builder's services and repositories. A pending deletion
// without kind or path refuses the whole record ("workflow private media contains invalid
// pending deletion"). A hosted-image deletion without a valid binding was stored by an older
// version: it takes the screenshot subject's binding, else the menu subject's, else it is
// dropped with the warning "core: skipped legacy pending media deletion kind=%s
// reason=missing_prepared_binding" to the media module's logger. Image formats are kept as
// stored. Failure: "decode workflow media artifacts: ...".
Result<std::shared_ptr<workflowMediaPrivateArtifacts>> decodeWorkflowMediaPrivateArtifacts(
    std::string_view bytes, const workflowMediaBuilder& builder);

// Replaces every image's stored format with the format read from its file (empty when the
// file is gone or is no image), reading each path once, and remembers the stored formats in
// LegacyImageFormats: screenshots first, then menu captures, then artifact images.
void verifyWorkflowMediaImageFormats(workflowMediaPrivateArtifacts& artifacts);

}  // namespace strev::core
