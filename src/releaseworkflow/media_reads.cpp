// The media reads of the engine: media plans, frame previews, staged images and the
// artifacts of the current media set.
#include "releaseworkflow/media_reads.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "base/strings.h"
#include "redaction/redaction.h"
#include "releaseworkflow/downstream_trackers.h"
#include "releaseworkflow/errors.h"
#include "releaseworkflow/internal/operation_keys.h"
#include "releaseworkflow/module.h"
#include "releaseworkflow/media_publication.h"

namespace strev::releaseworkflow {

namespace {

constexpr std::string_view kPreviewPrefix = "preview:";

template <class Map, class Ref>
const typename Map::mapped_type* mediaSnapshotAt(const Map& map, const Ref& ref) {
  auto it = map.find(ref.ID);
  if (it == map.end() || it->second.Revision != ref.Revision) return nullptr;
  return &it->second;
}

// Fails with the wrapped cancellation when the context has ended.
Result<void> mediaReadNotCanceled(const Context& ctx, std::string_view prefix) {
  if (auto err = ctx.Err()) return Wrap(*err, prefix);
  return Ok();
}

class inMemoryBody final : public MediaArtifactBody {
 public:
  explicit inMemoryBody(std::string bytes) : bytes_(std::move(bytes)) {}
  Result<size_t> Read(std::span<char> buffer) override {
    const size_t n = std::min(buffer.size(), bytes_.size() - offset_);
    std::memcpy(buffer.data(), bytes_.data() + offset_, n);
    offset_ += n;
    return n;
  }
  Result<void> Close() override { return Ok(); }

 private:
  std::string bytes_;
  size_t offset_ = 0;
};

bool hasMagic(std::string_view bytes, std::string_view magic) { return bytes.substr(0, magic.size()) == magic; }

}  // namespace

Result<MediaArtifactContent> RetainedMediaResource::OpenArtifact(Context&, const api::MediaArtifactSet&,
                                                                 const api::PublicResourceID&) {
  return Wrap(ErrPrivateResourceUnavailable, "workflow media read artifact");
}

std::unique_ptr<MediaArtifactBody> MemoryArtifactBody(std::string bytes) {
  return std::make_unique<inMemoryBody>(std::move(bytes));
}

std::string NormalizeStagedContentType(std::string_view content_type) {
  return ToLower(TrimSpace(content_type.substr(0, content_type.find(';'))));
}

std::string SniffImageContentType(std::string_view bytes) {
  using namespace std::string_view_literals;
  if (hasMagic(bytes, "\x89PNG\r\n\x1a\n"sv)) return "image/png";
  if (hasMagic(bytes, "\xff\xd8\xff"sv)) return "image/jpeg";
  if (hasMagic(bytes, "GIF87a"sv) || hasMagic(bytes, "GIF89a"sv)) return "image/gif";
  if (bytes.size() >= 12 && hasMagic(bytes, "RIFF"sv) && bytes.substr(8, 4) == "WEBP"sv) return "image/webp";
  if (bytes.size() >= 14 && hasMagic(bytes, "BM"sv)) return "image/bmp";
  return "";
}

std::string CleanStagedMediaName(std::string_view name) {
  if (auto slash = name.find_last_of("/\\"); slash != std::string_view::npos) name.remove_prefix(slash + 1);
  std::string clean;
  for (char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) continue;
    clean.push_back(c);
  }
  clean = std::string(TrimSpace(clean));
  if (clean == "." || clean == "..") return "";
  return clean;
}

void logMediaInventory(api::Logger& logger, std::string_view stage, const std::vector<api::MediaArtifact>& artifacts) {
  int64_t local = 0, selected_local = 0, hosted = 0, selected_hosted = 0;
  for (const auto& artifact : artifacts) {
    if (artifact.Kind == api::MediaArtifactScreenshot && artifact.Selected && artifact.Processing &&
        !artifact.Processing->Warning.empty()) {
      logger.Warnf("screenshots: reused stage={} index={} timestamp_seconds={:.3f} {}", stage, artifact.Index,
                   artifact.TimestampSeconds, redaction::RedactValue(artifact.Processing->Warning));
    }
    const std::string& kind = artifact.Kind.str();
    if (kind == "screenshot" || kind == "dvd_menu") {
      local++;
      if (artifact.Selected) selected_local++;
    } else if (kind == "hosted_image") {
      hosted++;
      if (artifact.Selected) selected_hosted++;
    }
  }
  logger.Debugf(
      "release workflow: media inventory stage={} artifacts={} local_images={} selected_local_images={} "
      "hosted_links={} selected_hosted_links={}",
      stage, artifacts.size(), local, selected_local, hosted, selected_hosted);
}

