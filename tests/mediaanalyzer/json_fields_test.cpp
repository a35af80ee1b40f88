#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "mediaanalyzer/internal/json_fields.h"
#include "mediaanalyzer/test_support.h"

namespace strev::mediaanalyzer {
namespace json_fields_test {

using Members = std::vector<std::pair<std::string, std::string>>;

Members Plain(const std::vector<JsonKV>& kvs) {
  Members out;
  for (const JsonKV& kv : kvs) out.emplace_back(kv.Key, kv.Val);
  return out;
}

std::vector<std::string> Keys(const std::vector<JsonKV>& kvs) {
  std::vector<std::string> out;
  for (const JsonKV& kv : kvs) out.push_back(kv.Key);
  return out;
}

std::string ValueOf(const std::vector<JsonKV>& kvs, std::string_view key) {
  for (const JsonKV& kv : kvs) {
    if (kv.Key == key) return kv.Val;
  }
  return "<absent>";
}

std::vector<JsonKV> KVs(const Members& members) {
  std::vector<JsonKV> out;
  for (const auto& [k, v] : members) out.push_back({k, v, false});
  return out;
}

TEST(JSONFieldMappingTest, LabelsBecomeMembers) {
  struct Case {
    std::string kind;
    Field field;
    Members want;
  };
  const Case cases[] = {
      {"Video", {"Width", "1 920 pixels"}, {{"Width", "1920"}}},
      {"Video", {"Width", "unknown"}, {{"Width", ""}}},
      {"Audio", {"Channel(s)", "6 channels"}, {{"Channels", "6"}}},
      {"Audio", {"Format", "AAC LC SBR"}, {{"Format", "AAC"}, {"Format_AdditionalFeatures", "LC SBR"}}},
      {"Audio", {"Format", "AAC"}, {{"Format", "AAC"}}},
      {"Video", {"Duration", "1 h 2 min"}, {{"Duration", "3720.000"}}},
      {"Video", {"Duration", "soon"}, {}},
      {"Video", {"Bit rate", "1 234 kb/s"}, {{"BitRate", "1234000"}}},
      {"Video", {"Bit rate", "900 b/s"}, {}},
      {"General", {"Overall bit rate", "15.3 Mb/s"}, {{"OverallBitRate", "15300000"}}},
      {"Video", {"Stream size", "1.21 GiB (90%)"}, {{"StreamSize", "1299227607"}}},
      {"Audio", {"Sampling rate", "44.1 kHz"}, {{"SamplingRate", "44100"}}},
      {"Video", {"Display aspect ratio", "16:9"}, {{"DisplayAspectRatio", "1.778"}}},
      {"Video",
       {"Frame rate", "23.976 (24000/1001) FPS"},
       {{"FrameRate", "23.976"}, {"FrameRate_Num", "24000"}, {"FrameRate_Den", "1001"}}},
      {"Video", {"Frame rate", "25.000 FPS"}, {{"FrameRate", "25.000"}}},
      {"General",
       {"Codec ID", "isom (isom/iso2/avc1/mp41)"},
       {{"CodecID", "isom"}, {"CodecID_Compatible", "isom/iso2/avc1/mp41"}}},
      {"Video", {"Codec ID", "isom (isom/iso2/avc1/mp41)"}, {{"CodecID", "isom"}}},
      {"Video", {"Unique ID", " 1234 (0x4D2)"}, {{"UniqueID", "1234"}}},
      {"Video", {"Unique ID", "(0x4D2)"}, {}},
      {"Audio", {"Bit rate mode", "Constant"}, {{"BitRate_Mode", "CBR"}}},
      {"General", {"Overall bit rate mode", "VARIABLE"}, {{"OverallBitRate_Mode", "VBR"}}},
      {"Video", {"Frame rate mode", "variable"}, {{"FrameRate_Mode", "VFR"}}},
      {"Video", {"Frame rate mode", "Constant/Variable"}, {{"FrameRate_Mode", "Constant/Variable"}}},
      {"Video", {"Format profile", "High@L4.1"}, {{"Format_Profile", "High"}, {"Format_Level", "4.1"}}},
      {"Audio", {"Format profile", "LC"}, {{"Format_Profile", "LC"}}},
      {"Video", {"Format version", "Version 2"}, {{"Format_Version", "2"}}},
      {"Video", {"Format version", "none"}, {}},
      {"Video", {"Format settings, GMC", "No warppoints"}, {{"Format_Settings_GMC", "0"}}},
      {"Video", {"Format settings, GMC", "3 warppoints"}, {{"Format_Settings_GMC", "3"}}},
      {"Video", {"Format settings, GMC", "odd"}, {{"Format_Settings_GMC", "odd"}}},
      {"Video",
       {"Writing library", "x264 core 164 r3095 baee400"},
       {{"Encoded_Library", "x264 - core 164 r3095 baee400"},
        {"Encoded_Library_Name", "x264"},
        {"Encoded_Library_Version", "core 164 r3095 baee400"}}},
      {"Video", {"Writing library", "Lavc58.54.100 libx264"}, {{"Encoded_Library", "Lavc58.54.100 libx264"}}},
      {"Video", {"Format settings", "CABAC / 4 Ref Frames"}, {}},
      {"General", {"Format settings", "Packed"}, {{"Format_Settings", "Packed"}}},
      {"Video", {"Format settings, CABAC", "Yes"}, {{"Format_Settings_CABAC", "Yes"}}},
      {"General", {"Complete name", "/m/a.mkv"}, {}},
      {"Video", {"Language", ""}, {{"Language", ""}}},
      {"Video", {"language", "en"}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Plain(MapStreamFieldsToJSON(c.kind, {c.field})), c.want) << c.kind << " " << c.field.Name;
  }
}

TEST(JSONFieldMappingTest, ExtraLinesBecomeOneLastRawMember) {
  const std::vector<JsonKV> out = MapStreamFieldsToJSON(
      "Video", {{"ErrorDetectionType", "Per level 1"}, {"Format", "HEVC"}, {"Codec configuration box", "hvcC\"+dvvC"}});
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].Key, "Format");
  EXPECT_EQ(out[1].Key, "extra");
  EXPECT_TRUE(out[1].Raw);
  EXPECT_EQ(out[1].Val, R"({"ErrorDetectionType":"Per level 1","CodecConfigurationBox":"hvcC\"+dvvC"})");
}

