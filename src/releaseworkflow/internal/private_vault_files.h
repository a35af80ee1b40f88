// File helpers shared by the vault's single-resource and bulk operations.
#pragma once

#include <string>
#include <string_view>

#include "releaseworkflow/private_vault.h"

namespace strev::releaseworkflow::private_vault_files {

// Deletes a file; one that does not exist is success.
Result<void> RemoveIfPresent(const std::string& path);
// Atomically replaces `path` with `bytes` (mode 0600, directory 0700).
Result<void> WriteRestrictedFile(const std::string& path, std::string_view bytes);
// Decodes a metadata record; keys match without regard to case, unknown keys are ignored.
Result<PrivateArtifactVault::Metadata> DecodeMetadata(std::string_view text);

}  // namespace strev::releaseworkflow::private_vault_files
