#include "api/capabilities.h"

namespace strev::api {

Result<void> RepositoryCapabilities::Validate() const {
  if (!ports_.ReleaseState) return Error::New("api: release state repository is required");
  if (!ports_.Prepared) return Error::New("api: prepared release repository is required");
  if (!ports_.MetadataEvidence) return Error::New("api: metadata evidence repository is required");
  if (!ports_.Selections) return Error::New("api: release selection repository is required");
  if (!ports_.History) return Error::New("api: history repository is required");
  if (!ports_.Uploads) return Error::New("api: upload ledger repository is required");
  if (!ports_.Trackers) return Error::New("api: tracker state repository is required");
  if (!ports_.Media) return Error::New("api: media asset repository is required");
  if (!ports_.Workflows) return Error::New("api: release workflow state repository is required");
  return Ok();
}

bool RepositoryCapabilities::IsZero() const {
  return !ports_.ReleaseState && !ports_.Prepared && !ports_.MetadataEvidence && !ports_.Selections &&
         !ports_.History && !ports_.Uploads && !ports_.Trackers && !ports_.Media && !ports_.MediaReuse &&
         !ports_.DescriptionReuse && !ports_.Workflows;
}

}  // namespace strev::api
