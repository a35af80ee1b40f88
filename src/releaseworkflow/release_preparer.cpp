#include "releaseworkflow/release_preparer.h"

#include <fmt/format.h>

namespace strev::releaseworkflow {

namespace {

Error notConfigured(std::string_view operation) {
  return Error::New(fmt::format("release workflow preparer: {} is not configured", operation));
}

}  // namespace

Result<bool> ReleasePreparerFunc::CorrectionsCurrent(Context& ctx, std::string_view source_path, uint64_t revision) {
  if (!CorrectionsCurrentFunc) return true;
  return CorrectionsCurrentFunc(ctx, source_path, revision);
}

Result<bool> ReleasePreparerFunc::CorrectionsUnchanged(Context& ctx, const api::PrepareInput& input,
                                                       const api::ReleaseCorrectionUpdate& update, uint64_t revision) {
  if (!CorrectionsUnchangedFunc) return false;
  return CorrectionsUnchangedFunc(ctx, input, update, revision);
}

Result<api::PrepareResult> ReleasePreparerFunc::Prepare(Context& ctx, const api::PrepareInput& input) {
  if (!PrepareFunc) return notConfigured("Prepare");
  return PrepareFunc(ctx, input);
}

Result<api::PrepareResult> ReleasePreparerFunc::PrepareResolved(Context& ctx,
                                                                const api::ResolvedPreparationInput& resolved) {
  if (PrepareResolvedFunc) return PrepareResolvedFunc(ctx, resolved);
  api::PrepareResult result = TRY(Prepare(ctx, resolved.Input));
  result.EffectiveInstructions = resolved.Input.Instructions;
  return result;
}

Result<api::PreparedReleaseDisplay> ReleasePreparerFunc::ResolveDisplay(Context& ctx, const api::ReleaseRef& ref) {
  if (!DisplayFunc) return notConfigured("ResolveDisplay");
  return DisplayFunc(ctx, ref);
}

Result<api::DuplicateSubject> ReleasePreparerFunc::ResolveDuplicateSubject(Context& ctx,
                                                                           const api::DuplicateCheckInput& input) {
  if (!DuplicateFunc) return notConfigured("ResolveDuplicateSubject");
  return DuplicateFunc(ctx, input);
}

Result<api::ResolvedPreparationInput> ReleasePreparerFunc::ResolveInput(Context& ctx, const api::PrepareInput& input,
                                                                        const api::ReleaseCorrectionUpdate& update) {
  if (ResolveInputFunc) return ResolveInputFunc(ctx, input, update);
  api::ResolvedPreparationInput resolved;
  resolved.Input = input;
  return resolved;
}

Result<api::UploadSubject> ReleasePreparerFunc::ResolveUploadSubject(Context& ctx,
                                                                     const api::UploadSubjectInput& input) {
  if (!SubjectFunc) return notConfigured("ResolveUploadSubject");
  return SubjectFunc(ctx, input);
}

}  // namespace strev::releaseworkflow
