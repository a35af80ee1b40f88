// The presentation edit of the Dolby Vision extractor, over the HEVC core's exact edit.
#include "dolbyvision/extract/errors.h"
#include "dolbyvision/extract/extraction.h"
#include "hevc/flavour.h"
#include "hevc/presentation_edit.h"

namespace strev::dolbyvision::extract {

Result<void> PresentationEdit::validate() const {
  return hevc::validateEdit(hevc::DolbyVisionFlavour(), {Start, Duration, Offset});
}

Result<void> applyPresentationEdit(const Context& ctx, std::vector<hevc::resolvedPicture>& pictures,
                                   const std::optional<PresentationEdit>& edit) {
  if (!edit) return Ok();
  return hevc::applyEdit(hevc::DolbyVisionFlavour(), ctx, pictures, {edit->Start, edit->Duration, edit->Offset});
}

}  // namespace strev::dolbyvision::extract
