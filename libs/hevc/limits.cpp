#include "hevc/limits.h"

#include <array>
#include <utility>

#include "hevc/errors.h"

namespace strev::hevc {

namespace {

constexpr int64_t kLimitCeiling = (int64_t{1} << 59) - 1;
constexpr int64_t kFrameCeiling = 4'294'967'295;

}  // namespace

Result<Limits> Limits::normalized(const Flavour& flavour) const {
  Limits out = *this;
  const std::array<std::pair<int64_t*, int64_t>, 9> fields{{
      {&out.MaxFrames, kDefaultMaxFrames},
      {&out.MaxRetainedBytes, kDefaultMaxRetainedBytes},
      {&out.MaxContainerIndexBytes, kDefaultMaxContainerIndexBytes},
      {&out.MaxBlockBytes, kDefaultMaxBlockBytes},
      {&out.MaxParameterSetBytes, kDefaultMaxParameterSetBytes},
      {&out.MaxSliceHeaderBytes, kDefaultMaxSliceHeaderBytes},
      {&out.MaxSEIBytes, kDefaultMaxSEIBytes},
      {&out.MaxReorderPictures, kDefaultMaxReorderPictures},
      {&out.MaxNestingDepth, kDefaultMaxNestingDepth},
  }};
  for (const auto& [field, fallback] : fields) {
    // Both refusals share one message: a limit beyond the ceiling is as unusable as a
    // negative one.
    if (*field < 0 || (flavour.boundedLimits && *field > kLimitCeiling)) {
      return detail(flavour.invalidOptions, "negative limit");
    }
    if (*field == 0) *field = fallback;
  }
  for (int64_t item : {out.MaxContainerIndexBytes, out.MaxBlockBytes, out.MaxParameterSetBytes,
                       out.MaxSliceHeaderBytes, out.MaxSEIBytes}) {
    if (out.MaxRetainedBytes < item) return detail(flavour.invalidOptions, "inconsistent storage limits");
  }
  if (flavour.boundedLimits && out.MaxFrames > kFrameCeiling) return flavour.invalidOptions;
  return out;
}

}  // namespace strev::hevc
