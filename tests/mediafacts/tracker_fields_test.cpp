#include "mediafacts/tracker_fields.h"

#include <gtest/gtest.h>

#include <set>

namespace strev::mediafacts {
namespace tracker_fields_test {

using Formats = std::vector<std::string>;

Formats Names(const std::vector<api::HDRFormat>& formats) {
  Formats out;
  for (const auto& f : formats) out.push_back(f.str());
  return out;
}

api::HDRFacts Facts(const Formats& formats, std::string profile = "", std::string status = "complete") {
  api::HDRFacts facts;
  for (const auto& f : formats) facts.Formats.emplace_back(f);
  facts.DolbyVisionProfile = std::move(profile);
  facts.Status = api::HDREvidenceStatus(status);
  return facts;
}

TEST(Unit3DHDRDVReadTest, Values) {
  struct Case {
    std::string value;
    std::string status;
    Formats formats;
    std::string profile;
    Formats fallbacks;
  } cases[] = {
      {"DV P8 HDR", "complete", {"dolby_vision", "hdr10"}, "8", {"hdr10"}},
      {"dv  p7 hdr10+", "complete", {"dolby_vision", "hdr10_plus"}, "7", {"hdr10_plus", "hdr10"}},
      {"DV P5", "complete", {"dolby_vision"}, "5", {}},
      {"DV P20", "complete", {"dolby_vision"}, "20", {}},
      {"DV P10 HDR Vivid", "complete", {"dolby_vision", "hdr_vivid"}, "10", {}},
      {"", "complete", {"sdr"}, "", {}},
      {"   ", "complete", {"sdr"}, "", {}},
      {"hdr vivid", "complete", {"hdr_vivid"}, "", {}},
      {"HLG", "complete", {"hlg"}, "", {}},
      {"pq10", "complete", {"pq10"}, "", {}},
      {"HDR10", "complete", {"hdr10"}, "", {}},
      {"HDR10+", "complete", {"hdr10_plus"}, "", {}},
      {"DV P8", "partial", {}, "", {}},
      {"DV P5 HDR", "partial", {}, "", {}},
      {"DV P08 HDR", "partial", {}, "", {}},
      {"HDR10 DV", "partial", {}, "", {}},
      {"DV", "partial", {}, "", {}},
      {"DV 8 HDR", "partial", {}, "", {}},
      {"SDR", "partial", {}, "", {}},
  };
  for (const auto& c : cases) {
    const api::HDRFacts got = HDRFromUnit3DHDRDV(c.value);
    EXPECT_EQ(got.Status.str(), c.status) << c.value;
    EXPECT_EQ(Names(got.Formats), c.formats) << c.value;
    EXPECT_EQ(got.DolbyVisionProfile, c.profile) << c.value;
    EXPECT_EQ(Names(got.FallbackFormats), c.fallbacks) << c.value;
    EXPECT_EQ(got.Origin.str(), "tracker_api") << c.value;
    EXPECT_EQ(got.SourceFields, std::vector<std::string>{"hdr_dv"}) << c.value;
  }
}

TEST(Unit3DHDRDVWriteTest, Facts) {
  struct Case {
    api::HDRFacts facts;
    std::optional<std::string> want;
  } cases[] = {
      {Facts({"dolby_vision", "hdr10"}, "8.1"), "DV P8 HDR"},
      {Facts({"hdr10", "dolby_vision", "hdr10"}, "08.06"), "DV P8 HDR"},
      {Facts({"dolby_vision", "hdr10_plus"}, "P7"), "DV P7 HDR10+"},
      {Facts({"dolby_vision"}, "5"), "DV P5"},
      {Facts({"dolby_vision", "hdr_vivid"}, "20"), "DV P20 HDR Vivid"},
      {Facts({"dolby_vision", "hdr10", "hdr10_plus"}, "8"), std::nullopt},
      {Facts({"dolby_vision", "hdr10"}, "5"), std::nullopt},
      {Facts({"dolby_vision"}, "8"), std::nullopt},
      {Facts({"dolby_vision", "hdr10"}, ""), std::nullopt},
      {Facts({"dolby_vision", "hdr10"}, "9"), std::nullopt},
      {Facts({"hdr10", "hlg"}), std::nullopt},
      {Facts({"sdr"}), ""},
      {Facts({"sdr", "sdr"}), ""},
      {Facts({}), std::nullopt},
      {Facts({"wide_color_gamut"}), std::nullopt},
      {Facts({"hlg"}), "HLG"},
      {Facts({"pq10"}), "PQ10"},
      {Facts({"hdr10"}), "HDR10"},
      {Facts({"hdr_vivid"}), "HDR Vivid"},
      {Facts({"hdr10_plus"}), "HDR10+"},
      {Facts({"hdr10"}, "", "partial"), std::nullopt},
      {Facts({"sdr"}, "", "missing"), std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Unit3DHDRDVFromFacts(c.facts), c.want) << ::testing::PrintToString(Names(c.facts.Formats)) << " "
                                                     << c.facts.DolbyVisionProfile;
  }
}

// Every value the writer produces reads back as the formats it was written from, and writing
// what was read gives the same value.
TEST(Unit3DHDRDVRoundTripTest, EveryWrittenValue) {
  const Formats all = {"sdr", "hdr10", "hdr10_plus", "dolby_vision", "hlg", "pq10", "hdr_vivid", "wide_color_gamut"};
  const std::vector<std::string> profiles = {"", "5", "07", "8.1", "P10", "20", "9", "dvhe.08"};
  std::set<std::string> written;
  for (const auto& a : all) {
    for (const auto& b : Formats{"", "sdr", "hdr10", "hdr10_plus", "dolby_vision", "hlg", "pq10", "hdr_vivid", "wide_color_gamut"}) {
      for (const auto& profile : profiles) {
        Formats formats = {a};
        if (!b.empty()) formats.push_back(b);
        const auto value = Unit3DHDRDVFromFacts(Facts(formats, profile));
        if (!value) continue;
        written.insert(*value);
        const api::HDRFacts read = HDRFromUnit3DHDRDV(*value);
        EXPECT_EQ(read.Status.str(), "complete") << *value;
        const std::set<std::string> want(formats.begin(), formats.end());
        const Formats got = Names(read.Formats);
        EXPECT_EQ(std::set<std::string>(got.begin(), got.end()), want) << *value;
        EXPECT_EQ(Unit3DHDRDVFromFacts(read), value) << *value;
      }
    }
  }
  EXPECT_EQ(written, (std::set<std::string>{"", "HLG", "PQ10", "HDR10", "HDR10+", "HDR Vivid", "DV P5", "DV P20",
                                            "DV P7 HDR", "DV P8 HDR", "DV P10 HDR", "DV P7 HDR10+", "DV P8 HDR10+",
                                            "DV P10 HDR10+", "DV P5 HDR Vivid", "DV P7 HDR Vivid", "DV P8 HDR Vivid",
                                            "DV P10 HDR Vivid", "DV P20 HDR Vivid"}));
}

DudivEdodTrack Video(std::string library_name, std::string settings, std::string format = "",
                     std::string library = "") {
  DudivEdodTrack track{{"@type", json::Value::String("Video")}};
  if (!library_name.empty()) track["Encoded_Library_Name"] = json::Value::String(library_name);
  if (!library.empty()) track["Encoded_Library"] = json::Value::String(library);
  if (!format.empty()) track["Format"] = json::Value::String(format);
  track["Encoded_Library_Settings"] = json::Value::String(settings);
  return track;
}

TEST(RateControlTest, EncoderSettings) {
  struct Case {
    std::string name;
    std::vector<DudivEdodTrack> tracks;
    std::string want;
  } cases[] = {
      {"x264 crf", {Video("x264", "cabac=1 / ref=5 / rc=crf / mbtree=1 / crf=18.0 / qcomp=0.60", "AVC")}, "crf"},
      {"x264 crf with qp", {Video("x264", "rc=crf / crf=18.0 / qp=20")}, ""},
      {"x264 crf with bitrate", {Video("x264", "rc=crf / crf=18.0 / bitrate=8000")}, ""},
      {"x264 two pass", {Video("x264", "rc=2pass / bitrate=8000 / ratetol=1.0", "AVC")}, "two_pass_vbr"},
      {"x265 two pass", {Video("x265", "rc=2pass / bitrate=8000", "HEVC")}, ""},
      {"x264 abr", {Video("x264", "rc=abr / bitrate=8000")}, "abr"},
      {"x265 multi pass", {Video("x265", "rc=abr / bitrate=12000 / stats-write=0 / stats-read=2", "HEVC")}, "multi_pass_vbr"},
      {"x265 first pass", {Video("x265", "rc=abr / bitrate=12000 / stats-write=1 / stats-read=0")}, "abr"},
      {"x265 abr without stats", {Video("x265", "rc=abr / bitrate=12000")}, ""},
      {"x265 crf", {Video("x265", "rc=crf / crf=20.0 / stats-read=0", "HEVC")}, "crf"},
      {"x265 crf reading stats", {Video("x265", "rc=crf / crf=20.0 / stats-read=2")}, ""},
      {"cbr", {Video("x264", "rc=cbr / bitrate=4000")}, "cbr"},
      {"cqp", {Video("x264", "rc=cqp / qp=22")}, "cqp"},
      {"qp without cqp", {Video("x264", "rc=abr / qp=22")}, ""},
      {"crf recorded without rc crf", {Video("x264", "rc=abr / crf=20")}, ""},
      {"no rc", {Video("x264", "crf=20")}, ""},
      {"unknown rc", {Video("x264", "rc=vbv")}, ""},
      {"empty value", {Video("x264", "rc= / crf=20")}, ""},
      {"same setting twice", {Video("x264", "rc=crf / crf=20 / crf=20")}, "crf"},
      {"conflicting setting", {Video("x264", "rc=crf / crf=20 / crf=21")}, ""},
      {"library versions", {Video("", "rc=crf crf=18", "AVC", "x264 core 164 r3095")}, "crf"},
      {"library names disagree", {Video("x265", "rc=crf / crf=18", "HEVC", "x264 core 164")}, ""},
      {"x264 in an HEVC track", {Video("x264", "rc=crf / crf=18", "HEVC")}, ""},
      {"other encoder", {Video("NVENC", "rc=crf / crf=18")}, ""},
      {"two video tracks", {Video("x264", "rc=crf / crf=18"), Video("x264", "rc=crf / crf=18")}, ""},
      {"no video track", {}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(VideoRateControlFromDudivEdod(c.tracks).str(), c.want) << c.name;
}

TEST(DiscTypeTest, SourcesAndReleaseTypes) {
  for (std::string_view source : {"Blu-ray", "blu_ray", "HD DVD", "bdmv", " DVD ", "BluRay"}) {
    EXPECT_TRUE(IsDiscType(source)) << source;
  }
  for (std::string_view source : {"WEB-DL", "", "UHD BluRay", "DVDRip"}) EXPECT_FALSE(IsDiscType(source)) << source;
  EXPECT_FALSE(IsFullDisc("BluRay", "Remux"));
  EXPECT_TRUE(IsFullDisc("WEB", "disc"));
  EXPECT_TRUE(IsFullDisc("BDMV", "ENCODE"));
  EXPECT_FALSE(IsFullDisc("WEB", "ENCODE"));
  EXPECT_TRUE(IsFullDisc("", " DISC "));
}

}  // namespace tracker_fields_test
}  // namespace strev::mediafacts
