#include "mediaanalyzer/internal/ac3_text.h"

#include <fmt/format.h>

#include "mediaanalyzer/internal/field_stream_builder.h"

namespace strev::mediaanalyzer {

void ApplyAVIAC3Text(CanonicalStreamBuilder* builder, const AC3Info& info) {
  if (builder == nullptr) return;
  CanonicalStreamBuilder& b = *builder;
  if (!info.serviceKind.empty()) b.Text("Service kind", info.serviceKind);
  if (info.hasDialnorm) b.Text("Dialog Normalization", fmt::format("{} dB", info.dialnorm));
  if (info.hasCompr) b.Text("compr", fmt::format("{:.2f} dB", info.comprDB));
  if (info.hasDynrng) b.Text("dynrng", fmt::format("{:.2f} dB", info.dynrngDB));
  if (info.hasCmixlev) b.Text("cmixlev", fmt::format("{:.1f} dB", info.cmixlevDB));
  if (info.hasSurmixlev) b.Text("surmixlev", fmt::format("{:.0f} dB", info.surmixlevDB));
  if (const AC3DialnormStats d = DialnormStats(info); d.ok) {
    b.Text("dialnorm_Average", fmt::format("{} dB", d.average));
    b.Text("dialnorm_Minimum", fmt::format("{} dB", d.minimum));
    if (d.maximum != d.minimum) b.Text("dialnorm_Maximum", fmt::format("{} dB", d.maximum));
  }
  const auto gains = [&](std::string_view name, const AC3GainStats& s) {
    if (s.count <= 0) return;
    b.Text(fmt::format("{}_Average", name), fmt::format("{:.2f} dB", s.average));
    b.Text(fmt::format("{}_Minimum", name), fmt::format("{:.2f} dB", s.minimum));
    b.Text(fmt::format("{}_Maximum", name), fmt::format("{:.2f} dB", s.maximum));
    b.Text(fmt::format("{}_Count", name), std::to_string(s.count));
  };
  gains("compr", ComprStats(info));
  gains("dynrng", DynrngStats(info));
}

}  // namespace strev::mediaanalyzer
