// The corrections side of the prepared-release module: the effective preparation input of a
// source from its stored corrections and an update, written back by compare-and-swap.
//
// A resolution holds the source's gate for its whole run, so it never overlaps a preparation
// or another resolution of the same source. Writers outside the gate (another process on the
// same database) are met optimistically: a lost swap starts a new attempt from freshly loaded
// corrections, without limit, unless the caller pinned the revision it expects.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "api/apply_corrections.h"
#include "api/corrections.h"
#include "api/preparation_input.h"
#include "base/context.h"
#include "base/result.h"
#include "preparedrelease/source_gate.h"
#include "preparedrelease/store.h"

namespace strev::preparedrelease {

class Module {
 public:
  // `store` must outlive the module.
  explicit Module(Store* store) : store_(store) {}

  Result<api::ResolvedPreparationInput> ResolveInput(const Context& ctx, const api::PrepareInput& input,
                                                     const api::ReleaseCorrectionUpdate& update);
  // True when the stored corrections of the path are at `revision`.
  Result<bool> CorrectionsCurrent(const Context& ctx, std::string_view source_path, uint64_t revision);

  SourceGates& gates() { return gates_; }

 private:
  struct Resolution {
    api::ResolvedPreparationInput resolved;
    bool unchanged = false;
  };
  Result<Resolution> resolveInput(const Context& ctx, std::optional<uint64_t> expected,
                                  const api::PrepareInput& input, api::ReleaseCorrectionUpdate update);

  Store* store_;
  SourceGates gates_;
};

// True when a content correction made against `previous` no longer fits `current`.
bool contentBindingChanged(const api::ContentBinding& previous, const api::ContentBinding& current);
// Binds each content-bound ref that has a value to `binding` and takes it off the stale list.
void bindExplicitCorrections(api::StoredReleaseCorrectionsV1& corrections,
                             const std::vector<api::CorrectionFieldRef>& refs, const api::ContentBinding& binding);
// Marks every bound field whose binding changed as stale (explicit fields aside), sorted.
void markStaleContent(api::StoredReleaseCorrectionsV1& corrections, const std::vector<api::CorrectionFieldRef>& explicit_refs,
                      const api::ContentBinding& binding);
// Drops the provider-owned values (titles; with `year_provider_owned` the year fields too).
void discardProviderOwnedCorrections(api::StoredReleaseCorrectionsV1& corrections, bool year_provider_owned);

}  // namespace strev::preparedrelease
