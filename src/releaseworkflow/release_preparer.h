// ReleasePreparerFunc: a ReleasePreparer made of functions, for hosts and tests that supply
// only some of the preparer's operations.
#pragma once

#include <functional>

#include "releaseworkflow/ports.h"

namespace strev::releaseworkflow {

class ReleasePreparerFunc final : public ReleasePreparer {
 public:
  // Missing: reports current.
  std::function<Result<bool>(Context&, std::string_view, uint64_t)> CorrectionsCurrentFunc;
  // Missing: reports changed.
  std::function<Result<bool>(Context&, const api::PrepareInput&, const api::ReleaseCorrectionUpdate&, uint64_t)>
      CorrectionsUnchangedFunc;
  // Required by Prepare, and by PrepareResolved when PrepareResolvedFunc is missing.
  std::function<Result<api::PrepareResult>(Context&, const api::PrepareInput&)> PrepareFunc;
  // Missing: the resolved input is the given input, everything else empty.
  std::function<Result<api::ResolvedPreparationInput>(Context&, const api::PrepareInput&,
                                                      const api::ReleaseCorrectionUpdate&)>
      ResolveInputFunc;
  // Missing: PrepareFunc with the resolved input's Input, whose Instructions then become the
  // result's EffectiveInstructions.
  std::function<Result<api::PrepareResult>(Context&, const api::ResolvedPreparationInput&)> PrepareResolvedFunc;
  std::function<Result<api::PreparedReleaseDisplay>(Context&, const api::ReleaseRef&)> DisplayFunc;
  std::function<Result<api::UploadSubject>(Context&, const api::UploadSubjectInput&)> SubjectFunc;
  std::function<Result<api::DuplicateSubject>(Context&, const api::DuplicateCheckInput&)> DuplicateFunc;

  // The required functions (PrepareFunc, DisplayFunc, SubjectFunc, DuplicateFunc) answer
  // "release workflow preparer: <operation> is not configured" when missing.
  Result<bool> CorrectionsCurrent(Context& ctx, std::string_view source_path, uint64_t revision) override;
  Result<bool> CorrectionsUnchanged(Context& ctx, const api::PrepareInput& input,
                                    const api::ReleaseCorrectionUpdate& update, uint64_t revision) override;
  Result<api::PrepareResult> Prepare(Context& ctx, const api::PrepareInput& input) override;
  Result<api::PrepareResult> PrepareResolved(Context& ctx, const api::ResolvedPreparationInput& resolved) override;
  Result<api::PreparedReleaseDisplay> ResolveDisplay(Context& ctx, const api::ReleaseRef& ref) override;
  Result<api::DuplicateSubject> ResolveDuplicateSubject(Context& ctx, const api::DuplicateCheckInput& input) override;
  Result<api::ResolvedPreparationInput> ResolveInput(Context& ctx, const api::PrepareInput& input,
                                                     const api::ReleaseCorrectionUpdate& update) override;
  Result<api::UploadSubject> ResolveUploadSubject(Context& ctx, const api::UploadSubjectInput& input) override;
};

}  // namespace strev::releaseworkflow
