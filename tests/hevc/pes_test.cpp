// PES header validation: the fixed part, timestamps, declared length, the optional fields
// and stuffing, with the same failure words under both flavours.
#include <gtest/gtest.h>

#include "hevc/pes.h"
#include "hevc/support.h"
#include "hevc/writer.h"

namespace pes_test {

using namespace strev::hevc;
using Bytes = std::vector<uint8_t>;

// A header: the 9 fixed bytes and `optional` as the header data.
Bytes pes(Bytes optional, uint8_t flags7 = 0, uint8_t streamID = 0xE0, unsigned declared = 0, uint8_t byte6 = 0x80) {
  Bytes out{0, 0, 1, streamID, static_cast<uint8_t>(declared >> 8), static_cast<uint8_t>(declared), byte6, flags7,
            static_cast<uint8_t>(optional.size())};
  out.insert(out.end(), optional.begin(), optional.end());
  return out;
}

Bytes timestamp(unsigned prefix, bool markers = true) {
  return {static_cast<uint8_t>((prefix << 4) | (markers ? 1 : 0)), 0x00, 0x01, 0x00, 0x01};
}

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// A clock base with markers: 3 + 1 + 15 + 1 + 15 + 1 bits.
void clockBase(hevctest::BitWriter& w, bool markers = true) {
  w.u(3, 5);
  w.flag(markers);
  w.u(15, 0x1234);
  w.flag(true);
  w.u(15, 0x4321);
  w.flag(true);
}

Bytes escr(unsigned extension) {
  hevctest::BitWriter w;
  w.u(2, 3);
  clockBase(w);
  w.u(9, extension);
  w.flag(true);
  return w.take();
}

Bytes esRate(unsigned rate) {
  hevctest::BitWriter w;
  w.flag(true);
  w.u(22, rate);
  w.flag(true);
  return w.take();
}

Bytes packHeader(Bytes after = {}, unsigned stuffing = 0) {
  hevctest::BitWriter w;
  w.u(32, 0x000001BA);
  w.u(2, 1);
  clockBase(w);
  w.u(9, 17);
  w.flag(true);
  w.u(22, 5000);
  w.u(2, 3);
  w.u(5, 0x1F);
  w.u(3, stuffing);
  for (unsigned i = 0; i < stuffing; ++i) w.u(8, 0xFF);
  w.bytes(after);
  return w.take();
}

Bytes withFirstByte(Bytes bytes, uint8_t first) {
  bytes[0] = first;
  return bytes;
}

Bytes withoutLast(Bytes bytes, size_t n) {
  bytes.resize(bytes.size() - n);
  return bytes;
}

// PES extension with the given extension flags byte and its fields.
Bytes extension(uint8_t flags, Bytes fields) { return concat({{flags}, fields}); }

struct Case {
  const char* name;
  Bytes header;
  const char* word;  // "" = valid
  enum Kind { Invalid, Unsupported, Truncated } kind = Invalid;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class PESHeader : public ::testing::TestWithParam<Case> {};

TEST_P(PESHeader, SameWordsUnderBothFlavours) {
  const Case& c = GetParam();
  for (const Flavour* flavour : {&hevctest::DV(), &hevctest::HDR()}) {
    auto got = validatePESHeader(*flavour, c.header);
    if (std::string(c.word).empty()) {
      EXPECT_TRUE(got.has_value()) << got.error().message();
      continue;
    }
    switch (c.kind) {
      case Case::Invalid: EXPECT_TRUE(hevctest::Invalid(got, c.word, *flavour)); break;
      case Case::Unsupported: EXPECT_TRUE(hevctest::FailsWith(got, c.word, {flavour->unsupported})); break;
      case Case::Truncated: EXPECT_TRUE(hevctest::Truncated(got, c.word, *flavour)); break;
    }
  }
}

const uint8_t kReserved = 0x0E;  // the three reserved bits of the extension flags

INSTANTIATE_TEST_SUITE_P(
    Fixed, PESHeader,
    ::testing::Values(
        Case{"Minimal", {0, 0, 1, 0xE0, 0, 0, 0x80, 0, 0}, ""},
        Case{"TooShort", {0, 0, 1, 0xE0, 0, 0, 0x80, 0}, "PES-fixed-header"},
        Case{"LengthOneMore", concat({pes({0xFF}), {0xFF}}), "PES-fixed-header"},
        Case{"LengthOneLess", Bytes{0, 0, 1, 0xE0, 0, 0, 0x80, 0, 2, 0xFF}, "PES-fixed-header"},
        Case{"Prefix", {0, 1, 1, 0xE0, 0, 0, 0x80, 0, 0}, "PES-fixed-header"},
        Case{"MarkerBits", pes({}, 0, 0xE0, 0, 0x40), "PES-fixed-header"},
        Case{"Audio", pes({}, 0, 0xC0), "PES-stream-ID/scrambling", Case::Unsupported},
        Case{"Padding", pes({}, 0, 0xBE), "PES-stream-ID/scrambling", Case::Unsupported},
        Case{"Scrambled", pes({}, 0, 0xE0, 0, 0x90), "PES-stream-ID/scrambling", Case::Unsupported},
        Case{"ExtendedStreamID", pes({}, 0, 0xFD), ""},
        Case{"LastVideoStream", pes({}, 0, 0xEF), ""},
        Case{"DeclaredLengthFits", pes({0xFF, 0xFF}, 0, 0xE0, 5), ""},
        Case{"DeclaredLengthShort", pes({0xFF, 0xFF}, 0, 0xE0, 4), "PES-declared-length"}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Timestamps, PESHeader,
    ::testing::Values(Case{"PTS", pes(timestamp(2), 0x80), ""},
                      Case{"PTSAndDTS", pes(concat({timestamp(3), timestamp(1)}), 0xC0), ""},
                      Case{"ForbiddenFlags", pes({}, 0x40), "PES-timestamp"},
                      Case{"PTSWithBothPrefix", pes(timestamp(3), 0x80), "PES-timestamp"},
                      Case{"DTSPrefix", pes(concat({timestamp(3), timestamp(2)}), 0xC0), "PES-timestamp"},
                      Case{"MarkerMissing", pes(timestamp(2, false), 0x80), "PES-timestamp"},
                      Case{"PTSTooShort", pes({0x21, 0, 1, 0}, 0x80), "PES-timestamp"}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Optional, PESHeader,
    ::testing::Values(
        Case{"ESCRExtension299", pes(escr(299), 0x20), ""},
        Case{"ESCRExtension300", pes(escr(300), 0x20), "PES-optional-header"},
        Case{"ESCRReservedBits", pes(withFirstByte(escr(1), 0x3F), 0x20), "PES-optional-header"},
        Case{"ESRate", pes(esRate(1), 0x10), ""},
        Case{"ESRateZero", pes(esRate(0), 0x10), "PES-optional-header"},
        Case{"DSMTrickMode", pes({0x00}, 0x08), "DSM-trick-mode", Case::Unsupported},
        Case{"DSMTrickModeCut", pes({}, 0x08), "PES-optional-header", Case::Truncated},
        Case{"CopyInfo", pes({0x80}, 0x04), ""},
        Case{"CopyInfoMarker", pes({0x7F}, 0x04), "PES-optional-header"},
        Case{"CRC", pes({0x12, 0x34}, 0x02), ""},
        Case{"AllInOrder", pes(concat({timestamp(2), escr(5), esRate(9), {0x80}, {1, 2}}), 0x80 | 0x20 | 0x10 | 0x04 | 0x02),
             ""},
        Case{"ExtensionReservedBits", pes(extension(0x00, {}), 0x01), "PES-optional-header"},
        Case{"PrivateData", pes(extension(0x80 | kReserved, Bytes(16, 0x55)), 0x01), ""},
        Case{"Counter", pes(extension(0x20 | kReserved, {0x85, 0x81}), 0x01), ""},
        Case{"PSTD", pes(extension(0x10 | kReserved, {0x60, 0x10}), 0x01), ""},
        Case{"PSTDPrefix", pes(extension(0x10 | kReserved, {0xA0, 0x10}), 0x01), "PES-optional-header"},
        Case{"ExtensionCut", pes({0x80 | kReserved}, 0x01), "PES-optional-header", Case::Truncated}),
    [](const auto& info) { return std::string(info.param.name); });

Bytes packField(const Bytes& field) { return extension(0x40 | kReserved, concat({{static_cast<uint8_t>(field.size())}, field})); }

Bytes extension2(const Bytes& field) {
  return extension(0x01 | kReserved, concat({{static_cast<uint8_t>(0x80 | field.size())}, field}));
}

Bytes mpeg1Pack() {
  Bytes pack{0, 0, 1, 0xBA, 0x21, 0, 1, 0, 1, 0x80, 0, 1};
  return pack;
}

INSTANTIATE_TEST_SUITE_P(
    PackAndExtension2, PESHeader,
    ::testing::Values(Case{"PackHeader", pes(packField(packHeader({}, 2)), 0x01), ""},
                      Case{"MPEG1Pack", pes(packField(mpeg1Pack()), 0x01), "MPEG1-pack-header", Case::Unsupported},
                      Case{"SystemHeader", pes(packField(packHeader({0, 0, 1, 0xBB, 0, 0})), 0x01), "pack-system-header",
                           Case::Unsupported},
                      Case{"BytesAfterPack", pes(packField(packHeader({0x42})), 0x01), "PES-pack-header"},
                      Case{"NotAPack", pes(packField(Bytes(14, 0xFF)), 0x01), "PES-pack-header"},
                      Case{"PackCut", pes(packField(withoutLast(packHeader(), 3)), 0x01), "PES-pack-header",
                           Case::Truncated},
                      Case{"Extension2Empty", pes(extension2({}), 0x01), "PES-extension2", Case::Truncated},
                      Case{"StreamIDExtensionUnderE0", pes(extension2({0x05}), 0x01), "PES-extension2"},
                      Case{"StreamIDExtensionUnderFD", pes(extension2({0x05, 0xFF}), 0x01, 0xFD), ""},
                      Case{"TREFAbsent", pes(extension2({0xFF, 0xFF}), 0x01), ""},
                      Case{"TREFPresent", pes(extension2({0xFE, 0xF0 | 0xB, 0x00, 0x01, 0x00, 0x01}), 0x01), ""},
                      Case{"Extension2Stuffing", pes(extension2({0xFF, 0xFE}), 0x01), "PES-extension2"}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Stuffing, PESHeader,
    ::testing::Values(Case{"ThirtyTwo", pes(Bytes(32, 0xFF)), ""},
                      Case{"ThirtyThree", pes(Bytes(33, 0xFF)), "PES-optional-header"},
                      Case{"NotFF", pes({0xFF, 0xFE}), "PES-optional-header"},
                      Case{"AfterPTS", pes(concat({timestamp(2), Bytes(32, 0xFF)}), 0x80), ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PESHeader, FlavoursDifferOnlyInTheirSentinels) {
  const Bytes audio = pes({}, 0, 0xC0);
  auto dv = validatePESHeader(hevctest::DV(), audio);
  auto hdr = validatePESHeader(hevctest::HDR(), audio);
  ASSERT_FALSE(dv.has_value());
  ASSERT_FALSE(hdr.has_value());
  EXPECT_EQ(dv.error().message(),
            "Dolby Vision PES-stream-ID/scrambling (offset=0 known=false AU=0 known=false): unsupported syntax or input");
  EXPECT_EQ(hdr.error().message(), "HDR10+ PES-stream-ID/scrambling: unsupported extraction input");
}

}  // namespace pes_test
