#include <gtest/gtest.h>

#include "mediaanalyzer/internal/mpeg_ts_dolby.h"
#include "mediaanalyzer/internal/mpeg_ts_facts.h"

namespace strev::mediaanalyzer {
namespace mpeg_ts_dolby_test {

std::string Fact(const TSStreamDescription& d, std::string_view key) { return d.facts.facts().Canonical(key); }

std::string Extra(const TSStreamDescription& d, std::string_view key) {
  if (!d.extra) return "";
  for (const StructuredMember& m : d.extra->Object) {
    if (m.Key == key) return m.Value.Text;
  }
  return "";
}

std::string Line(const TSStreamDescription& d, std::string_view label) {
  for (const Field& f : d.fields) {
    if (f.Name == label) return f.Value;
  }
  return "";
}

TSStream Audio(const char* format, uint8_t type) {
  TSStream s;
  s.pid = 0x1100;
  s.kind = "Audio";
  s.format = format;
  s.streamType = type;
  s.audioRate = 48000;
  s.audioChannels = 6;
  s.hasAudioInfo = true;
  return s;
}

TEST(TSDolbyFields, FamiliesAndBluRayDTS) {
  TSScanState bdav;
  bdav.isBDAV = true;
  TSScanState ts;
  const TSDescribeInput inBDAV{&bdav, 0};
  const TSDescribeInput inTS{&ts, 0};

  {
    TSStream s = Audio("AC-3", 0x83);
    s.hasAC3 = true;
    s.hasTrueHD = true;
    const TSStreamDescription d = DescribeTSStream(s, 0, inBDAV);
    EXPECT_EQ(Fact(d, "Format_Commercial_IfAny"), "Dolby TrueHD");
    EXPECT_EQ(Fact(d, "BitRate_Maximum"), "3822000") << "no peak rate in the header";
    EXPECT_EQ(Fact(d, "Compression_Mode"), "Lossless");
    EXPECT_EQ(Line(d, "Format"), "MLP FBA");
    EXPECT_EQ(Line(d, "Channel(s)"), "6 channels") << "the counted core, not a guessed eight";
  }
  {
    TSStream s = Audio("E-AC-3", 0x84);
    s.hasAC3 = true;
    s.ac3Info.hasJOC = true;
    const TSStreamDescription d = DescribeTSStream(s, 0, inBDAV);
    EXPECT_EQ(Fact(d, "Format_Commercial_IfAny"), "Dolby Digital Plus with Dolby Atmos");
    EXPECT_EQ(Fact(d, "Format_Profile"), "Blu-ray Disc");
    EXPECT_EQ(Fact(d, "MuxingMode"), "Stream extension");
    EXPECT_EQ(Line(d, "Format"), "E-AC-3 JOC");
  }
  {
    TSStream s = Audio("E-AC-3", 0x84);
    s.hasAC3 = true;
    s.ac3Info.hasEAC3Dependent = true;
    s.ac3Info.bsid = 6;
    s.ac3Info.acmod = 7;
    s.ac3Info.lfeon = 1;
    s.ac3Info.dependentACMod = 2;
    s.ac3Info.dependentLFE = 0;
    s.ac3Info.hasDependentACMod = true;
    const TSStreamDescription d = DescribeTSStream(s, 0, inBDAV);
    EXPECT_EQ(Fact(d, "Format"), "AC-3");
    EXPECT_EQ(Fact(d, "Format_AdditionalFeatures"), "Dep");
    EXPECT_EQ(Extra(d, "bsid"), "16");
    EXPECT_EQ(Extra(d, "acmod"), "7 / 2");
    EXPECT_EQ(Extra(d, "lfeon"), "1 / 0");
    EXPECT_EQ(Extra(d, "format_identifier"), "AC-3");
  }
  {
    TSStream s = Audio("AC-3", 0x81);
    s.hasAC3 = true;
    s.audioChannels = 2;
    s.ac3Info.acmod = 2;
    s.ac3Info.dsurmod = 2;
    s.ac3Info.hasDsurmod = true;
    s.ac3Info.hasDynrng = true;
    s.ac3Info.hasDialnorm = true;
    s.ac3Info.dialnorm = -27;
    const TSStreamDescription d = DescribeTSStream(s, 0, inTS);
    EXPECT_EQ(Fact(d, "Format_Settings_Mode"), "Dolby Surround");
    EXPECT_EQ(Fact(d, "Format_Commercial_IfAny"), "Dolby Digital");
    EXPECT_EQ(Line(d, "Dialog Normalization"), "-27 dB");
    EXPECT_EQ(Extra(d, "dynrng"), "") << "two-channel AC-3 in a transport stream";
    EXPECT_EQ(Extra(d, "format_identifier"), "AC-3");
    const TSStreamDescription b = DescribeTSStream(s, 0, inBDAV);
    EXPECT_EQ(Extra(b, "dynrng"), "0.00");
  }
  {
    // Blu-ray DTS-HD MA 7.1 without DTS:X keeps its eight counted channels.
    TSStream s = Audio("DTS", 0x86);
    s.dtsHD = true;
    s.dtsHDXLL = true;
    s.audioChannels = 8;
    s.audioBitDepth = 24;
    const TSStreamDescription d = DescribeTSStream(s, 0, inBDAV);
    EXPECT_EQ(Fact(d, "Channels"), "8");
    EXPECT_EQ(Line(d, "Channel(s)"), "8 channels");
    EXPECT_EQ(Fact(d, "Format_Commercial_IfAny"), "DTS-HD Master Audio");
    EXPECT_EQ(Fact(d, "BitDepth"), "24");
    EXPECT_EQ(Line(d, "Format"), "DTS XLL");
    EXPECT_EQ(Line(d, "Codec ID"), "134");
  }
  {
    // Plain Blu-ray DTS at 1509 kb/s for 100.0004 s: the size of 100.000 s.
    TSStream s = Audio("DTS", 0x82);
    s.audioBitRateKbps = 1509;  // no samples per frame: no frame is added to the span
    s.pts.Add(0);
    s.pts.Add(9000036);
    const TSStreamDescription d = DescribeTSStream(s, 0, inBDAV);
    EXPECT_EQ(Fact(d, "BitRate_Mode"), "CBR");
    EXPECT_EQ(Fact(d, "StreamSize"), "18862500");
  }
}

}  // namespace mpeg_ts_dolby_test
}  // namespace strev::mediaanalyzer
