#include "hevc/flavour.h"

namespace strev::hevc {

const Flavour& DolbyVisionFlavour() {
  static const Flavour flavour{
      .name = "Dolby Vision",
      .text = ErrorText::Positioned,
      .invalidBitstream = dolbyvision::ErrInvalidBitstream,
      .unsupported = dolbyvision::ErrUnsupported,
      .incomplete = dolbyvision::ErrIncompleteInput,
      .resourceLimit = dolbyvision::ErrResourceLimit,
      .invalidOptions = dolbyvision::ErrInvalidOptions,
      .boundedLimits = true,
      .keepsType62 = true,
  };
  return flavour;
}

const Flavour& HDR10PlusFlavour() {
  static const Flavour flavour{
      .name = "HDR10+",
      .text = ErrorText::FieldOnly,
      .invalidBitstream = hdr10plus::ErrInvalidBitstream,
      .unsupported = hdr10plus::ErrUnsupportedInput,
      .incomplete = hdr10plus::ErrIncompleteExtraction,
      .resourceLimit = hdr10plus::ErrResourceLimit,
      .invalidOptions = hdr10plus::ErrInvalidOptions,
      .boundedLimits = false,
      .keepsType62 = false,
  };
  return flavour;
}

}  // namespace strev::hevc
