#include <gtest/gtest.h>

#include <algorithm>

#include "mediaanalyzer/internal/mpeg_ts_psi.h"
#include "ts_builders.h"

namespace strev::mediaanalyzer {
namespace mpeg_ts_psi_test {

using testing::Bytes;
using testing::TSConcat;
using testing::TSDescriptor;
using testing::TSPATSection;
using testing::TSPayloads;
using testing::TSPMTSection;
using testing::TSPointed;
using testing::TSSection;
using testing::TSText;

Bytes Registration(std::string_view id) { return TSDescriptor(0x05, TSText(id)); }
Bytes Language639(std::string_view code) { return TSDescriptor(0x0A, TSConcat({TSText(code), {0x00}})); }
Bytes Subtitling(std::string_view code) {
  return TSDescriptor(0x59, TSConcat({TSText(code), {0x10, 0x00, 0x01, 0x00, 0x01}}));
}
Bytes MaxBitRate(uint32_t units) {
  return TSDescriptor(0x0E, {static_cast<uint8_t>(0xC0 | (units >> 16)), static_cast<uint8_t>(units >> 8),
                             static_cast<uint8_t>(units)});
}
struct CaptionEntry {
  std::string language;
  uint8_t flags;
};
Bytes CaptionServices(const std::vector<CaptionEntry>& entries, int count = -1) {
  Bytes body{static_cast<uint8_t>(0xC0 | (count >= 0 ? count : static_cast<int>(entries.size())))};
  for (const CaptionEntry& e : entries) {
    body.insert(body.end(), e.language.begin(), e.language.end());
    body.insert(body.end(), {e.flags, 0x3F, 0xFF});
  }
  return TSDescriptor(0x86, body);
}

TEST(TSPSI, SectionBytes) {
  const Bytes pat = TSPATSection(1, {{1, 0x100}});  // 12-byte header + one entry = 16 bytes
  Bytes cut = TSPointed(pat);
  cut.pop_back();
  struct Row {
    const char* name;
    Bytes payload;
    int want;
  };
  const std::vector<Row> rows = {
      {"whole section", TSPointed(pat), 16},
      {"after a pointer field", TSPointed(pat, 3), 16},
      {"cut short", cut, 0},
      {"zero length", TSPointed(TSSection(0x00, 1, {}, 0)), 0},
      {"fewer than 8 bytes", {0x00, 0x00, 0xB0, 0x01, 0x00, 0x00, 0x00}, 0},
      {"pointer beyond the payload", TSConcat({{200}, pat}), 0},
  };
  for (const Row& row : rows) EXPECT_EQ(PSISectionBytes(row.payload), row.want) << row.name;
}

TEST(TSPSI, PATProgramsAndTransportStreamID) {
  const Bytes pat = TSPointed(TSPATSection(0x22, {{0, 0x10}, {1, 0x100}, {2, 0x1200}}));
  const PATParse parsed = ParsePAT(pat);
  EXPECT_EQ(parsed.programs, (std::vector<PATProgram>{{1, 0x100}, {2, 0x1200}}));  // network entry left out
  EXPECT_EQ(parsed.sectionBytes, 24);
  EXPECT_EQ(ParsePATTransportStreamID(pat), std::optional<uint16_t>(0x22));

  struct Bad {
    const char* name;
    Bytes payload;
  };
  const std::vector<Bad> bad = {
      {"section longer than the payload", TSPointed(TSSection(0x00, 1, {0, 1, 0xE1, 0}, 40))},
      {"section_length below 9", TSPointed(TSSection(0x00, 1, {}, 8))},
      {"short payload", {0x00, 0x00, 0xB0}},
  };
  for (const Bad& row : bad) {
    EXPECT_TRUE(ParsePAT(row.payload).programs.empty()) << row.name;
    EXPECT_EQ(ParsePAT(row.payload).sectionBytes, 0) << row.name;
    EXPECT_FALSE(ParsePATTransportStreamID(row.payload).has_value()) << row.name;
  }
  // A PMT section on PID 0 is not a PAT for the transport stream id.
  EXPECT_FALSE(ParsePATTransportStreamID(TSPointed(TSPMTSection(1, 0x100, {}, {}))).has_value());
}

TEST(TSPSI, StreamTypeTable) {
  constexpr uint32_t kNone = 0;
  constexpr uint32_t kHDMV = kRegistrationHDMV;
  struct Row {
    uint8_t type;
    uint32_t registration;
    TSKindFormat want;
  };
  const std::vector<Row> rows = {
      {0x02, kNone, {"Video", "MPEG Video"}}, {0x1B, kHDMV, {"Video", "AVC"}},
      {0x24, kNone, {"Video", "HEVC"}},       {0xEA, kNone, {"Video", "VC-1"}},
      {0x10, kNone, {"Video", "MPEG-4 Visual"}}, {0x04, kNone, {"Audio", "MPEG Audio"}},
      {0x0F, kNone, {"Audio", "AAC"}},        {0x11, kNone, {"Audio", "AAC"}},
      {0x06, kNone, {"Text", "Private"}},     {0x81, kNone, {"Audio", "AC-3"}},
      {0x83, kHDMV, {"Audio", "AC-3"}},       {0x83, kNone, {}},  // TrueHD is only known on Blu-ray
      {0x80, kHDMV, {"Audio", "PCM"}},        {0x80, kNone, {}},
      {0x84, kHDMV, {"Audio", "E-AC-3"}},     {0x87, kNone, {}},
      {0x82, kHDMV, {"Audio", "DTS"}},        {0x86, kHDMV, {"Audio", "DTS"}},
      {0x86, kNone, {}},                      {0x90, kNone, {"Text", "PGS"}},
      {0x91, kHDMV, {"Text", "PGS"}},         {0x91, kNone, {}},
      {0x00, kHDMV, {}},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(MapTSStream(row.type, row.registration), row.want)
        << "type " << int(row.type) << " registration " << row.registration;
  }
}

TEST(TSPSI, PMTDeclaresStreams) {
  const Bytes section = TSPMTSection(
      1, 0x1001, TSConcat({Registration("HDMV"), MaxBitRate(120000)}),
      {{0x1B, 0x1011, {}},
       {0x83, 0x1100, Language639("eng")},
       {0x06, 0x1200, Subtitling("eng ")},
       {0x06, 0x1201, {}},
       {0x86, 0x1101, TSConcat({Registration("XXXX"), Language639(" de")})},  // own registration wins: no DTS
       {0x87, 0x1102, {}},                                                      // unknown type
       {0x02, 0x1300, TSConcat({MaxBitRate(25000), CaptionServices({{"eng", 0x00}, {"spa", 0x00}, {"fra", 0x81}})})}});
  const PMTParse parsed = ParsePMT(TSPointed(section), 7);

  EXPECT_EQ(parsed.info.pcrPID, 0x1001);
  EXPECT_EQ(parsed.info.maxBitRate, 48000000);
  EXPECT_EQ(parsed.info.sectionLength, static_cast<int>(section.size()) - 3);
  EXPECT_TRUE(parsed.info.ga94);  // from the caption services, not the registration
  EXPECT_TRUE(parsed.info.hasCaptionServices);

  struct Want {
    uint16_t pid;
    uint8_t type;
    std::string kind, format, language;
    int64_t maximumBitRate;
  };
  const std::vector<Want> want = {
      {0x1011, 0x1B, "Video", "AVC", "", 0},          {0x1100, 0x83, "Audio", "AC-3", "eng", 0},
      {0x1200, 0x06, "Text", "DVB Subtitle", "eng", 0}, {0x1201, 0x06, "Text", "Private", "", 0},
      {0x1300, 0x02, "Video", "MPEG Video", "", 10000000},
  };
  ASSERT_EQ(parsed.streams.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    const TSStream& got = parsed.streams[i];
    SCOPED_TRACE(got.pid);
    EXPECT_EQ(got.pid, want[i].pid);
    EXPECT_EQ(got.programNumber, 7);
    EXPECT_EQ(got.streamType, want[i].type);
    EXPECT_EQ(got.kind, want[i].kind);
    EXPECT_EQ(got.format, want[i].format);
    EXPECT_EQ(got.language, want[i].language);
    EXPECT_EQ(got.maximumBitRate, want[i].maximumBitRate);
  }
  // Two line-21 field-1 services: the later one is kept under "CC1"; digital service 1 beside it.
  EXPECT_EQ(parsed.streams[4].captionServices,
            (std::map<std::string, TSCaptionService>{{"CC1", {"es"}}, {"1", {"fr"}}}));

  EXPECT_EQ(ParsePMT(TSPointed(TSPMTSection(1, 0x100, {}, {}, 200)), 1).info.sectionLength, 0);
  EXPECT_TRUE(ParsePMT(Bytes{0x00, 0x02, 0xB0}, 1).streams.empty());
}

TEST(TSPSI, GA94RegistrationAndBrokenDescriptorLoops) {
  // "GA94" at program level marks an ATSC program even without caption services.
  EXPECT_TRUE(ParsePMT(TSPointed(TSPMTSection(1, 0x31, Registration("GA94"), {{0x02, 0x31, {}}})), 1).info.ga94);
  // A descriptor that overruns its loop stops the walk; what came before it still counts.
  const Bytes overrun = TSConcat({MaxBitRate(100), {0x05, 0x20, 'H', 'D'}});
  EXPECT_EQ(ParseMaximumBitRateDescriptor(overrun), 40000);
  EXPECT_EQ(ParseRegistrationFormatID(overrun), 0u);
  EXPECT_EQ(ParseRegistrationFormatID(TSConcat({TSDescriptor(0x05, TSText("HD")), Registration("HDMV")})),
            kRegistrationHDMV);
}

TEST(TSPSI, CaptionServiceDescriptor) {
  using Services = std::map<std::string, TSCaptionService>;
  struct Row {
    const char* name;
    Bytes descriptors;
    std::optional<Services> want;
  };
  const std::vector<Row> rows = {
      {"absent", Language639("eng"), std::nullopt},
      {"field 2 line 21", CaptionServices({{"eng", 0x01}}), Services{{"CC3", {"en"}}}},
      {"digital service 0 is no service", CaptionServices({{"eng", 0x80}}), Services{}},
      {"digital services by number", CaptionServices({{"eng", 0x81}, {"spa", 0x82}}),
       Services{{"1", {"en"}}, {"2", {"es"}}}},
      {"count stops the walk", CaptionServices({{"eng", 0x81}, {"spa", 0x82}}, 1), Services{{"1", {"en"}}}},
      {"entries past the descriptor are not read", CaptionServices({{"eng", 0x81}}, 2), Services{{"1", {"en"}}}},
  };
  for (const Row& row : rows) EXPECT_EQ(ParseCaptionServiceDescriptor(row.descriptors), row.want) << row.name;
}

Bytes Service(uint16_t id, const Bytes& descriptors) {
  Bytes out{static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id), 0xFC,
            static_cast<uint8_t>(0x80 | (descriptors.size() >> 8)), static_cast<uint8_t>(descriptors.size())};
  out.insert(out.end(), descriptors.begin(), descriptors.end());
  return out;
}
Bytes ServiceDescriptor(uint8_t type, std::string_view provider, std::string_view name) {
  return TSDescriptor(0x48, TSConcat({{type, static_cast<uint8_t>(provider.size())}, TSText(provider),
                                      {static_cast<uint8_t>(name.size())}, TSText(name)}));
}
Bytes SDT(const Bytes& services, uint8_t tableID = 0x42) {
  // original_network_id and a reserved byte precede the service loop.
  return TSPointed(TSSection(tableID, 0x22, TSConcat({{0xFF, 0x01, 0xFF}, services})));
}

TEST(TSPSI, ServiceDescriptionTable) {
  const Bytes services = TSConcat({Service(1, ServiceDescriptor(0x02, "Radio Co", "Tunes")),
                                   Service(7, ServiceDescriptor(0x01, "Strev", "StrevService"))});
  struct Row {
    const char* name;
    Bytes payload;
    uint16_t id;
    ServiceInfo want;
  };
  const std::vector<Row> rows = {
      {"requested service", SDT(services), 7, {"StrevService", "Strev", "digital television"}},
      {"first service for id 0", SDT(services), 0, {"Tunes", "Radio Co", "digital radio sound"}},
      {"unknown id", SDT(services), 9, {}},
      {"other transport stream", SDT(services, 0x46), 7, {}},
      {"other service type", SDT(Service(3, ServiceDescriptor(0x19, "P", "N"))), 3, {"N", "P", ""}},
      {"provider length past the descriptor",
       SDT(Service(3, TSDescriptor(0x48, {0x01, 0x05, 'a', 'b'}))), 3, {"", "", "digital television"}},
      {"name length past the descriptor",
       SDT(Service(3, TSDescriptor(0x48, {0x01, 0x01, 'P', 0x09, 'N'}))), 3, {"", "P", "digital television"}},
      {"service loop overlapping the CRC",
       TSPointed(TSSection(0x42, 0x22, TSConcat({{0xFF, 0x01, 0xFF}, Service(1, ServiceDescriptor(1, "P", "N"))}), 12)),
       1, {}},
  };
  for (const Row& row : rows) EXPECT_EQ(ParseSDT(row.payload, row.id), row.want) << row.name;
}

// Feeds payloads as packets of one PID, the first with payload_unit_start.
std::vector<std::vector<uint8_t>> Assemble(PSIAssembly& a, const std::vector<Bytes>& payloads,
                                           std::vector<size_t> starts = {0}) {
  std::vector<std::vector<uint8_t>> sections;
  for (size_t i = 0; i < payloads.size(); ++i) {
    const bool start = std::find(starts.begin(), starts.end(), i) != starts.end();
    if (auto section = a.Feed(start, payloads[i])) sections.push_back(std::move(*section));
  }
  return sections;
}

TEST(TSPSI, PMTAssemblyAcrossPackets) {
  std::vector<testing::TSPMTEntry> entries;
  for (uint16_t i = 0; i < 40; ++i) entries.push_back({0x81, static_cast<uint16_t>(0x200 + i), Language639("eng")});
  const Bytes section = TSPMTSection(1, 0x200, {}, entries);
  const std::vector<Bytes> payloads = TSPayloads(TSPointed(section));
  ASSERT_EQ(payloads.size(), 3u);

  PSIAssembly a;
  const auto sections = Assemble(a, payloads);
  ASSERT_EQ(sections.size(), 1u);
  const PMTParse parsed = ParsePMT(sections[0], 1);
  EXPECT_EQ(parsed.streams.size(), 40u);
  EXPECT_EQ(parsed.info.pointerField, 0);
  EXPECT_TRUE(a.buf.empty());

  // A new start before the first section completes drops the partial one: only the second,
  // complete section comes out.
  std::vector<Bytes> interrupted = {payloads[0], payloads[1]};
  interrupted.insert(interrupted.end(), payloads.begin(), payloads.end());
  PSIAssembly b;
  EXPECT_EQ(Assemble(b, interrupted, {0, 2}).size(), 1u);

  // Continuations without a start are ignored.
  PSIAssembly c;
  EXPECT_TRUE(Assemble(c, {payloads[1], payloads[2]}, {}).empty());
  EXPECT_TRUE(c.buf.empty());
}

TEST(TSPSI, NeverCompletingSectionIsDroppedAtTheSectionLimit) {
  PSIAssembly a;
  std::vector<Bytes> payloads = {TSPointed(TSPMTSection(1, 0x100, {}, {{0x1B, 0x100, {}}}, 0))};
  for (int i = 0; i < 40; ++i) payloads.push_back(Bytes(184, 0xFF));
  size_t largest = 0;
  for (size_t i = 0; i < payloads.size(); ++i) {
    EXPECT_FALSE(a.Feed(i == 0, payloads[i]).has_value());
    largest = std::max(largest, a.buf.size());
  }
  EXPECT_LE(largest, PSIAssembly::kMaxSectionBytes);
  EXPECT_TRUE(a.buf.empty());  // dropped, and later continuations are not gathered
}

}  // namespace mpeg_ts_psi_test
}  // namespace strev::mediaanalyzer
