// Fetching the details of a provider's search candidates with bounded parallelism.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "api/identity.h"
#include "base/context.h"
#include "base/result.h"

namespace strev::metautil {

// At most this many detail fetches run at once ...
inline constexpr size_t kEnrichmentWorkers = 4;
// ... over the first this many candidates; later candidates are not fetched.
inline constexpr size_t kEnrichedCandidates = 20;

// Fills one candidate's details. It must touch only the candidate it is given and should
// return soon after the context ends.
using CandidateDetails = std::function<Result<void>(const Context&, api::ExternalIdentityCandidate&)>;

// Fetches the details of the first kEnrichedCandidates candidates in list order on up to
// kEnrichmentWorkers worker threads, and records on each candidate's DetailsStatus whether
// they were fetched: "complete", or "partial" when the fetch failed (the failure is not
// passed on) or the candidate lies beyond the first kEnrichedCandidates. The caller's thread
// waits for every worker; the list must not be resized or read until the call returns.
//
// When the context ends, fetches that have not begun are not made (their candidates keep
// their status) and the call fails with "candidate enrichment: candidate enrichment canceled:
// <context error>" or, for a fetch that ended after the context did, "candidate enrichment:
// <context error>". An exception thrown by `details` counts as a failed fetch.
Result<void> EnrichCandidates(const Context& ctx, std::vector<api::ExternalIdentityCandidate>& candidates,
                              const CandidateDetails& details);

}  // namespace strev::metautil
