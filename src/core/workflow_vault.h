// The private artifact vault the core opens beside the database, with the codecs of the
// private resources the workflow stages keep there.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "core/dupe_evidence_codec.h"
#include "core/media_module.h"
#include "releaseworkflow/private_vault.h"

namespace strev::db {
class SQLiteRepository;
}

namespace strev::core {

// The core's codecs, in registration order: duplicate evidence, then media artifacts. The
// media codec reads its services and repositories from one copy of `media`; its Decode also
// verifies the image formats against the files, its release decoding does not. Duplicate
// evidence decodes to nothing for release: it holds nothing to release.
std::vector<releaseworkflow::PrivateResourceCodec> workflowPrivateResourceCodecs(
    const workflowMediaBuilder& media, dupeAssessmentDecoder decode_assessment);

// The vault at PrivateArtifactVaultRoot(db_path) with the core's codecs. Failure: "open
// workflow private artifact vault: ...".
Result<std::shared_ptr<releaseworkflow::PrivateArtifactVault>> newWorkflowPrivateArtifactVault(
    std::string_view db_path, const workflowMediaBuilder& media,
    dupeAssessmentDecoder decode_assessment = unavailableDupeAssessment);

// The same vault, root and codec kinds, built from the repository alone (no core): the media
// codec has no services and no logger, only the repository's media stores. The repository
// must outlive the vault.
Result<std::shared_ptr<releaseworkflow::PrivateArtifactVault>> NewRecoveryPrivateArtifactVault(
    db::SQLiteRepository* repository);

}  // namespace strev::core