Stream Legacy(std::string kind, std::vector<Field> fields = {}) {
  Stream s;
  s.Kind = std::move(kind);
  s.Fields = std::move(fields);
  return s;
}

TEST(JSONFieldMappingTest, TrackOrderCountsAndNumbers) {
  AnalysisReport report;
  report.General = Legacy("General", {{"Format", "Matroska"}});
  report.Streams = {Legacy("Audio", {{"Title", "first audio"}}), Legacy("Text"), Legacy("Video"),
                    Legacy("Audio", {{"Title", "second audio"}})};
  const JSONMediaOut media = BuildJSONMedia(report);
  ASSERT_EQ(media.Tracks.size(), 5u);
  EXPECT_EQ(ValueOf(media.Tracks[0].Fields, "VideoCount"), "1");
  EXPECT_EQ(ValueOf(media.Tracks[0].Fields, "AudioCount"), "2");
  EXPECT_EQ(ValueOf(media.Tracks[0].Fields, "TextCount"), "1");
  EXPECT_EQ(ValueOf(media.Tracks[0].Fields, "MenuCount"), "<absent>");
  struct Want {
    std::string type, typeorder, stream_order, title;
  };
  const Want want[] = {{"Video", "<absent>", "0", "<absent>"},
                       {"Audio", "1", "1", "first audio"},
                       {"Audio", "2", "2", "second audio"},
                       {"Text", "<absent>", "3", "<absent>"}};
  for (size_t i = 0; i < 4; ++i) {
    const auto& t = media.Tracks[i + 1].Fields;
    EXPECT_EQ(ValueOf(t, "@type"), want[i].type);
    EXPECT_EQ(ValueOf(t, "@typeorder"), want[i].typeorder);
    EXPECT_EQ(ValueOf(t, "StreamOrder"), want[i].stream_order);
    EXPECT_EQ(ValueOf(t, "Title"), want[i].title);
  }
  EXPECT_EQ(OrderTrackIndices(report.Streams), (std::vector<size_t>{2, 0, 3, 1}));
}

