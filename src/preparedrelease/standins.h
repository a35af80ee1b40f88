// What the application wires in place of the metadata service's evidence pipeline and the
// external-identity resolver while those are not part of the program: each call fails with a
// clear "… unavailable" error, so a preparation stops before it commits anything.
#pragma once

#include "base/error.h"
#include "preparedrelease/evidence_collector.h"
#include "preparedrelease/identity_port.h"

namespace strev::preparedrelease {

inline const Error ErrMetadataPipelineUnavailable = Error::Sentinel("metadata pipeline unavailable");
inline const Error ErrIdentityResolverUnavailable = Error::Sentinel("external identity resolver unavailable");

class UnavailableEvidencePipeline final : public EvidencePipeline, public PrivateResourcesPipeline {
 public:
  Result<preparationstate::State> CollectPreparationEvidence(const Context&, const preparationstate::Request&) override {
    return ErrMetadataPipelineUnavailable;
  }
  Result<preparationstate::State> HydratePrivateResources(const Context&, const preparationstate::Request&) override {
    return ErrMetadataPipelineUnavailable;
  }
};

class UnavailableIdentityResolver final : public IdentityResolver {
 public:
  Result<IdentityResult> Resolve(const Context&, const IdentityRequest&) override {
    return ErrIdentityResolverUnavailable;
  }
};

}  // namespace strev::preparedrelease
