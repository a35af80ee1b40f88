#include <gtest/gtest.h>

#include "mediaanalyzer/analyze_files_support.h"

namespace strev::mediaanalyzer {
namespace analyze_files_test {

using namespace testing;

// A short x264 picture (320x240 at 25 frames per second) muxed with the given audio and
// options into Matroska.
std::string SmallClip(const std::vector<std::string>& audio, const std::vector<std::string>& options,
                      const std::string& suffix = "mkv") {
  std::vector<std::string> args = {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25"};
  args.insert(args.end(), audio.begin(), audio.end());
  args.insert(args.end(), {"-t", "2", "-c:v", "libx264", "-preset", "ultrafast"});
  args.insert(args.end(), options.begin(), options.end());
  return FFmpegOutputPath(args, suffix);
}

TEST(AnalyzeFiles, X264AACSubtitleCoverAndTags) {
  const std::string path = FFmpegOutputPath(
      {"-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=25", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000",
       "-i", SubtitlePath(), "-attach", CoverFilePath(), "-t", "10", "-map", "0:v", "-map", "1:a", "-map", "2:s",
       "-c:v", "libx264", "-preset", "ultrafast", "-g", "50", "-bf", "2", "-c:a", "aac", "-ac", "1", "-c:s", "srt",
       "-metadata", "title=Strev Clip", "-metadata:s:a:0", "language=ger", "-metadata:s:s:0", "language=eng",
       "-metadata:s:t", "mimetype=image/jpeg"},
      "mkv");
  const RenderedReport r = AnalyzeAndRender(path);
  ASSERT_TRUE(r.ok);
  const json::Value* general = JSONTrack(r.media, "General");
  const json::Value* video = JSONTrack(r.media, "Video");
  const json::Value* audio = JSONTrack(r.media, "Audio");
  const json::Value* text = JSONTrack(r.media, "Text");
  const json::Value* image = JSONTrack(r.media, "Image");
  ASSERT_NE(general, nullptr);
  ASSERT_NE(video, nullptr);
  ASSERT_NE(audio, nullptr);
  ASSERT_NE(text, nullptr);
  ASSERT_NE(image, nullptr);

  EXPECT_EQ(JSONValue(general, "Format"), "Matroska");
  EXPECT_EQ(JSONValue(general, "Title"), "Strev Clip");
  EXPECT_EQ(JSONValue(general, "Movie"), "Strev Clip");
  EXPECT_EQ(TextLine(r.text, "General", "Movie name"), "Strev Clip");
  EXPECT_EQ(TextLine(r.text, "General", "Title"), "");
  EXPECT_EQ(JSONValue(general, "Encoded_Application"), LavfVersion());
  EXPECT_EQ(TextLine(r.text, "General", "Writing application"), LavfVersion());
  EXPECT_EQ(JSONValue(general, "Encoded_Application_Name"), "");  // libavformat is not a named muxer
  EXPECT_EQ(JSONValue(general, "IsStreamable"), "Yes");
  EXPECT_EQ(JSONValue(general, "FileSize"), std::to_string(std::filesystem::file_size(path)));
  const double duration = std::stod(JSONValue(general, "Duration"));
  EXPECT_GE(duration, 10.0);
  EXPECT_LT(duration, 10.1);
  EXPECT_EQ(JSONValue(general, "FrameRate"), "25.000");
  EXPECT_EQ(JSONValue(general, "FrameCount"), "250");  // 10 s at 25 frames per second
  EXPECT_EQ(JSONValue(general, "Cover"), "Yes");
  EXPECT_EQ(JSONValue(general, "Cover_Type"), "Cover");
  EXPECT_EQ(JSONValue(general, "Cover_Mime"), "image/jpeg");
  EXPECT_EQ(JSONValue(general, "Cover_Description"), "cover.jpg");
  EXPECT_EQ(TextLine(r.text, "General", "Cover"), "Yes");
  EXPECT_EQ(JSONExtra(general, "Attachments"), "cover.jpg");
  EXPECT_EQ(TextLine(r.text, "General", "Attachments"), "cover.jpg");

  EXPECT_EQ(JSONValue(video, "Format"), "AVC");
  EXPECT_EQ(JSONValue(video, "Width"), "1280");
  EXPECT_EQ(JSONValue(video, "Height"), "720");
  EXPECT_EQ(JSONValue(video, "FrameRate"), "25.000");
  EXPECT_EQ(TextLine(r.text, "Video", "Frame rate"), "25.000 FPS");
  EXPECT_TRUE(TextLine(r.text, "Video", "Writing library").starts_with("x264 core ")) << r.text;
  const std::string settings = JSONValue(video, "Encoded_Library_Settings");
  EXPECT_NE(settings.find("keyint=50"), std::string::npos) << settings;
  EXPECT_NE(settings.find("bframes=2"), std::string::npos) << settings;

  EXPECT_EQ(JSONValue(audio, "Format"), "AAC");
  EXPECT_EQ(JSONValue(audio, "Channels"), "1");
  EXPECT_EQ(JSONValue(audio, "SamplingRate"), "48000");
  EXPECT_EQ(TextLine(r.text, "Audio", "Sampling rate"), "48.0 kHz");
  EXPECT_EQ(TextLine(r.text, "Audio", "Language"), "German");

  EXPECT_EQ(JSONValue(text, "Format"), "UTF-8");
  EXPECT_EQ(JSONValue(text, "ElementCount"), "2");
  EXPECT_EQ(TextLine(r.text, "Text", "Language"), "English");

  EXPECT_EQ(JSONValue(image, "Format"), "JPEG");
  EXPECT_EQ(JSONValue(image, "Width"), "320");
  EXPECT_EQ(JSONValue(image, "Height"), "240");
  EXPECT_EQ(JSONValue(image, "Type"), "Cover");
  EXPECT_EQ(JSONValue(image, "MuxingMode"), "Attachment");
}

struct AudioRow {
  std::vector<std::string> codec;
  std::string format;      // JSON "Format"
  std::string textFormat;  // TEXT "Format" line
  std::string bitRate;     // JSON "BitRate" of a constant-rate codec, else empty
  std::string layout = "5.1(side)";
};

TEST(AnalyzeFiles, SurroundAudioFormats) {
  const std::vector<AudioRow> rows = {
      {{"-c:a", "ac3", "-b:a", "448k"}, "AC-3", "AC-3", "448000"},
      {{"-c:a", "eac3", "-b:a", "640k"}, "E-AC-3", "E-AC-3", "640000"},
      {{"-c:a", "dca", "-strict", "-2"}, "DTS", "DTS", ""},
      {{"-c:a", "truehd", "-strict", "-2"}, "MLP FBA", "MLP FBA", "", "5.1"},
  };
  for (const AudioRow& row : rows) {
    SCOPED_TRACE(row.format);
    std::vector<std::string> audio = {"-f", "lavfi", "-i", "sine=frequency=300:sample_rate=48000", "-ac", "6",
                                      "-channel_layout", row.layout};
    std::vector<std::string> options = row.codec;
    const RenderedReport r = AnalyzeAndRender(SmallClip(audio, options));
    ASSERT_TRUE(r.ok);
    const json::Value* a = JSONTrack(r.media, "Audio");
    ASSERT_NE(a, nullptr) << r.text;
    EXPECT_EQ(JSONValue(a, "Format"), row.format) << r.text;
    EXPECT_EQ(JSONValue(a, "Channels"), "6") << r.text;
    EXPECT_EQ(JSONValue(a, "SamplingRate"), "48000");
    EXPECT_EQ(TextLine(r.text, "Audio", "Channel(s)"), "6 channels");
    if (!row.bitRate.empty()) {
      EXPECT_EQ(JSONValue(a, "BitRate"), row.bitRate) << r.text;
      EXPECT_EQ(JSONValue(a, "BitRate_Mode"), "CBR") << r.text;
    }
  }
}

struct WriterRow {
  std::string tool;  // ffmpeg's "encoding_tool", the file's writing application
  std::string name;  // JSON Encoded_Application_Name, empty when not exposed
  std::string version;
};

TEST(AnalyzeFiles, WritingApplicationComponents) {
  const std::vector<WriterRow> rows = {
      {"HandBrake 1.3.3 2020061300", "HandBrake 1.3.3", "2020061300"},
      {"mkvmerge v45.0.0 ('Heaven of Heavens') 64-bit", "", ""},
      {"mkvmerge v80.0 ('Roundabout') 64-bit", "mkvmerge", "80.0 ('Roundabout') 64-bit"},
  };
  for (const WriterRow& row : rows) {
    SCOPED_TRACE(row.tool);
    const RenderedReport r = AnalyzeAndRender(SmallClip({}, {"-metadata", "encoding_tool=" + row.tool}));
    ASSERT_TRUE(r.ok);
    const json::Value* general = JSONTrack(r.media, "General");
    EXPECT_EQ(TextLine(r.text, "General", "Writing application"), row.tool);
    EXPECT_EQ(JSONValue(general, "Encoded_Application"), row.tool);
    EXPECT_EQ(JSONValue(general, "Encoded_Application_Name"), row.name);
    EXPECT_EQ(JSONValue(general, "Encoded_Application_Version"), row.version);
  }
}

// x264 fed by ffmpeg declares a variable original frame rate; a HandBrake 1.3.3 file then
// reports its video as variable frame rate without duration, frame count or rate.
TEST(AnalyzeFiles, HandBrake133VariableFrameRate) {
  const RenderedReport r = AnalyzeAndRender(SmallClip({}, {"-metadata", "encoding_tool=HandBrake 1.3.3 2020061300"}));
  ASSERT_TRUE(r.ok);
  const RenderedReport plain = AnalyzeAndRender(SmallClip({}, {}));
  ASSERT_TRUE(plain.ok);
  const json::Value* video = JSONTrack(plain.media, "Video");
  ASSERT_EQ(JSONValue(video, "FrameRate_Mode_Original"), "VFR") << "precondition: ffmpeg's x264 track";
  EXPECT_EQ(JSONValue(video, "FrameRate"), "25.000");
  EXPECT_EQ(JSONValue(JSONTrack(plain.media, "General"), "FrameCount"), "50");

  video = JSONTrack(r.media, "Video");
  EXPECT_EQ(JSONValue(video, "FrameRate_Mode"), "VFR");
  EXPECT_EQ(TextLine(r.text, "Video", "Frame rate mode"), "Variable");
  for (const char* key : {"Duration", "FrameCount", "FrameRate", "FrameRate_Num", "FrameRate_Mode_Original"}) {
    EXPECT_EQ(JSONValue(video, key), "") << key;
  }
  EXPECT_EQ(TextLine(r.text, "Video", "Frame rate"), "");
  EXPECT_EQ(TextLine(r.text, "Video", "Duration"), "");
  EXPECT_EQ(JSONValue(JSONTrack(r.media, "General"), "FrameCount"), "");
}

TEST(AnalyzeFiles, X265HDR10) {
  const std::string params =
      "log-level=error:hdr10=1:colorprim=bt2020:transfer=smpte2084:colormatrix=bt2020nc:"
      "master-display=G(13250,34500)B(7500,3000)R(34000,16000)WP(15635,16450)L(10000000,50):max-cll=1000,400";
  const std::string path =
      FFmpegOutputPath({"-f", "lavfi", "-i", "testsrc2=size=640x360:rate=24", "-t", "1", "-pix_fmt", "yuv420p10le",
                        "-c:v", "libx265", "-preset", "ultrafast", "-x265-params", params},
                       "mkv");
  const RenderedReport r = AnalyzeAndRender(path);
  ASSERT_TRUE(r.ok);
  const json::Value* video = JSONTrack(r.media, "Video");
  EXPECT_EQ(JSONValue(video, "Format"), "HEVC");
  EXPECT_EQ(JSONValue(video, "BitDepth"), "10");
  EXPECT_EQ(JSONValue(video, "colour_primaries"), "BT.2020");
  EXPECT_EQ(JSONValue(video, "transfer_characteristics"), "PQ");
  EXPECT_EQ(JSONValue(video, "HDR_Format_Compatibility"), "HDR10") << r.rawJSON;
  EXPECT_EQ(TextLine(r.text, "Video", "HDR format"), "SMPTE ST 2086, HDR10 compatible");
  EXPECT_EQ(TextLine(r.text, "Video", "Maximum Content Light Level"), "1000 cd/m2");
  EXPECT_EQ(TextLine(r.text, "Video", "Maximum Frame-Average Light Level"), "400 cd/m2");
  EXPECT_EQ(r.text.find("Dolby Vision"), std::string::npos);
}

TEST(AnalyzeFiles, WebMWithWebVTTIsNotStreamable) {
  const std::string vtt = FixtureInputFile(
      "analyze_subs.vtt", "WEBVTT\n\n00:00:00.500 --> 00:00:01.000\nHello\n");
  const std::string path = FFmpegOutputPath(
      {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25", "-f", "lavfi", "-i", "sine=sample_rate=48000", "-i", vtt,
       "-t", "1", "-map", "0:v", "-map", "1:a", "-map", "2:s", "-c:v", "libvpx-vp9", "-deadline", "realtime",
       "-cpu-used", "8", "-c:a", "libopus", "-c:s", "webvtt"},
      "webm");
  const RenderedReport r = AnalyzeAndRender(path);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(JSONValue(JSONTrack(r.media, "General"), "Format"), "Matroska");  // WebM is read as Matroska
  EXPECT_EQ(JSONValue(JSONTrack(r.media, "General"), "IsStreamable"), "No");
  EXPECT_EQ(JSONValue(JSONTrack(r.media, "Video"), "Format"), "VP9");
  EXPECT_EQ(JSONValue(JSONTrack(r.media, "Audio"), "Format"), "Opus");
  EXPECT_EQ(JSONValue(JSONTrack(r.media, "Text"), "CodecID"), "D_WEBVTT/SUBTITLES") << r.rawJSON;
}

}  // namespace analyze_files_test
}  // namespace strev::mediaanalyzer