TEST(JSONFieldMappingTest, StreamFlagsSkipMembers) {
  Stream video = Legacy("Video", {{"Duration", "10 s 0 ms"}, {"Frame rate", "25.000 FPS"}});
  video.JSONSkipStreamOrder = true;
  video.JSONSkipComputed = true;
  const std::vector<JsonKV> out = BuildJSONStreamFields(0, 0, "Matroska", video);
  EXPECT_EQ(Keys(out), (std::vector<std::string>{"@type", "Duration", "FrameRate"}));
}

TEST(JSONFieldMappingTest, GeneralFileFacts) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "strev-json-fields-test";
  std::filesystem::create_directories(dir);
  const std::filesystem::path file = dir / "Movie.MKV";
  std::ofstream(file) << std::string(1234, 'x');
  AnalysisReport report;
  report.Ref = file.string();
  report.General = Legacy("General");
  const std::vector<JsonKV> out = BuildJSONGeneralFields(report);
  EXPECT_EQ(ValueOf(out, "FileExtension"), "MKV");
  EXPECT_EQ(ValueOf(out, "FileSize"), "1234");
  EXPECT_NE(ValueOf(out, "File_Modified_Date"), "<absent>");
  EXPECT_NE(ValueOf(out, "File_Modified_Date_Local"), "<absent>");
  std::filesystem::remove_all(dir);

  report.Ref = "/no/such/dir.d/noextension";
  const std::vector<JsonKV> missing = BuildJSONGeneralFields(report);
  EXPECT_EQ(Keys(missing), (std::vector<std::string>{"@type"})) << "no extension, no size, no times";
}

TEST(JSONFieldMappingTest, ExtrasMergeIntoTheMembers) {
  std::vector<JsonKV> members = KVs({{"@type", "Video"}, {"Duration", "1.000"}, {"Duration", "0.000"}});
  ApplyJSONExtras(members, {{"Duration", "2.000"}, {"Zeta", "z"}, {"Alpha", "a"}}, {{"Duration", "0"}, {"Beta", "[1]"}});
  ASSERT_EQ(members.size(), 6u);
  EXPECT_EQ(members[1].Val, "1.000") << "the key's last member takes the values";
  EXPECT_EQ(members[2].Val, "0");
  EXPECT_TRUE(members[2].Raw);
  EXPECT_EQ(Keys(members), (std::vector<std::string>{"@type", "Duration", "Duration", "Alpha", "Zeta", "Beta"}));
  EXPECT_FALSE(members[3].Raw);
  EXPECT_TRUE(members[5].Raw);
}

TEST(JSONFieldMappingTest, SortKeepsUnrankedMembersAtTheirLastPlace) {
  OrderTable order;
  order.Set("@type", 0);
  order.Set("Format", 1);
  std::vector<JsonKV> members = KVs({{"@type", "Video"}, {"Title", "t"}, {"Format", "AVC"}});
  SortJSONFieldsWithOrder(members, order);
  EXPECT_EQ(Keys(members), (std::vector<std::string>{"@type", "Format", "Title"}));

  std::vector<JsonKV> twice = KVs({{"X", "1"}, {"Format", "AVC"}, {"Y", "2"}, {"X", "3"}});
  SortJSONFieldsWithOrder(twice, order);
  EXPECT_EQ(Plain(twice), (Members{{"Format", "AVC"}, {"Y", "2"}, {"X", "1"}, {"X", "3"}}));
}

