// Adapters that bind the workflow engine's ports to the core: the progress of the input
// verification and the check that the configuration generation this core serves is still
// the active one. They keep no state between calls, so a failed call can be repeated.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "api/application.h"
#include "base/context.h"
#include "base/result.h"
#include "releaseworkflow/ports.h"

namespace strev::core {

// The byte progress of one input verification, reported as "source_inspection" preparation
// progress: the first call always reports, later ones only once at least five more percent
// are done, and a call that reaches the total always reports. Each verification has its own.
class VerificationProgress {
 public:
  explicit VerificationProgress(const Context& ctx) : ctx_(ctx) {}
  // The path is not used.
  void operator()(std::string_view path, int64_t done, int64_t total);

 private:
  const Context& ctx_;
  int64_t last_percent_ = -5;
};

// The guard the engine calls before it admits work: the stored activation must name exactly
// this generation and fingerprint, else the fixed error "config activation: generation
// changed"; a load failure is "load active config generation: ...".
using ConfigActivationLoader = std::function<Result<api::ConfigActivation>(Context& ctx)>;
releaseworkflow::ConfigActivationGuard configActivationGuard(ConfigActivationLoader load, uint64_t generation,
                                                             api::WorkflowFingerprint fingerprint);

}  // namespace strev::core
