#include <gtest/gtest.h>

#include "mediaanalyzer/internal/raw_text_derived.h"
#include "mediaanalyzer/internal/raw_text_values.h"

namespace strev::mediaanalyzer {
namespace raw_text_values_test {

RawTextValues Values(std::initializer_list<std::pair<std::string_view, std::string_view>> kvs) {
  RawTextValues v;
  for (const auto& [k, value] : kvs) v.Set(k, value);
  return v;
}

struct ValueCase {
  std::string kind;
  std::string label;
  std::string value;
  RawTextValues values;
  std::string want;
  int64_t file_size = 0;
};

TEST(RawTextValueTest, RulesByLabel) {
  const RawTextValues avc = Values({{"Format", "AVC"}, {"CodecID", "avc1"}, {"BitRate", "5100000"},
                                    {"Encoded_Library_Settings", "cabac=1 / rc=abr / bitrate=5000 / ratetol=1.0"}});
  const RawTextValues avc_far = Values({{"Format", "AVC"}, {"CodecID", "avc1"}, {"BitRate", "5300000"},
                                        {"Encoded_Library_Settings", "bitrate=5000"}});
  const ValueCase cases[] = {
      {"Audio", "Title", "Audio", {}, "Audio Stream"},
      {"Video", "Title", "Audio", {}, "Audio"},
      {"Video", "CodecID", "V_MPEG4/ISO/AVC", Values({{"CodecID", "avc1"}}), "avc1"},
      {"Video", "CodecID", "shown", {}, "shown"},
      {"General", "ID/String", "1", Values({{"Format", "BDAV"}}), "0 (0x0)"},
      {"Audio", "ID/String", "1234", Values({{"Format", "Vorbis"}, {"ID", "1234"}}), "1234 (0x4D2)"},
      {"Audio", "ID/String", "1", Values({{"Format", "Vorbis"}, {"ID", "1234"}, {"StreamOrder", "0"}}), "1"},
      {"Text", "OriginalSourceMedium_ID/String", "v", Values({{"OriginalSourceMedium_ID", "189-128"}}),
       "189 (0xBD)128 (0x80)"},
      {"Text", "OriginalSourceMedium_ID/String", "v", Values({{"OriginalSourceMedium_ID", "189-x"}}), "v"},
      {"Text", "OriginalSourceMedium_ID/String", "v", Values({{"OriginalSourceMedium_ID", "189"}}), "189 (0xBD)"},
      {"Audio", "Format/Info", "kept", Values({{"Format", "AC-3"}}), "Audio Coding 3"},
      {"Audio", "Format/Info", "kept", Values({{"Format", "DTS"}}), "kept"},
      {"Audio", "Format/String", "AC-3", Values({{"CodecID", "A_EAC3"}, {"Format_AdditionalFeatures", "JOC"}}),
       "E-AC-3 JOC"},
      {"Audio", "Format/String", "AC-3", Values({{"Format", "AC-3"}, {"Format_AdditionalFeatures", "Dep"}}), "E-AC-3"},
      {"Audio", "Format/String", "", Values({{"Format", "AAC"}, {"Format_AdditionalFeatures", "LC SBR"}}),
       "AAC LC SBR"},
      {"Audio", "Format/String", "", Values({{"Format", "MLP FBA"}, {"Format_AdditionalFeatures", "16-ch"}}),
       "MLP FBA 16-ch"},
      {"Audio", "Format/String", "", {}, ""},
      {"Video", "Format_Version", "2", {}, "Version 2"},
      {"Video", "Format_Version", "Version 2", {}, "Version 2"},
      {"Video", "Format_Version", "", {}, ""},
      {"Video", "Format_Settings_GMC/String", "x", Values({{"Format_Settings_GMC", "3"}}), "3 warppoint"},
      {"Video", "Format_Settings_RefFrames/String", "4 frames", {}, "4 frame"},
      {"Video", "Width/String", "1 920 pixels", {}, "1920 pixel"},
      {"Video", "BitRate/String", "5 100 kb/s", avc, "5000 Kbps"},
      {"Video", "BitRate/String", "5 300 kb/s", avc_far, "5300 Kbps"},
      {"General", "OverallBitRate/String", "12.3 Mb/s", {}, "12.3 Mbps"},
      {"General", "OverallBitRate/String", "1 234 kb/s", Values({{"OverallBitRate", "1234000"}}), "1234 Kbps"},
      {"Audio", "BitRate/String", "1 411.2 kb/s", Values({{"Format", "PCM"}, {"BitRate", "1411200"}}), "1411.2 Kbps"},
      {"Audio", "BitRate/String", "", Values({{"BitRate", "96000"}}), "96.0 Kbps"},
      {"Audio", "BitRate_Mode/String", "Constant", {}, "CBR"},
      {"General", "OverallBitRate_Mode/String", "x", Values({{"OverallBitRate_Mode", "VBR"}}), "VBR"},
      {"Video", "FrameRate_Mode/String", "Variable", {}, "VFR"},
      {"Video", "FrameRate/String", "29.970 (30000/1001) FPS",
       Values({{"Format", "AVC"}, {"FrameRate", "29.970"}, {"FrameRate_Num", "30000"}, {"FrameRate_Den", "1001"}}),
       "29.970 (30000/1001) fps"},
      {"Video", "FrameRate/String", "29.970 FPS",
       Values({{"Format", "AVC"}, {"FrameRate", "29.970"}, {"FrameRate_Num", "30000"}, {"FrameRate_Den", "1"}}),
       "29.970 fps"},
      {"Video", "FrameRate/String", "23.976 (24000/1001) FPS",
       Values({{"Format", "HEVC"}, {"FrameRate", "23.976"}, {"FrameRate_Num", "24000"}, {"FrameRate_Den", "1001"}}),
       "23.976 (24000/1001) fps"},
      {"Audio", "FrameRate/String", "31.250 FPS", Values({{"FrameRate", "31.250"}, {"SamplingRate", "48000"}}),
       "31.250 fps (1536 SPF)"},
      {"Audio", "FrameRate/String", "46.875 FPS (1024 SPF)", {}, "46.875 fps (1024 SPF)"},
      {"Video", "FrameRate/String", "x", Values({{"Format", "Theora"}, {"FrameRate", "25"}}), "25.000 fps"},
      {"Video", "FrameRate_Original/String", "23.976 FPS", Values({{"Format", "MPEG-4 Visual"}, {"CodecID", "XVID"}}),
       "23.976 (23976/1000) fps"},
      {"Video", "DisplayAspectRatio/String", "16:9", Values({{"DisplayAspectRatio", "1.740"}, {"Format", "MPEG-4 Visual"},
                                                             {"CodecID", "DX50"}}),
       "16:9"},
      {"Video", "DisplayAspectRatio/String", "1.778", Values({{"DisplayAspectRatio", "1.778"}, {"CodecID", "AVC1"}}),
       "16:9"},
      {"Video", "DisplayAspectRatio/String", "2.40:1", Values({{"DisplayAspectRatio", "2.400"}, {"CodecID", "avc1"}}),
       "2.40:1"},
      {"Video", "Duration/String", "1 h 30 min", Values({{"Duration", "5400123"}}), "1h 30mn"},
      {"Video", "Duration/String", "1 h 30 min", {}, "1 h 30 min"},
      {"Text", "StreamSize/String", "0 Bytes", Values({{"StreamSize", "0"}}), "0.00 Byte (0%)"},
      {"Video", "StreamSize/String", "0 Bytes", Values({{"StreamSize", "0"}}), ""},
      {"Video", "StreamSize/String", "x", Values({{"StreamSize", "524288"}}), "512 KiB (50%)", 1048576},
      {"Text", "StreamSize/String", "12 Bytes", {}, "12 Byte"},
      {"Video", "Bits-(Pixel*Frame)", "x",
       Values({{"BitRate", "5000000"}, {"Width", "1920"}, {"Height", "1080"}, {"FrameRate", "25"}}), "0.096"},
      {"Audio", "Bits-(Pixel*Frame)", "x", Values({{"BitRate", "5000000"}}), "x"},
      {"Audio", "ChannelLayout", "", Values({{"Format", "Opus"}, {"ChannelLayout", "C L R Ls Rs LFE"}}),
       "L R C Ls Rs LFE"},
      {"Audio", "ChannelLayout", "", Values({{"Format", "Opus"}, {"ChannelLayout", "C L R"}}), "C L R"},
      {"Audio", "Channel(s)/String", "6 channels", {}, "6 channel"},
      {"Audio", "BitDepth/String", "24 bits", {}, "24 bit"},
      {"Audio", "SamplingRate/String", "48.0 kHz", {}, "48.0 KHz"},
      {"Audio", "ServiceKind/String", "x", Values({{"ServiceKind", "CM"}}), "Complete Main"},
      {"Audio", "Language/String", "English", Values({{"Language", "en-US"}}), "en (US)"},
      {"Audio", "Language/String", "English", Values({{"Language", "lvs"}}), "lvs"},
      {"Audio", "Language/String", "English", {}, "English"},
      {"Video", "Encoded_Library/String", "x264 - core 1", {}, "x264 core 1"},
      {"General", "Encoded_Application/String", "mkvmerge v80",
       Values({{"Encoded_Application_Name", "mkvmerge"}, {"Encoded_Application_Version", "v80"}}), "mkvmerge v80"},
      {"Video", "UniqueID/String", "1 (0x0001)", {}, "1 (0x1)"},
      {"Video", "colour_primaries", "BT.709", Values({{"colour_primaries", "SMPTE 170M"}}), "BT.601 NTSC"},
      {"Video", "matrix_coefficients", "SMPTE 170M", {}, "BT.601"},
      {"Video", "transfer_characteristics", "BT.2020 10-bit", {}, "BT.2020 (10-bit)"},
      {"Video", "ChromaSubsampling/String", "4:2:0", Values({{"ChromaSubsampling_Position", "Type 2"}}),
       "4:2:0 (Type 2)"},
      {"Video", "Unknown label", "as is", {}, "as is"},
  };
  for (const ValueCase& c : cases) {
    EXPECT_EQ(RawTextValue(c.kind, c.label, c.value, c.values, c.file_size), c.want) << c.kind << " " << c.label;
  }
}

TEST(RawTextValueTest, FormatInfo) {
  struct Case {
    std::string kind;
    RawTextValues values;
    std::string want;
  };
  const Case cases[] = {
      {"General", Values({{"Format", "BDAV"}}), "Blu-ray Video"},
      {"Image", Values({{"Format", "PNG"}}), "Portable Network Graphic"},
      {"Audio", Values({{"Format", "AAC"}, {"Format_AdditionalFeatures", "LC SBR"}}),
       "Advanced Audio Codec Low Complexity with Spectral Band Replication"},
      {"Audio", Values({{"Format", "AAC"}, {"Format_AdditionalFeatures", "LC"}}), "Advanced Audio Codec Low Complexity"},
      {"Audio", Values({{"CodecID", "A_EAC3"}, {"Format_AdditionalFeatures", "JOC"}}),
       "Enhanced AC-3 with Joint Object Coding"},
      {"Audio", Values({{"Format", "AC-3 Dep"}}), "Enhanced AC-3"},
      {"Audio", Values({{"Format", "TrueHD"}, {"Format_AdditionalFeatures", "16-ch"}}),
       "Meridian Lossless Packing FBA with 16-channel presentation"},
      {"Audio", Values({{"Format", "MLP FBA"}}), "Meridian Lossless Packing FBA"},
      {"Video", Values({{"Format", "AC-3"}}), ""},
  };
  for (const Case& c : cases) EXPECT_EQ(RawTextFormatInfo(c.kind, c.values), c.want) << c.want;
}

std::string Derived(const std::vector<RawTextDerivedField>& rows, std::string_view label) {
  for (const RawTextDerivedField& r : rows) {
    if (r.Label == label && !r.Value.empty()) return r.Value;
  }
  return "<none>";
}

TEST(RawTextDerivedTest, RowsFromStructuredValues) {
  const auto general = RawTextStructuredDerivations("General", Values({{"Duration", "5000"}, {"StreamSize", "10"}}), 0);
  EXPECT_EQ(Derived(general, "Duration/String"), "<none>");
  EXPECT_EQ(Derived(general, "StreamSize/String"), "<none>");

  const auto image = RawTextStructuredDerivations("Image", Values({{"Width", "640"}, {"ChromaSubsampling", "4:2:0"}}), 0);
  EXPECT_EQ(Derived(image, "Width/String"), "640 pixel");
  EXPECT_EQ(Derived(image, "ChromaSubsampling"), "4:2:0");
  const auto audio = RawTextStructuredDerivations(
      "Audio", Values({{"Width", "640"}, {"ChromaSubsampling", "4:2:0"}, {"FrameRate", "31.25"}, {"SamplesPerFrame", "1536"},
                       {"Duration", "500"}, {"StreamSize", "4096"}, {"Video_Delay", "-0.042"}}),
      8192);
  EXPECT_EQ(Derived(audio, "Width/String"), "<none>");
  EXPECT_EQ(Derived(audio, "ChromaSubsampling"), "<none>");
  EXPECT_EQ(Derived(audio, "FrameRate/String"), "31.250 fps (1536 SPF)");
  EXPECT_EQ(Derived(audio, "Duration/String"), "0s 500ms");
  EXPECT_EQ(Derived(audio, "StreamSize/String"), "4.00 KiB (50%)");
  EXPECT_EQ(Derived(audio, "Video_Delay/String"), "-42ms");

  EXPECT_EQ(Derived(RawTextStructuredDerivations("Video", Values({{"Format_Settings_SliceCount", "1"}}), 0),
                    "Format_Settings_SliceCount/Strin"),
            "<none>");
  EXPECT_EQ(Derived(RawTextStructuredDerivations("Video", Values({{"Format_Settings_SliceCount", "4"}}), 0),
                    "Format_Settings_SliceCount/Strin"),
            "4 slice per frame");
  EXPECT_EQ(Derived(RawTextStructuredDerivations("Video", Values({{"BitDepth", "10"}, {"BitDepth_Detected", "10"}}), 0),
                    "BitDepth_Detected/String"),
            "<none>");
  EXPECT_EQ(Derived(RawTextStructuredDerivations("Video", Values({{"BitDepth", "8"}, {"BitDepth_Detected", "10"}}), 0),
                    "BitDepth_Detected/String"),
            "10 bit");
}

TEST(RawTextDerivedTest, AV1AndVideoFacts) {
  const auto grain = RawTextStructuredDerivations(
      "Video", Values({{"Format", "AV1"}, {"Encoded_Library_Settings", "preset=6 film-grain=10"}}), 0);
  EXPECT_EQ(Derived(grain, "Format/Info"), "AOMedia Video 1");
  EXPECT_EQ(Derived(grain, "Format_Settings"), "Film Grain Synthesis");
  const auto no_grain =
      RawTextStructuredDerivations("Video", Values({{"Format", "AV1"}, {"Encoded_Library_Settings", "film-grain=0"}}), 0);
  EXPECT_EQ(Derived(no_grain, "Format/Info"), "AOMedia Video 1");
  EXPECT_EQ(Derived(no_grain, "Format_Settings"), "<none>");
  EXPECT_FALSE(RawTextAV1UsesFilmGrain(Values({{"Encoded_Library_Settings", "film-grain=05"}})));

  const auto video = RawTextStructuredDerivations(
      "Video",
      Values({{"Bits-(Pixel*Frame)", "0.120"}, {"Interleave_Duration", "0.040"}, {"Interleave_Preload", "0.500"},
              {"MaxCLL", "1000"}, {"ScanType", "MBAFF"}, {"ActiveFormatDescription", "10"}, {"Alignment", "Split"},
              {"HDR_Format", "SMPTE ST 2086"}, {"HDR_Format_Compatibility", "HDR10"}}),
      0);
  EXPECT_EQ(Derived(video, "Bits-(Pixel*Frame)"), "0.120");
  EXPECT_EQ(Derived(video, "Interleave_Duration/String"), "40 ms");
  EXPECT_EQ(Derived(video, "Interleave_Preload/String"), "500 ms");
  EXPECT_EQ(Derived(video, "MaxCLL/String"), "1000 cd/m2");
  EXPECT_EQ(Derived(video, "ScanType_StoreMethod/String"), "InterleavedFields");
  EXPECT_EQ(Derived(video, "ActiveFormatDescription/String"), "Letterbox 16:9 image");
  EXPECT_EQ(Derived(video, "Alignment/String"), "Alignment_Split");
  EXPECT_EQ(Derived(video, "HDR_Format/String"), "SMPTE ST 2086, HDR10 compatible");
  EXPECT_EQ(Derived(RawTextStructuredDerivations("Video", Values({{"Interleave_Duration", "0.040"},
                                                                  {"Interleave_VideoFrames", "1.00"}}),
                                                 0),
                    "Interleave_Duration/String"),
            "40 ms (1.00 video frames)");
}

TEST(RawTextDerivedTest, CodecIDHint) {
  struct Case {
    RawTextValues values;
    std::string want;
  };
  const Case cases[] = {
      {Values({{"CodecID_Hint", "Given"}, {"CodecID", "WVC1"}}), "Given"},
      {Values({{"CodecID", "WVC1"}}), "Microsoft"},
      {Values({{"CodecID", "A_MPEG/L2"}}), "MP2"},
      {Values({{"CodecID", "V_MS/VFW/FOURCC / DIVX"}}), "DivX 4"},
      {Values({{"Format", "MPEG Audio"}, {"Format_Profile", "Layer 3"}}), "MP3"},
      {Values({{"Encoded_Library", "XviD0050"}}), "XviD"},
      {Values({{"CodecID", "DX50"}}), "DivX 5"},
      {Values({{"CodecID", "avc1"}}), ""},
  };
  for (const Case& c : cases) EXPECT_EQ(RawTextCodecIDHint(c.values), c.want) << c.want;
}

}  // namespace raw_text_values_test
}  // namespace strev::mediaanalyzer