TEST(JSONComputedTest, AspectRatioNormalisation) {
  struct Case {
    std::string container;
    Members in;
    bool preserve;
    Members want;
  };
  const Case cases[] = {
      {"Matroska",
       {{"Format", "AVC"}, {"Width", "1920"}, {"Height", "1080"}, {"PixelAspectRatio", "1.001"}},
       false,
       {{"Format", "AVC"}, {"Width", "1920"}, {"Height", "1080"}, {"PixelAspectRatio", "1.000"},
        {"DisplayAspectRatio", "1.778"}}},
      {"matroska",
       {{"Format", "MPEG Video"}, {"Width", "720"}, {"Height", "576"}, {"PixelAspectRatio", "1.067"}},
       false,
       {{"Format", "MPEG Video"}, {"Width", "720"}, {"Height", "576"}, {"PixelAspectRatio", "1.067"},
        {"DisplayAspectRatio", "1.333"}}},
      {"Matroska",
       {{"Format", "HEVC"}, {"Width", "3840"}, {"Height", "1600"}, {"PixelAspectRatio", "1.000"},
        {"DisplayAspectRatio", "2.400"}},
       false,
       {{"Format", "HEVC"}, {"Width", "3840"}, {"Height", "1600"}, {"PixelAspectRatio", "1.000"},
        {"DisplayAspectRatio", "2.400"}}},
      {"Matroska",
       {{"Format", "HEVC"}, {"Width", "3840"}, {"Height", "1600"}, {"PixelAspectRatio", "1.000"},
        {"DisplayAspectRatio", "2.390"}},
       false,
       {{"Format", "HEVC"}, {"Width", "3840"}, {"Height", "1600"}, {"PixelAspectRatio", "1.000"},
        {"DisplayAspectRatio", "2.390"}}},
      {"Matroska",
       {{"Format", "AVC"}, {"Width", "1920"}, {"Height", "1080"}, {"PixelAspectRatio", "1.001"},
        {"ActiveFormatDescription", "10"}},
       false,
       {{"Format", "AVC"}, {"Width", "1920"}, {"Height", "1080"}, {"PixelAspectRatio", "1.001"},
        {"ActiveFormatDescription", "10"}}},
      {"Matroska",
       {{"Format", "AVC"}, {"Width", "1920"}, {"Height", "1080"}, {"PixelAspectRatio", "1.001"}},
       true,
       {{"Format", "AVC"}, {"Width", "1920"}, {"Height", "1080"}, {"PixelAspectRatio", "1.001"}}},
      {"Matroska",
       {{"Format", "VP9"}, {"Width", "720"}, {"Height", "480"}, {"PixelAspectRatio", "1.185"}},
       false,
       {{"Format", "VP9"}, {"Width", "720"}, {"Height", "480"}, {"PixelAspectRatio", "1.185"},
        {"DisplayAspectRatio", "1.778"}}},
      {"MPEG-4",
       {{"Width", "720"}, {"Height", "576"}, {"PixelAspectRatio", "1.4222"}},
       false,
       {{"Width", "720"}, {"Height", "576"}, {"PixelAspectRatio", "1.4222"}, {"DisplayAspectRatio", "1.778"},
        {"DisplayAspectRatio_Original", "1.777"}}},
      {"QuickTime",
       {{"Width", "720"}, {"Height", "576"}, {"PixelAspectRatio", "1.4222"}, {"DisplayAspectRatio_Original", "x"}},
       false,
       {{"Width", "720"}, {"Height", "576"}, {"PixelAspectRatio", "1.4222"}, {"DisplayAspectRatio_Original", "x"},
        {"DisplayAspectRatio", "1.778"}}},
      {"MPEG-4",
       {{"Width", "720"}, {"Height", "576"}, {"PixelAspectRatio", "1.000"}},
       false,
       {{"Width", "720"}, {"Height", "576"}, {"PixelAspectRatio", "1.000"}}},
      {"AVI",
       {{"Width", "720"}, {"Height", "576"}, {"PixelAspectRatio", "1.4222"}},
       false,
       {{"Width", "720"}, {"Height", "576"}, {"PixelAspectRatio", "1.4222"}}},
  };
  for (const Case& c : cases) {
    std::vector<JsonKV> members = KVs(c.in);
    NormalizeContainerComputedJSON("Video", members, c.container, c.preserve);
    EXPECT_EQ(Plain(members), c.want) << c.container << " " << c.in[0].second;
  }
  std::vector<JsonKV> audio = KVs({{"Width", "720"}, {"Height", "576"}, {"PixelAspectRatio", "1.4222"}});
  NormalizeContainerComputedJSON("Audio", audio, "MPEG-4", false);
  EXPECT_EQ(audio.size(), 3u);
}

