// pic_parameter_set_rbsp. The PPS is checked against its SPS only by the slice parser, which
// knows both.
#include "hevc/errors.h"
#include "hevc/parameter_sets.h"

namespace strev::hevc {

Result<pictureSet> parsePPS(const Flavour& flavour, std::span<const uint8_t> rbsp) {
  pictureSet p;
  bitReader r(flavour, rbsp);
  p.id = r.boundedUE(63);
  p.sps = r.boundedUE(15);
  p.dependent = r.flag();
  p.output = r.flag();
  p.extra = static_cast<unsigned>(r.read(3));
  r.skip(1);  // sign_data_hiding_enabled_flag
  p.cabac = r.flag();
  p.refsL0 = r.boundedUE(14) + 1;
  p.refsL1 = r.boundedUE(14) + 1;
  p.initQP = r.boundedSE(-38, 25);
  r.skip(2);  // constrained_intra_pred_flag, transform_skip_enabled_flag
  if (r.flag()) p.qpDepth = r.boundedUE(3);
  p.cbQP = r.boundedSE(-12, 12);
  p.crQP = r.boundedSE(-12, 12);
  p.chromaOffsets = r.flag();
  p.weighted = r.flag();
  p.weightedB = r.flag();
  r.skip(1);  // transquant_bypass_enabled_flag
  p.tiles = r.flag();
  p.entropySync = r.flag();
  if (p.tiles) {
    p.cols = r.boundedUE(1023) + 1;
    p.rows = r.boundedUE(1023) + 1;
    r.invalid(p.cols == 1 && p.rows == 1);
    p.uniform = r.flag();
    p.tileDimensions = r;
    if (!p.uniform) {
      for (uint64_t i = 0; i + 2 < p.cols + p.rows && r.ok(); ++i) r.ue();
    }
    r.skip(1);  // loop_filter_across_tiles_enabled_flag
  }
  p.loopFilter = r.flag();
  if (r.flag()) {  // deblocking_filter_control_present_flag
    p.deblockOverride = r.flag();
    p.deblockDisabled = r.flag();
    if (!p.deblockDisabled) {
      r.boundedSE(-6, 6);  // pps_beta_offset_div2
      r.boundedSE(-6, 6);  // pps_tc_offset_div2
    }
  }
  p.scaling = r.flag();
  if (p.scaling) scalingList(r);
  p.lists = r.flag();
  p.merge = r.boundedUE(4);
  p.extension = r.flag();
  if (r.flag() && r.read(8) != 0) return fieldError(flavour, "PPS-extension", flavour.unsupported);
  r.trailing();
  TRY(syntaxError(r, "PPS"));
  return p;
}

}  // namespace strev::hevc
