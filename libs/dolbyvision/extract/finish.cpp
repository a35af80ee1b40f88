// The single-file ending of a push stream: resolve the clip's pictures into presentation
// order, apply the presentation edit, build the extraction, and release every charge.
#include <memory>

#include "dolbyvision/extract/stream.h"
#include "hevc/errors.h"
#include "hevc/flavour.h"
#include "hevc/resolver.h"

namespace strev::dolbyvision::extract {

namespace {

constexpr int64_t kResolutionBase = 2'097'152;
constexpr int64_t kResolutionCharge = 2'228'224;

// Binds each RPU to the picture whose access unit carries it: the pending picture when
// one is pending, else the next picture to start. A second RPU for either is refused.
class rpuBinding final : public hevc::binding {
 public:
  unsigned metadataKind() const override { return 62; }
  Result<void> bind(const hevc::nalEvent& event, std::shared_ptr<const void>* picture,
                    std::shared_ptr<const void>& prefix, uint64_t au) const override {
    std::shared_ptr<const void>& slot = picture != nullptr ? *picture : prefix;
    if (slot) {
      return hevc::extractError(hevc::DolbyVisionFlavour(), Error{.Offset = event.offset,
                                                                  .OffsetKnown = true,
                                                                  .AU = au,
                                                                  .AUKnown = true,
                                                                  .Field = "duplicate-RPU",
                                                                  .Err = ErrInvalidBitstream});
    }
    slot = event.update;
    return Ok();
  }
};

const rpuBinding kBinding;

}  // namespace

Result<std::unique_ptr<Extraction>> Stream::Finish(const Context& ctx) {
  auto result = finishFile(ctx);
  if (!result.has_value()) setTerminal(result.error());
  return result;
}

Result<std::unique_ptr<Extraction>> Stream::finishFile(const Context& ctx) {
  Clip clip = TRY(FinishClip(ctx));
  // Whatever happens from here, nothing of the stream stays charged when Finish returns;
  // the extraction holds its records by reference count, not by charge.
  struct releaser {
    Clip& clip;
    ~releaser() { clip.Release(); }
  } release{clip};
  const std::unique_ptr<hevc::resolver> resolved = TRY(resolveFile(ctx, clip));
  std::vector<hevc::resolvedPicture>& pictures = resolved->output();
  TRY(applyPresentationEdit(ctx, pictures, clip.edit));
  return makeExtraction(ctx, pictures, clip.observed, *clip.memory, clip.limits);
}

Result<std::unique_ptr<hevc::resolver>> Stream::resolveFile(const Context& ctx, Clip& clip) {
  if (frames() > (clip.limits.MaxRetainedBytes - kResolutionBase) / kPictureCharge) return ErrResourceLimit;
  TRY(clip.memory->reserve(frames() * kPictureCharge + kResolutionCharge));
  auto resolver = std::make_unique<hevc::resolver>(hevc::DolbyVisionFlavour(), clip.limits.core(), kBinding);
  TRY(resolver->resolve(ctx, clip.view(), 0));
  if (resolver->parameterChange()) {
    return hevc::fieldError(hevc::DolbyVisionFlavour(), "unresolved-active-parameter-change", ErrIncompleteInput);
  }
  TRY(resolver->flush());
  return resolver;
}

}  // namespace strev::dolbyvision::extract
