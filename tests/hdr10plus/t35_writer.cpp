#include "hdr10plus/t35_writer.h"

#include "hevc/writer.h"

namespace hdrtest {

namespace {

void syntax(hevctest::BitWriter& w, const T35& t) {
  w.u(8, t.version);
  w.u(2, t.windows);
  w.u(27, t.target);
  w.flag(t.targetPeak);
  for (uint32_t v : t.maxscl) w.u(17, v);
  w.u(17, t.average);
  w.u(4, t.distribution.size());
  for (const auto& [index, value] : t.distribution) {
    w.u(7, index);
    w.u(17, value);
  }
  w.u(10, t.fraction);
  w.flag(t.masteringPeak);
  w.flag(t.tone);
  if (t.tone) {
    w.u(12, t.kneeX);
    w.u(12, t.kneeY);
    w.u(4, t.anchorCount.value_or(static_cast<unsigned>(t.anchors.size())));
    for (unsigned a : t.anchors) w.u(10, a);
  }
  w.flag(t.saturation);
}

}  // namespace

std::vector<std::pair<unsigned, uint32_t>> tenEntries() {
  return {{1, 10}, {5, 20}, {10, 30}, {25, 40}, {50, 50}, {75, 60}, {90, 70}, {95, 80}, {98, 85}, {99, 90}};
}

int64_t syntaxBits(const T35& t) {
  hevctest::BitWriter w;
  syntax(w, t);
  return w.bits();
}

Bytes writeT35(const T35& t) {
  hevctest::BitWriter w;
  w.bytes(t.prefix);
  syntax(w, t);
  if (t.padOne && w.bits() % 8 != 0) w.u(1, 1);
  Bytes out = w.take();
  out.insert(out.end(), t.extra.begin(), t.extra.end());
  return out;
}

Bytes seiRBSP(const std::vector<std::pair<unsigned, Bytes>>& messages) {
  Bytes out;
  auto code = [&](size_t v) {
    for (; v >= 255; v -= 255) out.push_back(0xFF);
    out.push_back(static_cast<uint8_t>(v));
  };
  for (const auto& [type, payload] : messages) {
    code(type);
    code(payload.size());
    out.insert(out.end(), payload.begin(), payload.end());
  }
  out.push_back(0x80);
  return out;
}

Bytes hdrSEI(const T35& t, unsigned kind) { return hevctest::nalUnit(kind, seiRBSP({{4, writeT35(t)}})); }

}  // namespace hdrtest
