// The evidence collector: the module's Collector over the metadata service's preparation
// evidence pipeline.
//
// It runs the pipeline for a source, turns the pipeline's working record into collected
// facts and private resources, applies the user's manual Blu-ray product choice, confirms
// HDR10+ per disc report from captures of the same source fingerprint, and keeps the
// pipeline's identity candidate of the source aside until the identity resolver takes it
// (once) through ResolveIdentityCandidate. One collector serves the module and the resolver;
// every method may be called from any task.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "api/identity.h"
#include "api/provider_metadata.h"
#include "base/context.h"
#include "base/result.h"
#include "preparationstate/state.h"
#include "preparedrelease/collector.h"
#include "preparedrelease/identity_port.h"

namespace strev::preparedrelease {

// The metadata service's seven-stage evidence pipeline.
class EvidencePipeline {
 public:
  virtual ~EvidencePipeline() = default;
  // On success the state's SourcePath is the request's source path, and the HDR captures of
  // its discs carry leases that now belong to the caller.
  virtual Result<preparationstate::State> CollectPreparationEvidence(const Context& ctx,
                                                                     const preparationstate::Request& request) = 0;
};

// Offered by pipelines that can run only the stages that find the private resources.
class PrivateResourcesPipeline {
 public:
  virtual ~PrivateResourcesPipeline() = default;
  virtual Result<preparationstate::State> HydratePrivateResources(const Context& ctx,
                                                                  const preparationstate::Request& request) = 0;
};

// The identity candidate the pipeline collected for a source.
struct CandidateEvidence {
  api::ExternalIdentity Identity;
  api::SourceScopedMetadata Metadata;
  std::vector<api::ExternalIdentityCandidate> Candidates;
};

// Where the identity resolver asks for the candidate of a source; ErrNotFound means none.
class CandidateSource {
 public:
  virtual ~CandidateSource() = default;
  virtual Result<CandidateEvidence> ResolveIdentityCandidate(const Context& ctx, const IdentityRequest& request) = 0;
};

class EvidenceCollector final : public Collector, public PrivateResourceHydrator, public CandidateSource {
 public:
  // "prepared release: metadata evidence pipeline is required" without a pipeline.
  static Result<std::shared_ptr<EvidenceCollector>> New(std::shared_ptr<EvidencePipeline> pipeline);

  Result<CollectedFacts> Collect(const Context& ctx, const preparationstate::Request& request) override;
  Result<CollectedResources> HydratePrivateResources(const Context& ctx,
                                                     const preparationstate::Request& request) override;
  // Hands out the pending candidate of the request's source and forgets it; ErrNotFound when
  // there is none.
  Result<CandidateEvidence> ResolveIdentityCandidate(const Context& ctx, const IdentityRequest& request) override;

 private:
  explicit EvidenceCollector(std::shared_ptr<EvidencePipeline> pipeline) : pipeline_(std::move(pipeline)) {}
  std::shared_ptr<EvidencePipeline> pipeline_;
  std::mutex mu_;
  std::map<std::string, CandidateEvidence> pending_;  // by canonical source key; guarded by mu_
};

// The mapping steps, exposed for the collector's tests.
Result<void> applyBlurayFactInstruction(preparationstate::State& state,
                                        const std::optional<api::BluraySelection>& selection);
CollectedFacts mapCollectedFacts(const preparationstate::State& state);
CollectedResources collectedResources(const preparationstate::State& state);
api::DiscFacts collectedDiscFacts(const preparationstate::State& state);

}  // namespace strev::preparedrelease
