// The records of clip, stream and interleaved files, the naming of a stream file's source, and
// the transport-stream PSI sections.
#include <gtest/gtest.h>

#include "discscanner/internal/bdrom/psi.h"
#include "discscanner/internal/bdrom/streamfile.h"
#include "discscanner/support.h"

namespace strev::discscanner::testing {
namespace records_test {

TEST(StreamFiles, Records) {
  auto file = bdrom::NewStreamFile(MemFile("00001.m2ts", std::vector<uint8_t>(384)));
  EXPECT_EQ(file->Name, "00001.M2TS");
  EXPECT_EQ(file->Size, 384);
  EXPECT_TRUE(file->Streams.empty());
  EXPECT_EQ(file->PacketSize, 0);
  auto clip = bdrom::NewStreamClipFile(MemFile("00001.clpi", {}));
  EXPECT_EQ(clip->Name, "00001.CLPI");
  EXPECT_TRUE(clip->Streams.empty());
  auto ssif = bdrom::NewInterleavedFile(MemFile("00001.ssif", std::vector<uint8_t>(7)));
  EXPECT_EQ(ssif->Name, "00001.SSIF");
  EXPECT_EQ(ssif->Size, 7);
}

TEST(StreamFiles, Source) {
  struct Case {
    std::string full_name;
    std::string want;
  };
  const Case cases[] = {
      {"D:\\Discs\\X\\BDMV\\STREAM\\00001.m2ts", "BDMV/STREAM/00001.m2ts"},
      {"/discs/BDMV/x/bdmv/STREAM/00001.m2ts", "bdmv/STREAM/00001.m2ts"},  // the component nearest the file
      {"/BDMV/STREAM/00001.m2ts", "BDMV/STREAM/00001.m2ts"},
      {"/elsewhere/00001.m2ts", "BDMV/STREAM/00001.m2ts"},                 // the prefix and the name
      {"/x/BDMV", "BDMV/STREAM/BDMV"},                                     // the file itself is not a directory
  };
  for (const auto& c : cases) {
    auto file = bdrom::NewStreamFile(MemFile(c.full_name.substr(c.full_name.find_last_of("/\\") + 1), {}, c.full_name));
    const auto source = bdrom::streamSource(*file, true);
    EXPECT_EQ(source.Path, c.want) << c.full_name;
    EXPECT_EQ(source.Kind, "m2ts");
  }
  auto file = bdrom::NewStreamFile(MemFile("00001.m2ts", {}, "/d/BDMV/STREAM/00001.m2ts"));
  file->InterleavedFile = bdrom::NewInterleavedFile(MemFile("00001.ssif", {}, "/d/BDMV/STREAM/SSIF/00001.ssif"));
  auto ssif = bdrom::streamSource(*file, true);
  EXPECT_EQ(ssif.Path, "BDMV/STREAM/SSIF/00001.ssif");
  EXPECT_EQ(ssif.Kind, "ssif");
  EXPECT_EQ(ssif.LogicalClip, "00001.M2TS");
  EXPECT_EQ(bdrom::streamSource(*file, false).Kind, "m2ts");
  EXPECT_EQ(bdrom::containerPath(nullptr, "BDMV/STREAM/"), "BDMV/STREAM/");
}

// ---- PSI ----------------------------------------------------------------------------------------

std::vector<uint8_t> Section(uint8_t table_id, std::vector<uint8_t> body) {
  // table_id, section_length, then the body (from byte 3) and a dummy CRC.
  const size_t length = body.size() + 4;
  std::vector<uint8_t> s = {table_id, static_cast<uint8_t>(0xB0 | (length >> 8)), static_cast<uint8_t>(length)};
  s.insert(s.end(), body.begin(), body.end());
  s.insert(s.end(), {0xDE, 0xAD, 0xBE, 0xEF});
  return s;
}

std::vector<uint8_t> Pat(std::vector<std::pair<uint16_t, uint16_t>> programs) {
  std::vector<uint8_t> body = {0, 1, 0xC1, 0, 0};
  for (auto [number, pid] : programs) {
    body.insert(body.end(), {static_cast<uint8_t>(number >> 8), static_cast<uint8_t>(number),
                             static_cast<uint8_t>(0xE0 | pid >> 8), static_cast<uint8_t>(pid)});
  }
  return Section(0, body);
}

std::vector<uint8_t> Pmt(std::vector<std::pair<uint8_t, uint16_t>> streams, size_t program_info = 0) {
  std::vector<uint8_t> body = {0, 1, 0xC1, 3, 4, 0xE1, 0x00, static_cast<uint8_t>(0xF0 | program_info >> 8),
                               static_cast<uint8_t>(program_info)};
  body.insert(body.end(), program_info, 0xAA);
  for (auto [type, pid] : streams) {
    body.insert(body.end(), {type, static_cast<uint8_t>(0xE0 | pid >> 8), static_cast<uint8_t>(pid), 0xF0, 2, 9, 9});
  }
  return Section(2, body);
}

TEST(PSI, Assembler) {
  const std::vector<uint8_t> pat = Pat({{1, 0x100}});
  bdrom::psiAssembler a;
  // A section split over two packets, after a pointer field of 2.
  std::vector<uint8_t> first = {2, 0xFF, 0xFF};
  first.insert(first.end(), pat.begin(), pat.begin() + 5);
  EXPECT_FALSE(a.appendPayload(first, true));
  std::vector<uint8_t> rest(pat.begin() + 5, pat.end());
  rest.insert(rest.end(), {0x00, 0x02, 0xB0});  // the start of a next section, dropped
  auto got = a.appendPayload(rest, false);
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, pat);
  // Cleared: a continuation without a start is ignored.
  EXPECT_FALSE(a.appendPayload(rest, false));
  // A pointer field past the payload and an empty start give nothing.
  EXPECT_FALSE(a.appendPayload(std::vector<uint8_t>{5, 0, 0}, true));
  EXPECT_FALSE(a.appendPayload({}, true));
}

TEST(PSI, ProgramAssociation) {
  EXPECT_EQ(bdrom::parsePATPMTPIDSection(Pat({{0, 0x10}, {3, 0x300}, {1, 0x100}})), 0x100);
  EXPECT_EQ(bdrom::parsePATPMTPIDSection(Pat({{0, 0x10}, {3, 0x300}, {4, 0x400}})), 0x300);
  EXPECT_EQ(bdrom::parsePATPMTPIDSection(Pat({{0, 0x10}})), std::nullopt);
  auto cut = Pat({{1, 0x100}});
  cut.pop_back();
  EXPECT_EQ(bdrom::parsePATPMTPIDSection(cut), std::nullopt);  // incomplete
  auto wrong = Pat({{1, 0x100}});
  wrong[0] = 2;
  EXPECT_EQ(bdrom::parsePATPMTPIDSection(wrong), std::nullopt);
}

TEST(PSI, ProgramMap) {
  auto got = bdrom::parsePMTSection(Pmt({{0x1B, 0x1011}, {0x81, 0x1100}}, 3));
  ASSERT_TRUE(got);
  EXPECT_EQ(got->sectionNumber, 3);
  EXPECT_EQ(got->lastSectionNumber, 4);
  ASSERT_EQ(got->entries.size(), 2u);
  EXPECT_EQ(got->entries[0].PID, 0x1011);
  EXPECT_EQ(got->entries[0].StreamType, 0x1B);
  EXPECT_EQ(got->entries[1].PID, 0x1100);
  EXPECT_FALSE(bdrom::parsePMTSection(Pmt({})));
  auto long_info = bdrom::parsePMTSection(Pmt({{0x24, 0x1011}}, 40));
  ASSERT_TRUE(long_info);
  EXPECT_EQ(long_info->entries.at(0).StreamType, 0x24);
  auto beyond = Pmt({{0x1B, 0x1011}});
  beyond[10] = 0xFF;  // program info length past the section
  beyond[11] = 0xFF;
  EXPECT_FALSE(bdrom::parsePMTSection(beyond));
}

}  // namespace records_test
}  // namespace strev::discscanner::testing
