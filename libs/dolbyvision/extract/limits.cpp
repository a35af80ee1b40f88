#include "dolbyvision/extract/limits.h"

#include "hevc/flavour.h"

namespace strev::dolbyvision::extract {

hevc::Limits Limits::core() const {
  return hevc::Limits{
      .MaxFrames = MaxFrames,
      .MaxRetainedBytes = MaxRetainedBytes,
      .MaxContainerIndexBytes = MaxContainerIndexBytes,
      .MaxBlockBytes = MaxBlockBytes,
      .MaxParameterSetBytes = MaxParameterSetBytes,
      .MaxSliceHeaderBytes = MaxSliceHeaderBytes,
      .MaxSEIBytes = MaxRPUBytes,
      .MaxReorderPictures = MaxReorderPictures,
      .MaxNestingDepth = MaxNestingDepth,
  };
}

Result<Limits> Limits::normalized() const {
  const hevc::Limits n = TRY(core().normalized(hevc::DolbyVisionFlavour()));
  return Limits{
      .MaxFrames = n.MaxFrames,
      .MaxRetainedBytes = n.MaxRetainedBytes,
      .MaxContainerIndexBytes = n.MaxContainerIndexBytes,
      .MaxBlockBytes = n.MaxBlockBytes,
      .MaxParameterSetBytes = n.MaxParameterSetBytes,
      .MaxSliceHeaderBytes = n.MaxSliceHeaderBytes,
      .MaxRPUBytes = n.MaxSEIBytes,
      .MaxReorderPictures = n.MaxReorderPictures,
      .MaxNestingDepth = n.MaxNestingDepth,
  };
}

Result<std::shared_ptr<MemoryBudget>> NewMemoryBudget(int64_t max) {
  return hevc::NewMemoryBudget(hevc::DolbyVisionFlavour(), max);
}

}  // namespace strev::dolbyvision::extract
