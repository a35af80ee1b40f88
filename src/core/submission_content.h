// The content a tracker submission will carry, proved against the prepared source.
#pragma once

#include "api/content_identity.h"
#include "api/source_facts.h"
#include "api/stage_subjects.h"
#include "base/result.h"

namespace strev::core {

// The identity of the files the torrent of `request` will describe, each checked against the
// sampled evidence of the prepared source. Fails with "workflow upload plan: resolve
// submitted content scope: ...", "workflow upload plan: submitted content scope is
// unavailable" (no content, e.g. a ".torrent" source) or "workflow upload plan: verify
// submitted content scope: ..." (a file without matching evidence).
Result<api::SubmissionContentIdentity> workflowSubmissionContentIdentity(const api::SourceContentIdentity& source,
                                                                         const api::TorrentSubject& request);

}  // namespace strev::core