TEST(JSONComputedTest, ComputedMembers) {
  struct Case {
    std::string kind;
    std::string container;
    Members in;
    Members want;
    bool skip_ratio = false;
    bool omit_flac = false;
  };
  const Case cases[] = {
      {"Video", "Matroska", {{"Duration", "10.000"}, {"FrameRate", "23.976"}},
       {{"FrameCount", "240"}, {"FrameRate_Num", "24000"}, {"FrameRate_Den", "1001"}}},
      {"Video", "AVI", {{"Duration", "10.000"}, {"FrameRate", "23.976"}}, {{"FrameCount", "240"}}},
      {"Video", "Matroska", {{"Duration", "10.000"}, {"FrameRate", "23.976"}}, {{"FrameCount", "240"}}, true},
      {"Video", "MPEG-4", {{"Duration", "10.000"}, {"FrameRate", "25.000"}, {"FrameCount", "7"}},
       {{"FrameRate_Num", "25"}, {"FrameRate_Den", "1"}}},
      {"Video", "MPEG-4", {{"Duration", "10.000"}, {"FrameRate", "25.000"}, {"FrameRate_Den", "1"}},
       {{"FrameCount", "250"}}},
      {"Video", "", {{"Width", "1920"}, {"Height", "1080"}, {"DisplayAspectRatio", "1.778"}},
       {{"Sampled_Width", "1920"}, {"Sampled_Height", "1080"}, {"PixelAspectRatio", "1.000"}}},
      {"Video", "", {{"Width", "1919.5"}, {"Height", "1080"}, {"PixelAspectRatio", "1.000"}},
       {{"Sampled_Width", "1919.500"}, {"Sampled_Height", "1080"}}},
      {"Audio", "MPEG-TS", {{"Channels", "6"}}, {}},
      {"Audio", "MPEG-TS", {{"Channels", "6"}, {"ChannelLayout", "L R C LFE Ls Rs"}},
       {{"ChannelPositions", "Front: L C R, Side: L R, LFE"}}},
      {"Audio", "Matroska", {{"Channels", "8"}, {"ChannelLayout", "x"}}, {}},
      {"Audio", "Matroska", {{"Channels", "2"}, {"Format", "Vorbis"}}, {}},
      {"Audio", "Matroska", {{"Channels", "2"}, {"Format", "FLAC"}}, {{"ChannelPositions", "Front: L R"}}},
      {"Audio", "Matroska", {{"Channels", "2"}, {"Format", "FLAC"}}, {}, false, true},
      {"Audio", "MPEG-PS", {{"Channels", "2"}, {"Format", "MPEG Audio"}, {"ChannelLayout", "L R"}}, {}},
      {"Audio", "MPEG-4", {{"Channels", "1"}, {"Channels_Original", "2"}}, {}},
      {"Audio", "MPEG-4", {{"Format", "aac"}, {"Duration", "2.000"}, {"SamplingRate", "48000"}},
       {{"SamplesPerFrame", "1024"}, {"SamplingCount", "96000"}}},
      {"Audio", "MPEG-4",
       {{"Format", "AAC"}, {"SamplesPerFrame", "2048"}, {"Source_Duration", "2.000"}, {"SamplingRate", "48000"}},
       {{"Source_FrameCount", "94"}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Plain(BuildJSONComputedFields(c.kind, KVs(c.in), c.container, c.skip_ratio, c.omit_flac)), c.want)
        << c.kind << " " << c.container << " " << c.in[0].first << "=" << c.in[0].second;
  }
}

}  // namespace json_fields_test
}  // namespace strev::mediaanalyzer
