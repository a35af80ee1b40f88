// The standalone ending of a clip: resolve its pictures into presentation order with the
// HDR10+ metadata binding, apply the presentation edit, build the extraction, and release
// the clip.
#include <memory>

#include "hdr10plus/extract/stream.h"
#include "hevc/errors.h"
#include "hevc/resolver.h"

namespace strev::hdr10plus::extract {

namespace {

constexpr int64_t kResolutionBase = 2'097'152;
constexpr int64_t kResolutionCharge = 2'228'224;
constexpr int64_t kPictureCharge = 512;

// A prefix SEI payload waits for the next picture; two unequal ones before it conflict.
// The resolver carries the payload in force on to the pictures that have none.
class hdr10plusBinding final : public hevc::binding {
 public:
  unsigned metadataKind() const override { return 39; }
  bool carriesOver() const override { return true; }
  Result<void> bind(const hevc::nalEvent& event, std::shared_ptr<const void>*, std::shared_ptr<const void>& prefix,
                    uint64_t) const override {
    const auto* next = static_cast<const Payload*>(event.update.get());
    if (prefix && !payloadEqual(*static_cast<const Payload*>(prefix.get()), *next)) {
      return hevc::fieldError(hdr(), "conflicting-AU-metadata", ErrInvalidMetadata);
    }
    prefix = event.update;
    return Ok();
  }
};

const hdr10plusBinding kBinding;

Result<std::unique_ptr<hevc::resolver>> resolveStandalone(const Context& ctx, Clip& clip, const Limits& limits) {
  if (clip.frames > (limits.MaxRetainedBytes - kResolutionBase) / kPictureCharge) return ErrResourceLimit;
  TRY(clip.memory->reserve(clip.frames * kPictureCharge + kResolutionCharge));
  auto resolver = std::make_unique<hevc::resolver>(hdr(), limits, kBinding);
  TRY(resolver->resolve(ctx, clip.view(), 0));
  if (resolver->parameterChange()) {
    return hevc::fieldError(hdr(), "unresolved-active-parameter-change", ErrIncompleteExtraction);
  }
  TRY(resolver->flush());
  return resolver;
}

}  // namespace

Result<std::unique_ptr<Extraction>> FinalizeStandalone(const Context& ctx, Clip& clip) {
  if (clip.released || !clip.memory) return hevc::detail(ErrInvalidOptions, "standalone clip");
  struct releaser {
    Clip& clip;
    ~releaser() { clip.Release(); }
  } release{clip};
  if (auto err = ctx.Err()) return *err;
  const std::unique_ptr<hevc::resolver> resolved = TRY(resolveStandalone(ctx, clip, clip.limits));
  std::vector<hevc::resolvedPicture>& pictures = resolved->output();
  TRY(applyPresentationEdit(ctx, pictures, clip.edit));
  return makeExtraction(ctx, pictures, clip.memory->shared(), resolved->metadataSeen(), clip.memory, clip.limits);
}

}  // namespace strev::hdr10plus::extract
