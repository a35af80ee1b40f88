#include "metadata/metautil/enrich.h"

#include <atomic>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

namespace strev::metautil {
namespace {

const api::MetadataEvidenceStatus kComplete{"complete"};
const api::MetadataEvidenceStatus kPartial{"partial"};

// The work of one enrichment: candidates are handed out in list order, the first failure is
// kept and cancels the group.
class Enrichment {
 public:
  Enrichment(const Context& ctx, std::vector<api::ExternalIdentityCandidate>& candidates,
             const CandidateDetails& details, size_t count)
      : group_(ctx.WithCancel()), candidates_(candidates), details_(details), count_(count) {}

  // Takes candidates until none is left. Runs on a worker thread, or on the caller's when no
  // worker could be started.
  void Work() {
    for (size_t i = next_.fetch_add(1); i < count_; i = next_.fetch_add(1)) {
      if (auto failed = Task(candidates_[i]); !failed) Fail(std::move(failed).error());
    }
  }

  std::optional<Error> first_failure() {
    std::lock_guard lock(mu_);
    return failure_;
  }

 private:
  Result<void> Task(api::ExternalIdentityCandidate& candidate) {
    if (auto err = group_.Err()) return Wrap(*err, "candidate enrichment canceled");
    candidate.DetailsStatus = kComplete;
    bool fetched = false;
    try {
      fetched = details_(group_, candidate).has_value();
    } catch (...) {
      // A throwing provider is a failed fetch; nothing may leave a worker thread.
    }
    if (!fetched) candidate.DetailsStatus = kPartial;
    if (auto err = group_.Err()) return *err;
    return Ok();
  }

  void Fail(Error err) {
    {
      std::lock_guard lock(mu_);
      if (!failure_) failure_ = std::move(err);
    }
    group_.Cancel();
  }

  const Context group_;
  std::vector<api::ExternalIdentityCandidate>& candidates_;
  const CandidateDetails& details_;
  const size_t count_;
  std::atomic<size_t> next_{0};
  std::mutex mu_;
  std::optional<Error> failure_;  // guarded by mu_
};

}  // namespace

Result<void> EnrichCandidates(const Context& ctx, std::vector<api::ExternalIdentityCandidate>& candidates,
                              const CandidateDetails& details) {
  const size_t count = std::min(candidates.size(), kEnrichedCandidates);
  Enrichment enrichment(ctx, candidates, details, count);
  {
    std::vector<std::jthread> workers;
    for (size_t w = 0; w < std::min(count, kEnrichmentWorkers); ++w) {
      try {
        workers.emplace_back([&enrichment] { enrichment.Work(); });
      } catch (const std::system_error&) {
        break;  // the workers already running take the remaining candidates
      }
    }
    if (workers.empty()) enrichment.Work();
    // Candidates beyond the fetched ones are never fetched; the workers touch none of them.
    for (size_t i = count; i < candidates.size(); ++i) candidates[i].DetailsStatus = kPartial;
  }  // joins the workers
  if (auto failure = enrichment.first_failure()) return Wrap(*failure, "candidate enrichment");
  return Ok();
}

}  // namespace strev::metautil
