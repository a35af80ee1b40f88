#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "analyze_files_support.h"
#include "base/error.h"
#include "mediaanalyzer/internal/analyze.h"
#include "mediaanalyzer/internal/matroska_scan.h"

namespace mp4_report_files_test {

using namespace strev;
using namespace strev::mediaanalyzer;
using namespace strev::mediaanalyzer::testing;

// 120 frames at 24000/1001 and 10 s of AAC at 48 kHz, with a creation time.
std::vector<std::string> ClipArgs(const std::vector<std::string>& more) {
  std::vector<std::string> args = {"-f", "lavfi", "-i", "testsrc2=size=320x180:rate=24000/1001:duration=5.005", "-f", "lavfi",
                                   "-i", "sine=frequency=440:sample_rate=48000:duration=10", "-c:v",
                                   "libx264", "-preset", "veryfast", "-bf", "2", "-g", "24", "-sc_threshold", "0",
                                   "-x264-params", "b-adapt=0", "-c:a", "aac", "-ar",
                                   "48000", "-metadata", "creation_time=2023-05-01T12:30:00Z", "-movie_timescale",
                                   "1000", "-video_track_timescale", "24000"};
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

TEST(MP4ReportFiles, GeneralAndTrackFacts) {
  for (const bool faststart : {false, true}) {
    const std::string path =
        FFmpegOutputPath(ClipArgs(faststart ? std::vector<std::string>{"-movflags", "+faststart", "-f", "mp4"}
                                            : std::vector<std::string>{"-f", "mp4"}),
                         "mp4");
    const RenderedReport r = AnalyzeAndRender(path);
    ASSERT_TRUE(r.ok);
    const json::Value* general = JSONTrack(r.media, "General");
    const json::Value* video = JSONTrack(r.media, "Video");
    const json::Value* audio = JSONTrack(r.media, "Audio");
    ASSERT_NE(general, nullptr);
    ASSERT_NE(video, nullptr);
    ASSERT_NE(audio, nullptr);
    EXPECT_EQ(JSONValue(general, "Format"), "MPEG-4");
    EXPECT_EQ(TextLine(r.text, "General", "Format profile"), "Base Media");
    EXPECT_EQ(TextLine(r.text, "General", "Codec ID"), "isom (isom/iso2/avc1/mp41)");
    EXPECT_EQ(TextLine(r.text, "General", "Encoded date"), "2023-05-01 12:30:00 UTC");
    EXPECT_EQ(JSONValue(general, "IsStreamable"), faststart ? "Yes" : "No");
    const int64_t size = static_cast<int64_t>(std::filesystem::file_size(path));
    EXPECT_EQ(std::stoll(JSONValue(general, "HeaderSize")) + std::stoll(JSONValue(general, "DataSize")) +
                  std::stoll(JSONValue(general, "FooterSize")),
              size);
    if (faststart) {
      EXPECT_EQ(JSONValue(general, "FooterSize"), "0");
    }

    EXPECT_EQ(JSONValue(video, "Format"), "AVC");
    EXPECT_EQ(JSONValue(video, "ID"), "1");
    EXPECT_EQ(JSONValue(video, "Duration"), "5.005") << "120 frames of 1001/24000 s";
    EXPECT_EQ(JSONValue(video, "Rotation"), "0.000");
    EXPECT_EQ(JSONValue(video, "Encoded_Date"), "2023-05-01 12:30:00 UTC");
    EXPECT_FALSE(JSONValue(video, "StreamSize").empty());
    EXPECT_EQ(JSONValue(video, "Title"), "") << "ffmpeg's handler name is no title";
    EXPECT_EQ(JSONValue(video, "Width"), "320");
    EXPECT_EQ(JSONValue(video, "Height"), "180");
    EXPECT_EQ(JSONValue(video, "FrameRate_Mode"), "CFR");
    EXPECT_EQ(TextLine(r.text, "Video", "Frame rate mode"), "Constant");
    EXPECT_EQ(JSONValue(video, "FrameRate"), "23.976");
    EXPECT_EQ(JSONValue(video, "FrameRate_Num"), "24000");
    EXPECT_EQ(JSONValue(video, "FrameRate_Den"), "1001");
    EXPECT_EQ(JSONValue(video, "FrameCount"), "120");
    EXPECT_EQ(JSONValue(general, "FrameCount"), "120");
    EXPECT_EQ(JSONValue(audio, "SamplesPerFrame"), "1024");

    EXPECT_EQ(JSONValue(audio, "Format"), "AAC");
    EXPECT_EQ(JSONValue(audio, "Duration"), "10.000");
    EXPECT_EQ(JSONValue(audio, "Language"), "") << "und has no language";
    EXPECT_EQ(JSONExtra(audio, "Source_Delay"), "-21") << "1024 priming samples at 48 kHz";
    EXPECT_EQ(JSONExtra(audio, "Source_Delay_Source"), "Container");
  }
}

TEST(MP4ReportFiles, SampleEntryFactsOfTheClip) {
  const RenderedReport r = AnalyzeAndRender(FFmpegOutputPath(ClipArgs({"-f", "mp4"}), "mp4"));
  ASSERT_TRUE(r.ok);
  const json::Value* video = JSONTrack(r.media, "Video");
  const json::Value* audio = JSONTrack(r.media, "Audio");
  ASSERT_NE(video, nullptr);
  ASSERT_NE(audio, nullptr);
  EXPECT_EQ(JSONValue(video, "CodecID"), "avc1");
  EXPECT_EQ(JSONValue(video, "Stored_Height"), "192") << "180 lines coded as 12 macroblock rows";
  EXPECT_EQ(JSONValue(video, "BitDepth"), "8");
  EXPECT_EQ(JSONValue(video, "ChromaSubsampling"), "4:2:0");
  EXPECT_EQ(JSONValue(video, "Format_Settings_CABAC"), "Yes");
  EXPECT_EQ(JSONExtra(video, "CodecConfigurationBox"), "avcC");
  EXPECT_EQ(TextLine(r.text, "Video", "Codec configuration box"), "avcC");
  EXPECT_EQ(JSONValue(audio, "Format_AdditionalFeatures"), "LC");
  EXPECT_EQ(JSONValue(audio, "CodecID"), "mp4a-40-2");
  EXPECT_EQ(JSONValue(audio, "SamplingRate"), "48000");
  EXPECT_EQ(JSONValue(audio, "Compression_Mode"), "Lossy");
  // From the first samples: x264's texts and a fixed GOP of two B-frames every 24 frames.
  EXPECT_EQ(TextLine(r.text, "Video", "Format settings, GOP"), "M=3, N=24");
  EXPECT_TRUE(TextLine(r.text, "Video", "Writing library").starts_with("x264 core")) << TextLine(r.text, "Video", "Writing library");
  EXPECT_TRUE(JSONValue(video, "Encoded_Library").starts_with("x264 - core"));
  const std::string settings = JSONValue(video, "Encoded_Library_Settings");
  EXPECT_NE(settings.find("bframes=2"), std::string::npos) << settings;
  EXPECT_NE(settings.find("keyint=24"), std::string::npos) << settings;
}

// Codec facts of sample entries that the encoder's command line fixes.
TEST(MP4ReportFiles, CodecEntriesOfRealFiles) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* kind;
    std::vector<std::pair<std::string, std::string>> want;
  };
  const std::vector<std::string> picture = {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25", "-frames:v", "10"};
  const std::vector<std::string> tone = {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=2"};
  const auto with = [](std::vector<std::string> a, std::initializer_list<std::string> more) {
    a.insert(a.end(), more);
    return a;
  };
  const std::vector<Case> cases = {
      {"hevc hdr10",
       with(picture, {"-pix_fmt", "yuv420p10le", "-c:v", "libx265", "-tag:v", "hvc1", "-color_primaries", "bt2020",
                      "-color_trc", "smpte2084", "-colorspace", "bt2020nc", "-x265-params",
                      "log-level=none:hdr10=1:master-display=G(13250,34500)B(7500,3000)R(34000,16000)WP(15635,16450)"
                      "L(10000000,50):max-cll=1000,400",
                      "-f", "mp4"}),
       "Video",
       {{"Format", "HEVC"}, {"CodecID", "hvc1"}, {"Format_Profile", "Main 10"}, {"BitDepth", "10"},
        {"colour_primaries", "BT.2020"}, {"transfer_characteristics", "PQ"},
        {"matrix_coefficients", "BT.2020 non-constant"}, {"HDR_Format", "SMPTE ST 2086"},
        {"HDR_Format_Compatibility", "HDR10"}, {"MasteringDisplay_ColorPrimaries", "Display P3"},
        {"MasteringDisplay_Luminance", "min: 0.0050 cd/m2, max: 1000 cd/m2"}, {"MaxCLL", "1000"},
        {"MaxFALL", "400"}, {"Encoded_Library_Name", "x265"}}},
      {"vp9 bt709",
       with(picture, {"-c:v", "libvpx-vp9", "-deadline", "realtime", "-color_primaries", "bt709", "-color_trc",
                      "bt709", "-colorspace", "bt709", "-f", "mp4"}),
       "Video",
       {{"Format", "VP9"}, {"CodecID", "vp09"}, {"BitDepth", "8"}, {"ChromaSubsampling", "4:2:0"},
        {"colour_primaries", "BT.709"}, {"colour_primaries_Source", "Container"}, {"colour_range", "Limited"},
        {"matrix_coefficients_Source", "Container / Stream"},
        {"DisplayAspectRatio", "1.333"}, {"PixelAspectRatio", "1.000"}}},
      {"av1", with(picture, {"-c:v", "libaom-av1", "-cpu-used", "8", "-f", "mp4"}), "Video",
       {{"Format", "AV1"}, {"CodecID", "av01"}, {"Width", "320"}, {"Height", "240"}}},
      {"mpeg-4 visual", with(picture, {"-c:v", "mpeg4", "-f", "mp4"}), "Video",
       {{"Format", "MPEG-4 Visual"}, {"CodecID", "mp4v"}, {"Width", "320"}}},
      {"ac-3 5.1",
       with(tone, {"-ac", "6", "-c:a", "ac3", "-b:a", "448k", "-f", "mp4"}),
       "Audio",
       {{"Format", "AC-3"}, {"CodecID", "ac-3"}, {"SamplingRate", "48000"}, {"Compression_Mode", "Lossy"},
        {"Channels", "6"}, {"ChannelLayout", "L R C LFE Ls Rs"}, {"BitRate_Mode", "CBR"}, {"BitRate", "448000"},
        {"SamplesPerFrame", "1536"}, {"FrameRate", "31.250"}, {"ServiceKind", "CM"},
        {"Format_Commercial_IfAny", "Dolby Digital"}, {"Format_Settings_Endianness", "Big"}}},
      {"e-ac-3 5.1",
       with(tone, {"-ac", "6", "-c:a", "eac3", "-b:a", "640k", "-f", "mp4"}),
       "Audio",
       {{"Format", "E-AC-3"}, {"CodecID", "ec-3"}, {"SamplingRate", "48000"}, {"Channels", "6"},
        {"Format_Commercial_IfAny", "Dolby Digital Plus"}, {"BitRate_Mode", "CBR"}, {"BitRate", "640000"}}},
      {"opus", with(tone, {"-c:a", "libopus", "-f", "mp4"}), "Audio",
       {{"Format", "Opus"}, {"CodecID", "Opus"}, {"SamplingRate", "48000"}, {"Channels", "1"},
        {"BitRate_Mode", "VBR"}, {"Duration_FirstFrame", "0.001"}}},
      {"flac stereo",
       with(tone, {"-ac", "2", "-c:a", "flac", "-sample_fmt", "s16", "-strict", "-2", "-f", "mp4"}),
       "Audio",
       {{"Format", "FLAC"}, {"CodecID", "fLaC"}, {"BitDepth", "16"}, {"Compression_Mode", "Lossless"},
        {"ChannelLayout", "L R"}, {"Channels", "2"}}},
      // ffmpeg writes 2 in the sample entry of every AAC track; the stream's configuration counts.
      {"aac mono", with(tone, {"-c:a", "aac", "-f", "mp4"}), "Audio",
       {{"Format", "AAC"}, {"CodecID", "mp4a-40-2"}, {"Channels", "1"}, {"ChannelLayout", "M"}}},
      {"aac 5.1", with(tone, {"-ac", "6", "-c:a", "aac", "-f", "mp4"}), "Audio",
       {{"Format", "AAC"}, {"Channels", "6"}}},
      {"alac", with(tone, {"-c:a", "alac", "-f", "mp4"}), "Audio",
       {{"Format", "ALAC"}, {"CodecID", "alac"}, {"SamplingRate", "48000"}, {"Channels", "1"}}},
  };
  for (const Case& c : cases) {
    const std::string path = FFmpegOutputPath(c.args, "mp4");
    ASSERT_FALSE(path.empty()) << c.name;
    const RenderedReport r = AnalyzeAndRender(path);
    ASSERT_TRUE(r.ok) << c.name;
    const json::Value* track = JSONTrack(r.media, c.kind);
    ASSERT_NE(track, nullptr) << c.name;
    for (const auto& [key, want] : c.want) EXPECT_EQ(JSONValue(track, key), want) << c.name << " " << key;
    if (std::string_view(c.name) == "ac-3 5.1") {
      EXPECT_EQ(JSONExtra(track, "bsid"), "8");
      EXPECT_EQ(JSONExtra(track, "acmod"), "7");
      EXPECT_EQ(JSONExtra(track, "lfeon"), "1");
    }
    if (std::string_view(c.name) == "opus" || std::string_view(c.name) == "ac-3 5.1") {
      // The samples at 48 kHz over the track's duration (the encoder's padding included).
      const double seconds = std::stod(JSONValue(track, "Duration"));
      EXPECT_EQ(JSONValue(track, "SamplingCount"), std::to_string(std::llround(seconds * 48000)));
    }
    if (std::string_view(c.name) == "flac stereo") {
      // The digest of the decoded samples reads as 32 upper-case hexadecimal digits.
      const std::string md5 = TextLine(r.text, "Audio", "MD5 of the unencoded content");
      EXPECT_EQ(md5.size(), 32u) << md5;
      EXPECT_EQ(md5.find_first_not_of("0123456789ABCDEF"), std::string::npos) << md5;
      EXPECT_EQ(JSONExtra(track, "MD5_Unencoded"), md5);
    }
    if (std::string_view(c.name) == "hevc hdr10") {
      EXPECT_EQ(TextLine(r.text, "Video", "HDR format"), "SMPTE ST 2086, HDR10 compatible");
      EXPECT_TRUE(TextLine(r.text, "Video", "Writing library").starts_with("x265"));
    }
  }
}

TEST(MP4ReportFiles, QuickTimeAndChapterList) {
  const std::string mov = FFmpegOutputPath(ClipArgs({"-f", "mov"}), "mov");
  const RenderedReport r = AnalyzeAndRender(mov);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(JSONValue(JSONTrack(r.media, "General"), "Format"), "QuickTime");
  EXPECT_EQ(TextLine(r.text, "General", "Format profile"), "QuickTime");

  const std::string chapters = FixtureInputFile("mp4_report_scene_chapters.txt",
                                                ";FFMETADATA1\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=1000\n"
                                                "title=Intro\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=1000\nEND=2000\n"
                                                "title=Scene 2\n");
  const std::string path = FFmpegOutputPath({"-f", "lavfi", "-i", "testsrc2=size=160x96:rate=25", "-i", chapters,
                                             "-map", "0", "-map_metadata", "1", "-map_chapters", "1", "-frames:v",
                                             "50", "-c:v", "libx264", "-preset", "veryfast", "-f", "mp4"},
                                            "mp4");
  const RenderedReport c = AnalyzeAndRender(path);
  ASSERT_TRUE(c.ok);
  // ffmpeg writes the chapters twice: as a chapter text track and as the movie's chapter list.
  for (const int index : {0, 1}) {
    const json::Value* menu = JSONTrack(c.media, "Menu", index);
    ASSERT_NE(menu, nullptr) << index;
    EXPECT_EQ(JSONExtra(menu, "_00_00_01_000"), "Scene 2") << index;
    EXPECT_EQ(JSONExtra(menu, "_00_00_00_000"), "Intro") << index;
  }
  EXPECT_EQ(TextLine(c.text, "Menu #1", "00:00:01.000"), "Scene 2");
  EXPECT_EQ(TextLine(c.text, "Menu #2", "00:00:01.000"), "Scene 2");
  const json::Value* video = JSONTrack(c.media, "Video");
  std::string chapterTrack;
  for (const int index : {0, 1}) {
    const std::string menuFor = JSONExtra(JSONTrack(c.media, "Menu", index), "Menu_For");
    if (!menuFor.empty()) chapterTrack = menuFor;
  }
  EXPECT_EQ(chapterTrack, JSONValue(video, "ID")) << "the chapter track names the video it serves";
  EXPECT_FALSE(JSONExtra(video, "Menus").empty());
}

// A source that fails every read reaching past `failAt`.
class FailingSource : public MatroskaSource {
 public:
  FailingSource(std::span<const uint8_t> bytes, int64_t failAt) : inner_(bytes), failAt_(failAt) {}
  Result<size_t> ReadAt(int64_t offset, std::span<uint8_t> out) override {
    if (offset + static_cast<int64_t>(out.size()) > failAt_) return Errorf("disk read failed");
    return inner_.ReadAt(offset, out);
  }

 private:
  MatroskaMemorySource inner_;
  int64_t failAt_;
};

TEST(MP4ReportFiles, ReadErrorEndsTheAnalysis) {
  // Moov at the end: failing in its last bytes fails the analysis; the same bytes cut there are
  // a short file that still gives a report.
  const std::vector<uint8_t> file = FFmpegOutput(ClipArgs({"-f", "mp4"}), "mp4");
  ASSERT_FALSE(file.empty());
  const int64_t size = static_cast<int64_t>(file.size());
  FailingSource failing(file, size - 100);
  auto failed = AnalyzeOpenedFile("clip.mp4", size, failing, NormalizeAnalyzeOptions({}));
  ASSERT_FALSE(failed.has_value());
  EXPECT_NE(failed.error().message().find("disk read failed"), std::string::npos);

  MatroskaMemorySource whole(file);
  auto report = AnalyzeOpenedFile("clip.mp4", size, whole, NormalizeAnalyzeOptions({}));
  ASSERT_TRUE(report.has_value());
  EXPECT_EQ(report->Streams.size(), 2u);
}

TEST(MP4ReportFiles, ReadErrorInTheEncoderTextScanEndsTheAnalysis) {
  // Moov first: the movie box, the box walk and the video probe read below the failing tail,
  // while the scan for encoder texts asks for the file's first 4 MiB and meets it. The report
  // would otherwise lack the x264 facts and still say ok.
  const std::vector<uint8_t> file = FFmpegOutput(ClipArgs({"-movflags", "+faststart", "-f", "mp4"}), "mp4");
  ASSERT_FALSE(file.empty());
  const int64_t size = static_cast<int64_t>(file.size());
  ASSERT_LT(size, 4194304) << "precondition: the scan's head window covers the whole clip";
  FailingSource failing(file, size - 16);
  auto failed = AnalyzeOpenedFile("clip.mp4", size, failing, NormalizeAnalyzeOptions({}));
  ASSERT_FALSE(failed.has_value());
  EXPECT_NE(failed.error().message().find("disk read failed"), std::string::npos);
}

}  // namespace mp4_report_files_test
