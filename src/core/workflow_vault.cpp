#include "core/workflow_vault.h"

#include <utility>

#include "base/error.h"
#include "core/media_artifacts_codec.h"
#include "services/db/media_reuse_store.h"
#include "services/db/media_store.h"
#include "services/db/repository.h"

namespace strev::core {

std::vector<releaseworkflow::PrivateResourceCodec> workflowPrivateResourceCodecs(
    const workflowMediaBuilder& media, dupeAssessmentDecoder decode_assessment) {
  using releaseworkflow::PrivateValue;
  std::vector<releaseworkflow::PrivateResourceCodec> codecs;

  releaseworkflow::PrivateResourceCodec dupes;
  dupes.Kind = std::string(kWorkflowDupeEvidenceKind);
  dupes.Decode = [decode = std::move(decode_assessment)](std::string_view bytes) -> Result<PrivateValue> {
    return PrivateValue(TRY(decodeWorkflowDupePrivateEvidence(bytes, decode)));
  };
  dupes.DecodeForRelease = [](std::string_view) -> Result<PrivateValue> { return PrivateValue(); };
  codecs.push_back(std::move(dupes));

  auto builder = std::make_shared<const workflowMediaBuilder>(media);
  releaseworkflow::PrivateResourceCodec artifacts;
  artifacts.Kind = std::string(kWorkflowMediaArtifactsKind);
  artifacts.Decode = [builder](std::string_view bytes) -> Result<PrivateValue> {
    auto decoded = TRY(decodeWorkflowMediaPrivateArtifacts(bytes, *builder));
    verifyWorkflowMediaImageFormats(*decoded);
    return PrivateValue(std::move(decoded));
  };
  artifacts.DecodeForRelease = [builder](std::string_view bytes) -> Result<PrivateValue> {
    return PrivateValue(TRY(decodeWorkflowMediaPrivateArtifacts(bytes, *builder)));
  };
  codecs.push_back(std::move(artifacts));
  return codecs;
}

Result<std::shared_ptr<releaseworkflow::PrivateArtifactVault>> newWorkflowPrivateArtifactVault(
    std::string_view db_path, const workflowMediaBuilder& media, dupeAssessmentDecoder decode_assessment) {
  auto vault =
      releaseworkflow::PrivateArtifactVault::New(releaseworkflow::PrivateArtifactVaultRoot(db_path),
                                                 workflowPrivateResourceCodecs(media, std::move(decode_assessment)));
  if (!vault) return Wrap(vault.error(), "open workflow private artifact vault");
  return std::shared_ptr<releaseworkflow::PrivateArtifactVault>(std::move(*vault));
}

Result<std::shared_ptr<releaseworkflow::PrivateArtifactVault>> NewRecoveryPrivateArtifactVault(
    db::SQLiteRepository* repository) {
  std::string path = repository == nullptr ? std::string() : repository->DBPath();
  auto media = std::make_shared<mediaModule>();
  if (repository != nullptr) {
    media->hosted_images = std::make_shared<db::MediaStore>(repository);
    media->media_reuse = std::make_shared<db::MediaReuseStore>(repository);
  }
  workflowMediaBuilder builder;
  builder.media = std::move(media);
  return newWorkflowPrivateArtifactVault(path, builder);
}

}  // namespace strev::core
