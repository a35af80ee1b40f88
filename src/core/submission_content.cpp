#include "core/submission_content.h"

#include "torrent/inventory.h"

namespace strev::core {

Result<api::SubmissionContentIdentity> workflowSubmissionContentIdentity(const api::SourceContentIdentity& source,
                                                                         const api::TorrentSubject& request) {
  auto inventory = torrent::ResolveSubmissionContentInventory(request);
  if (!inventory) return Wrap(inventory.error(), "workflow upload plan: resolve submitted content scope");
  if (!inventory->Available) return Error::New("workflow upload plan: submitted content scope is unavailable");
  auto identity = torrent::SubmissionContentIdentity(inventory->Kind, inventory->Files, source);
  if (!identity) return Wrap(identity.error(), "workflow upload plan: verify submitted content scope");
  return identity;
}

}  // namespace strev::core