Result<api::MediaPlan> Module::MediaPlan(Context& ctx, std::string_view owner_id, const api::WorkflowID& workflow_id) {
  TRY(mediaReadNotCanceled(ctx, "release workflow media plan"));
  auto* planner = dynamic_cast<MediaPlanner*>(media_builder_.get());
  if (planner == nullptr) return InvalidTransition("media planner is unavailable");
  const std::string owner(TrimSpace(owner_id));
  if (owner.empty() || workflow_id.empty()) return ErrNotFound;

  std::lock_guard lock(coordinator_->CommandLock(internal::WorkflowLockKey(owner, workflow_id)));
  auto loaded = repository_->Load(ctx, owner, workflow_id);
  if (!loaded) return Wrap(loaded.error(), "release workflow media plan load");
  const State& state = *loaded;
  const auto& header = state.Workflow;
  if (!header.Release || !header.TrackerProjections) return InvalidTransition("media plan dependencies are incomplete");
  const auto* release = mediaSnapshotAt(state.Releases, *header.Release);
  const auto* projections = mediaSnapshotAt(state.Projections, *header.TrackerProjections);
  if (release == nullptr || projections == nullptr) return InvalidTransition("media plan dependencies are stale");

  const Time now = Now();
  auto downstream = TRY(resolveDownstreamTrackerSet(state, {}, "media", now));
  auto built = planner->Plan(ctx, releaseRefOf(*release), downstream.Projections(), now);
  if (!built) return Wrap(built.error(), "release workflow build media plan");
  api::MediaPlan plan = std::move(*built);

  auto id = api::MediaPlanContentID(projections->ReleaseRef, downstream.Projections(), plan.SuggestedSelections,
                                    plan.SavedTrackerImages);
  if (!id) return Wrap(id.error(), "release workflow media plan fingerprint");
  plan.ID = std::move(*id);
  plan.WorkflowID = header.ID;
  plan.Revision = header.Revision;
  plan.Release = *header.Release;
  plan.ProjectionSet = *header.TrackerProjections;
  plan.CreatedAt = now;
  if (header.Media) {
    if (const auto* media = mediaSnapshotAt(state.Media, *header.Media)) plan.ExistingArtifacts = media->Artifacts;
  }
  logMediaInventory(*logger_, "plan", plan.ExistingArtifacts);
  return plan;
}

Result<api::FramePreview> Module::PreviewFrame(Context& caller_ctx, std::string_view owner_id,
                                               const api::WorkflowID& workflow_id,
                                               api::WorkflowRevision expected_revision, std::string_view disc_id,
                                               double timestamp_seconds) {
  const std::string owner(TrimSpace(owner_id));
  Context ctx = TRY(activeMutationContext(caller_ctx, owner, workflow_id));
  TRY(requireActiveConfig(ctx));
  TRY(mediaReadNotCanceled(ctx, "release workflow preview frame"));
  // A NaN would slip past the sign check and reach the renderer as a seek position.
  if (!std::isfinite(timestamp_seconds)) return InvalidTransition("frame preview timestamp must be finite");
  if (timestamp_seconds < 0) return InvalidTransition("frame preview timestamp cannot be negative");
  auto* planner = dynamic_cast<MediaPlanner*>(media_builder_.get());
  if (planner == nullptr) return InvalidTransition("frame preview service is unavailable");
  if (owner.empty() || workflow_id.empty() || expected_revision == 0) return ErrNotFound;

  std::lock_guard lock(coordinator_->CommandLock(internal::WorkflowLockKey(owner, workflow_id)));
  auto loaded = repository_->Load(ctx, owner, workflow_id);
  if (!loaded) return Wrap(loaded.error(), "release workflow preview frame load");
  const auto& header = loaded->Workflow;
  if (header.Revision != expected_revision) return ErrRevisionConflict;
  if (!header.Release) return InvalidTransition("prepared release is unavailable");
  const auto* release = mediaSnapshotAt(loaded->Releases, *header.Release);
  if (release == nullptr) return InvalidTransition("prepared release is stale");

  auto rendered = planner->PreviewFrame(ctx, releaseRefOf(*release), disc_id, timestamp_seconds);
  if (!rendered) return Wrap(rendered.error(), "release workflow preview frame");
  auto preview_id = TRY(NewID("preview"));
  const Time expires_at = Now().Add(kFramePreviewRetention);
  auto content = std::make_shared<MediaPreviewResource>(std::move(*rendered));
  const MediaPreviewContent& kept = content->content;

  api::FramePreview preview;
  preview.Processing = kept.Processing;
  preview.ID = api::PublicResourceID(preview_id);
  preview.WorkflowID = workflow_id;
  preview.WorkflowRevision = expected_revision;
  preview.Release = *header.Release;
  preview.DiscID = kept.DiscID;
  preview.DiscName = kept.DiscName;
  preview.TimestampSeconds = kept.TimestampSeconds;
  preview.ExpiresAt = expires_at;
  if (auto put = private_->Put(owner, workflow_id, std::string(kPreviewPrefix) + preview_id, content, expires_at);
      !put) {
    return Wrap(put.error(), "release workflow retain frame preview");
  }
  return preview;
}

