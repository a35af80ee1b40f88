#include "releaseworkflow/composite_media_inputs.h"

#include <mutex>

#include "api/media_binding.h"
#include "base/strings.h"
#include "releaseworkflow/composite_upload.h"
#include "releaseworkflow/errors.h"
#include "releaseworkflow/internal/operation_keys.h"
#include "releaseworkflow/module.h"

namespace strev::releaseworkflow {

namespace {

const ContextKey<CompositeUploadMediaInputs> compositeUploadMediaInputsKey("releaseworkflow.compositeUploadMediaInputs");

}  // namespace

Context WithCompositeUploadMediaInputs(const Context& ctx, CompositeUploadMediaInputs inputs) {
  return ctx.WithValue(compositeUploadMediaInputsKey,
                       std::make_shared<const CompositeUploadMediaInputs>(std::move(inputs)));
}

CompositeUploadMediaInputs compositeUploadMediaInputsFromContext(const Context& ctx) {
  auto value = ctx.Value(compositeUploadMediaInputsKey);
  return value ? *value : CompositeUploadMediaInputs{};
}

Result<void> ensureCompositeUploadMediaInputs(Module& module, Context& ctx, std::string_view owner_id,
                                              const api::WorkflowID& workflow_id, api::WorkflowRevision revision,
                                              const api::CreateReleaseWorkflowUploadRequest& request,
                                              const CompositeUploadMediaInputs& inputs) {
  const bool comparisons = !request.Media.Screenshots.ComparisonPaths.empty();
  const bool menus = !request.Media.DVDMenus.MenuPaths.empty();
  if (!comparisons && !menus) return Ok();
  if (comparisons && inputs.Comparisons.empty()) {
    return Error::New("release workflow start upload: comparison paths were not resolved by the input adapter");
  }
  if (menus && inputs.DVDMenus.empty()) {
    return Error::New("release workflow start upload: DVD menu paths were not resolved by the input adapter");
  }
  const std::string owner(TrimSpace(owner_id));
  {
    auto loaded = module.repository().Load(ctx, owner, workflow_id);
    if (!loaded) return Wrap(loaded.error(), "release workflow load staged upload media");
    if (!loaded->Composite) return InvalidTransition("composite upload session is unavailable");
    // A replayed start stages nothing twice.
    if (!loaded->Composite->ManualMedia.Attachments.empty()) return Ok();
  }

  std::vector<api::MediaAttachment> attachments;
  auto stage = [&](const StagedMediaContent& content, const api::MediaArtifactKind& kind,
                   const api::ScreenshotPurpose& purpose, std::string_view wrap) -> Result<void> {
    auto staged = module.StageMediaResource(ctx, owner, workflow_id, revision, content);
    if (!staged) return Wrap(staged.error(), wrap);
    api::MediaAttachment attachment;
    attachment.Resource =
        api::WorkflowResourceRef{api::WorkflowResourceID(staged->ResourceID), staged->ContentType, staged->SizeBytes};
    attachment.Kind = kind;
    attachment.Purpose = purpose;
    attachment.Order = static_cast<int64_t>(attachments.size());
    attachments.push_back(std::move(attachment));
    return Ok();
  };
  for (const auto& content : inputs.Comparisons) {
    TRY(stage(content, api::MediaArtifactScreenshot, api::ScreenshotPurposeFinal,
              "release workflow stage comparison image"));
  }
  for (const auto& content : inputs.DVDMenus) {
    TRY(stage(content, api::MediaArtifactDVDMenu, api::ScreenshotPurposeMenu, "release workflow stage DVD menu image"));
  }

  std::lock_guard lock(module.coordinator().CommandLock(internal::WorkflowLockKey(owner, workflow_id)));
  auto reloaded = module.repository().Load(ctx, owner, workflow_id);
  if (!reloaded) return Wrap(reloaded.error(), "release workflow reload staged upload media");
  State state = std::move(*reloaded);
  if (state.Workflow.Revision != revision || !state.Composite) return ErrRevisionConflict;
  if (!state.Composite->ManualMedia.Attachments.empty()) return Ok();
  state.Composite->ManualMedia.Attachments = std::move(attachments);
  if (auto saved = saveCompositeMetadata(module, ctx, owner, state); !saved) {
    return Wrap(saved.error(), "release workflow retain staged upload media");
  }
  return Ok();
}

}  // namespace strev::releaseworkflow
