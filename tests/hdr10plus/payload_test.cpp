// DecodeT35 over messages from the T.35 writer: the one dialect decodes, every other
// variant is refused as unsupported, every broken message as invalid, with the element
// that failed; and the two equalities.
#include <gtest/gtest.h>

#include <functional>

#include "hdr10plus/extract/errors.h"
#include "hdr10plus/extract/payload.h"
#include "hdr10plus/t35_writer.h"
#include "hevc/support.h"

namespace payload_test {

using namespace hdrtest;
namespace hx = strev::hdr10plus::extract;
using hevctest::FailsWith;

TEST(DecodeT35, DecodesTheDialect) {
  T35 t;
  t.target = 1000;
  t.maxscl = {100000, 0, 77};
  t.average = 12345;
  t.distribution = tenEntries();
  t.fraction = 1023;
  t.tone = true;
  t.kneeX = 4095;
  t.kneeY = 1;
  t.anchors = {0, 1023, 512};
  auto p = hx::DecodeT35(writeT35(t));
  ASSERT_TRUE(p.has_value()) << p.error().message();
  EXPECT_EQ(p->ApplicationVersion, 1);
  EXPECT_EQ(p->NumWindows, 1);
  EXPECT_EQ(p->TargetMaximumLuminance, 1000u);
  EXPECT_EQ(p->MaxSCL, (std::array<uint32_t, 3>{100000, 0, 77}));
  EXPECT_EQ(p->AverageRGB, 12345u);
  ASSERT_EQ(p->Distributions.size(), 10u);
  EXPECT_EQ(p->Distributions[8].Index, 98);
  EXPECT_EQ(p->Distributions[8].Value, 85u);
  EXPECT_EQ(p->FractionBrightPixels, 1023);
  ASSERT_TRUE(p->Curve.has_value());
  EXPECT_EQ(p->Curve->KneeX, 4095);
  EXPECT_EQ(p->Curve->Anchors, (std::vector<uint16_t>{0, 1023, 512}));
  EXPECT_EQ(hx::profileOf(*p), "B");
}

TEST(DecodeT35, PaddingIsByteExact) {
  // Every message of the dialect has an odd number of syntax bits (the fixed fields take
  // 339 bits, each entry 24, a curve 28 plus 10 per anchor), so it always ends inside a
  // byte: the padding is 1 to 7 zero bits, and nothing may follow.
  for (const T35& t : {T35{}, [] { T35 c; c.tone = true; c.target = 400; c.anchors = {1, 2, 3}; return c; }()}) {
    ASSERT_NE(syntaxBits(t) % 8, 0);
    EXPECT_TRUE(hx::DecodeT35(writeT35(t)).has_value());
    T35 extra = t;
    extra.extra = {0x00};
    EXPECT_TRUE(FailsWith(hx::DecodeT35(writeT35(extra)), "payload-padding", {hx::ErrInvalidMetadata}));
    T35 one = t;
    one.padOne = true;
    EXPECT_TRUE(FailsWith(hx::DecodeT35(writeT35(one)), "payload-padding", {hx::ErrInvalidMetadata}));
    // The last byte missing: the syntax ran out.
    Bytes cut = writeT35(t);
    cut.pop_back();
    EXPECT_TRUE(FailsWith(hx::DecodeT35(cut), "payload-syntax", {hx::ErrInvalidMetadata, strev::hevc::ErrUnexpectedEOF}));
  }
}

TEST(DecodeT35, Refusals) {
  const struct {
    const char* name;
    std::function<Bytes()> message;
    const char* field;
    strev::Error kind;
  } cases[] = {
      {"prefix alone", [] { return Bytes{0xB5, 0x00, 0x3C, 0x00, 0x01, 0x04}; }, "registered-identity", hx::ErrInvalidMetadata},
      {"part of the prefix", [] { return Bytes{0xB5, 0x00}; }, "registered-identity", hx::ErrInvalidMetadata},
      {"another country", [] { T35 t; t.prefix[0] = 0xB4; return writeT35(t); }, "registered-identity", hx::ErrUnsupportedMetadata},
      {"another application", [] { T35 t; t.prefix[5] = 0x05; return writeT35(t); }, "registered-identity", hx::ErrUnsupportedMetadata},
      {"version 0", [] { T35 t; t.version = 0; return writeT35(t); }, "application-version", hx::ErrUnsupportedMetadata},
      {"no window", [] { T35 t; t.windows = 0; return writeT35(t); }, "num-windows", hx::ErrInvalidMetadata},
      {"three windows", [] { T35 t; t.windows = 3; return writeT35(t); }, "num-windows", hx::ErrUnsupportedMetadata},
      {"ends before the windows", [] { return Bytes{0xB5, 0x00, 0x3C, 0x00, 0x01, 0x04, 0x01}; }, "num-windows", strev::hevc::ErrUnexpectedEOF},
      {"target peak matrix", [] { T35 t; t.targetPeak = true; return writeT35(t); }, "target-actual-peak-grid", hx::ErrUnsupportedMetadata},
      {"ends in the luminances", [] { Bytes b = writeT35(T35{}); b.resize(14); return b; }, "luminance", strev::hevc::ErrUnexpectedEOF},
      {"eight entries", [] { T35 t; t.distribution.pop_back(); return writeT35(t); }, "distribution-count", hx::ErrInvalidMetadata},
      {"98 among nine entries", [] { T35 t; t.distribution[8].first = 98; return writeT35(t); }, "distribution", hx::ErrInvalidMetadata},
      {"percentile above 100000", [] { T35 t; t.distribution[0].second = 100001; return writeT35(t); }, "distribution", hx::ErrInvalidMetadata},
      {"mastering peak matrix", [] { T35 t; t.masteringPeak = true; return writeT35(t); }, "mastering-actual-peak-grid", hx::ErrUnsupportedMetadata},
      {"10 anchors", [] { T35 t; t.tone = true; t.anchors.assign(10, 1); return writeT35(t); }, "anchor-count", hx::ErrInvalidMetadata},
      {"saturation mapping", [] { T35 t; t.saturation = true; return writeT35(t); }, "color-saturation-mapping", hx::ErrUnsupportedMetadata},
      {"target above 10000", [] { T35 t; t.target = 10001; return writeT35(t); }, "target-maximum-luminance", hx::ErrInvalidMetadata},
      {"maxscl above 100000", [] { T35 t; t.maxscl[2] = 100001; return writeT35(t); }, "max-scl", hx::ErrInvalidMetadata},
      {"average above 100000", [] { T35 t; t.average = 100001; return writeT35(t); }, "luminance", hx::ErrInvalidMetadata},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(FailsWith(hx::DecodeT35(c.message()), c.field, {c.kind}));
  }
}

TEST(Validate, ChecksInOrder) {
  auto base = [] { return *hx::DecodeT35(writeT35(T35{})); };
  const struct {
    const char* name;
    std::function<void(hx::Payload&)> change;
    const char* field;
  } cases[] = {
      {"version 2", [](hx::Payload& p) { p.ApplicationVersion = 2; }, "supported-dialect"},
      {"saturation and a bad target", [](hx::Payload& p) { p.ColorSaturationMapping = true; p.TargetMaximumLuminance = 20000; }, "supported-dialect"},
      {"fraction above 1023", [](hx::Payload& p) { p.FractionBrightPixels = 1024; }, "luminance"},
      {"no entries", [](hx::Payload& p) { p.Distributions.clear(); }, "distribution-count"},
      {"tone mapping without a curve", [](hx::Payload& p) { p.ToneMapping = true; }, "tone-mapping-curve"},
      {"a curve without tone mapping", [](hx::Payload& p) { p.Curve = hx::Curve{}; }, "tone-mapping-curve"},
      {"knee above 4095", [](hx::Payload& p) { p.ToneMapping = true; p.Curve = hx::Curve{.KneeX = 4096}; }, "curve"},
      {"ten anchors", [](hx::Payload& p) { p.ToneMapping = true; p.Curve = hx::Curve{.Anchors = std::vector<uint16_t>(10)}; }, "curve"},
      {"anchor above 1023", [](hx::Payload& p) { p.ToneMapping = true; p.Curve = hx::Curve{.Anchors = {1023, 1024}}; }, "curve-anchor"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    hx::Payload p = base();
    c.change(p);
    EXPECT_TRUE(FailsWith(p.validate(), c.field, {hx::ErrInvalidMetadata}));
  }
}

TEST(Equality, SceneAgainstPayload) {
  const hx::Payload a = *hx::DecodeT35(writeT35(T35{}));
  const struct {
    const char* name;
    std::function<void(hx::Payload&)> change;
    bool scene;
  } cases[] = {
      {"fraction of bright pixels", [](hx::Payload& p) { p.FractionBrightPixels = 7; }, true},
      {"average", [](hx::Payload& p) { p.AverageRGB += 1; }, false},
      {"one percentile", [](hx::Payload& p) { p.Distributions[4].Value += 1; }, false},
      {"green maxscl", [](hx::Payload& p) { p.MaxSCL[1] += 1; }, false},
      {"a curve", [](hx::Payload& p) { p.ToneMapping = true; p.Curve = hx::Curve{.Anchors = {3}}; }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    hx::Payload b = a;
    c.change(b);
    EXPECT_EQ(hx::sceneEqual(a, b), c.scene);
    EXPECT_FALSE(hx::payloadEqual(a, b));
  }
  EXPECT_TRUE(hx::payloadEqual(a, a));
}

TEST(Profile, FromToneMappingAndTarget) {
  T35 a;
  EXPECT_EQ(hx::profileOf(*hx::DecodeT35(writeT35(a))), "A");
  T35 b;
  b.tone = true;
  b.target = 1000;
  b.anchors = {10};
  EXPECT_EQ(hx::profileOf(*hx::DecodeT35(writeT35(b))), "B");
  T35 none = b;
  none.anchors.clear();
  EXPECT_EQ(hx::profileOf(*hx::DecodeT35(writeT35(none))), "N/A");
  T35 target = a;
  target.target = 1000;
  EXPECT_EQ(hx::profileOf(*hx::DecodeT35(writeT35(target))), "N/A");
}

}  // namespace payload_test