Result<MediaArtifactContent> Module::PreviewArtifact(Context& ctx, std::string_view owner_id,
                                                     const api::WorkflowID& workflow_id, std::string_view preview_id) {
  TRY(mediaReadNotCanceled(ctx, "release workflow preview artifact"));
  const std::string owner(TrimSpace(owner_id));
  auto value = private_->Get(owner, workflow_id, std::string(kPreviewPrefix) + std::string(preview_id), Now());
  if (!value) return Wrap(value.error(), "release workflow preview artifact resource");
  const auto* preview = dynamic_cast<const MediaPreviewResource*>(value->get());
  if (preview == nullptr) return ErrPrivateResourceUnavailable;
  MediaArtifactContent out;
  out.Body = MemoryArtifactBody(preview->content.Bytes);
  out.ContentType = preview->content.ContentType;
  return out;
}

Result<Module::StagedMedia> Module::StageMediaResource(Context& caller_ctx, std::string_view owner_id,
                                                       const api::WorkflowID& workflow_id,
                                                       api::WorkflowRevision expected_revision,
                                                       const StagedMediaContent& content) {
  const std::string owner(TrimSpace(owner_id));
  Context ctx = TRY(activeMutationContext(caller_ctx, owner, workflow_id));
  TRY(requireActiveConfig(ctx));
  TRY(mediaReadNotCanceled(ctx, "release workflow stage media"));
  const std::string declared = NormalizeStagedContentType(content.ContentType);
  if (owner.empty() || workflow_id.empty() || expected_revision == 0) return ErrNotFound;
  if (content.Bytes.empty() || !declared.starts_with("image/")) {
    return InvalidTransition("staged media must be a non-empty image");
  }
  // The upload comes from outside: its size is bounded, and the type that later steps rely on
  // is the one its bytes show, not the label it came with.
  if (content.Bytes.size() > kMaxStagedMediaBytes) return InvalidTransition("staged media exceeds 64 MiB");
  const std::string sniffed = SniffImageContentType(content.Bytes);
  if (sniffed.empty()) return InvalidTransition("staged media must be a non-empty image");

  std::lock_guard lock(coordinator_->CommandLock(internal::WorkflowLockKey(owner, workflow_id)));
  auto loaded = repository_->Load(ctx, owner, workflow_id);
  if (!loaded) return Wrap(loaded.error(), "release workflow stage media load");
  if (loaded->Workflow.Revision != expected_revision) return ErrRevisionConflict;

  auto resource_id = TRY(NewID("resource"));
  auto staged = std::make_shared<StagedMediaResource>(
      StagedMediaContent{CleanStagedMediaName(content.Name), content.Bytes, sniffed});
  if (auto put = private_->Put(owner, workflow_id, std::string(kStagedMediaResourcePrefix) + resource_id, staged,
                               Now().Add(kStagedMediaRetention));
      !put) {
    return Wrap(put.error(), "release workflow retain staged media");
  }
  return StagedMedia{resource_id, sniffed, static_cast<int64_t>(content.Bytes.size())};
}

Result<MediaArtifactContent> Module::MediaArtifact(Context& ctx, std::string_view owner_id,
                                                   const api::WorkflowID& workflow_id,
                                                   const api::PublicResourceID& artifact_id,
                                                   const api::MediaArtifactSetRef& media) {
  TRY(mediaReadNotCanceled(ctx, "release workflow media artifact"));
  const std::string owner(TrimSpace(owner_id));
  if (owner.empty() || workflow_id.empty() || media.ID.empty() || artifact_id.empty() || media.Revision == 0) {
    return ErrNotFound;
  }
  std::lock_guard lock(coordinator_->CommandLock(internal::WorkflowLockKey(owner, workflow_id)));
  auto loaded = repository_->Load(ctx, owner, workflow_id);
  if (!loaded) return Wrap(loaded.error(), "release workflow media artifact load");
  const auto& header = loaded->Workflow;
  if (!header.Media || *header.Media != media) return ErrRevisionConflict;
  const auto* set = mediaSnapshotAt(loaded->Media, media);
  if (set == nullptr) return ErrRevisionConflict;

  auto value = private_->Get(owner, workflow_id, std::string(kMediaResourcePrefix) + media.ID.str(), Now());
  if (!value) return Wrap(value.error(), "release workflow media artifact resource");
  auto* retained = dynamic_cast<RetainedMediaResource*>(value->get());
  if (retained == nullptr) return ErrPrivateResourceUnavailable;
  auto opened = retained->OpenArtifact(ctx, *set, artifact_id);
  if (!opened) return Wrap(opened.error(), "release workflow open media artifact");
  return std::move(*opened);
}

}  // namespace strev::releaseworkflow
