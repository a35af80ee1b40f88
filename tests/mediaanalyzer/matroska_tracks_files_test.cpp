// Track entries of Matroska files that ffmpeg wrote: every expected value follows from the
// ffmpeg command line (codec, size, rate, channels, metadata and dispositions).
#include <gtest/gtest.h>

#include "mediaanalyzer/internal/matroska_info.h"
#include "mediaanalyzer/internal/matroska_tracks.h"
#include "mediaanalyzer/media_fixtures.h"
#include "mediaanalyzer/seed_lookup.h"

namespace strev::mediaanalyzer {
namespace matroska_tracks_files_test {

using namespace testing;

// The streams of a file's first Tracks element, read with the file's own segment information.
std::vector<Stream> TracksOf(std::span<const uint8_t> file) {
  std::vector<Stream> streams;
  WalkEbml(file, [&](const EbmlElement& segment) {
    if (segment.id != 0x18538067) return;
    MatroskaInfo info;
    WalkEbml(segment.data, [&](const EbmlElement& e) {
      if (e.id == 0x1549A966) info = ParseMatroskaInfo(e.data);
      if (e.id == 0x1654AE6B && streams.empty()) {
        streams = ParseMatroskaTracks(e.data, info.durationPrecision, info.timecodeScale, info.durationSeconds).streams;
      }
    });
  });
  return streams;
}

std::string Deferred(const Stream& s, std::string_view name) {
  return s.matroskaDeferredFacts ? s.matroskaDeferredFacts->Value(name) : "";
}

TEST(MatroskaTracksFiles, VideoAudioAndSubtitles) {
  const std::string srt = FixtureInputFile("two_cues.srt",
                                           "1\n00:00:00,000 --> 00:00:00,500\nHello\n\n"
                                           "2\n00:00:00,500 --> 00:00:01,000\nWorld\n\n");
  const auto file = FFmpegOutput(
      {"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=24000/1001", "-f", "lavfi", "-i",
       "sine=frequency=440:sample_rate=48000:duration=1", "-i", srt, "-frames:v", "2", "-map", "0:v", "-map", "1:a",
       "-map", "1:a", "-map", "2:s", "-map", "2:s", "-c:v", "libx264", "-preset", "ultrafast", "-c:a:0", "aac",
       "-c:a:1", "ac3", "-ac:a:1", "2", "-c:s:0", "srt", "-c:s:1", "ass", "-metadata:s:a:0", "language=ger",
       "-metadata:s:a:0", "title=Main", "-disposition:a:0", "default", "-disposition:a:1", "0", "-metadata:s:s:0",
       "language=fre", "-disposition:s:0", "forced", "-metadata:s:s:1", "language=jpn"},
      "mkv");
  const std::vector<Stream> streams = TracksOf(file);
  ASSERT_EQ(streams.size(), 5u);

  const Stream& video = streams[0];
  EXPECT_EQ(video.Kind, "Video");
  EXPECT_EQ(FieldText(video.Fields, "Format"), "AVC");
  EXPECT_EQ(FieldText(video.Fields, "Width"), "1 920 pixels");
  EXPECT_EQ(FieldText(video.Fields, "Height"), "1 080 pixels");
  EXPECT_EQ(FieldText(video.Fields, "Frame rate"), "23.976 (24000/1001) FPS");
  EXPECT_EQ(FieldText(video.Fields, "Display aspect ratio"), "16:9");
  EXPECT_EQ(Deferred(video, "Stored_Height"), "1088");
  EXPECT_EQ(SeedValue(video.canonicalSeed, "Stored_Height"), "1088");
  EXPECT_EQ(SeedValue(video.canonicalSeed, "FrameRate_Num"), "24000");
  EXPECT_EQ(SeedValue(video.canonicalSeed, "FrameRate_Den"), "1001");
  EXPECT_EQ(SeedValue(video.canonicalSeed, "ChromaSubsampling"), "4:2:0");
  EXPECT_EQ(SeedValue(video.canonicalSeed, "BitDepth"), "8");
  EXPECT_EQ(MatroskaCarryOf(video).nalLengthSize, 4);
  EXPECT_EQ(Deferred(video, "StreamOrder"), "0");

  const Stream& aac = streams[1];
  EXPECT_EQ(FieldText(aac.Fields, "Format"), "AAC LC");
  EXPECT_EQ(FieldText(aac.Fields, "Codec ID"), "A_AAC-2");
  EXPECT_EQ(FieldText(aac.Fields, "Language"), "German");
  EXPECT_EQ(FieldText(aac.Fields, "Title"), "Main");
  EXPECT_EQ(FieldText(aac.Fields, "Default"), "Yes");
  EXPECT_EQ(FieldText(aac.Fields, "Frame rate"), "46.875 FPS (1024 SPF)");
  EXPECT_EQ(SeedValue(aac.canonicalSeed, "Language"), "de");
  EXPECT_EQ(SeedValue(aac.canonicalSeed, "Channels"), "1");

  const Stream& ac3 = streams[2];
  EXPECT_EQ(FieldText(ac3.Fields, "Format"), "AC-3");
  EXPECT_EQ(FieldText(ac3.Fields, "Commercial name"), "Dolby Digital");
  EXPECT_EQ(FieldText(ac3.Fields, "Default"), "No");
  EXPECT_EQ(FieldText(ac3.Fields, "Channel(s)"), "2 channels");
  EXPECT_EQ(SeedValue(ac3.canonicalSeed, "SamplingRate"), "48000");

  const Stream& srtTrack = streams[3];
  EXPECT_EQ(srtTrack.Kind, "Text");
  EXPECT_EQ(FieldText(srtTrack.Fields, "Codec ID"), "S_TEXT/UTF8");
  EXPECT_EQ(FieldText(srtTrack.Fields, "Codec ID/Info"), "UTF-8 Plain Text");
  EXPECT_EQ(FieldText(srtTrack.Fields, "Language"), "French");
  EXPECT_EQ(FieldText(srtTrack.Fields, "Forced"), "Yes");

  const Stream& ass = streams[4];
  EXPECT_EQ(FieldText(ass.Fields, "Codec ID"), "S_TEXT/ASS");
  EXPECT_EQ(FieldText(ass.Fields, "Compression mode"), "Lossless");
  EXPECT_EQ(SeedText(ass.canonicalSeed, "Codec ID/Info"), "Advanced Sub Station Alpha");
  EXPECT_EQ(SeedValue(ass.canonicalSeed, "Language"), "ja");
  EXPECT_EQ(Deferred(ass, "StreamOrder"), "4");
}

TEST(MatroskaTracksFiles, AudioCodecs) {
  struct Case {
    std::string name;
    int channels;
    std::string layout;
    int rate;
    std::vector<std::string> args;
    std::string format, codecID, compression, channelLayout;
  };
  const std::string none = "<absent>";
  const std::vector<Case> cases = {
      {"E-AC-3 5.1", 6, "5.1", 48000, {"-c:a", "eac3", "-b:a", "384k"}, "E-AC-3", "A_EAC3", none, "C L R Ls Rs LFE"},
      {"DTS", 2, "stereo", 48000, {"-c:a", "dca", "-strict", "-2"}, "DTS", "A_DTS", none, "L R"},
      {"TrueHD", 2, "stereo", 48000, {"-c:a", "truehd", "-strict", "-2"}, "TrueHD", "A_TRUEHD", "Lossless", "L R"},
      {"FLAC", 2, "stereo", 44100, {"-c:a", "flac"}, "FLAC", "A_FLAC", "Lossless", "L R"},
      {"Opus 5.1", 6, "5.1", 48000, {"-c:a", "libopus", "-b:a", "256k"}, "Opus", "A_OPUS", "Lossy", "L R C Lb Rb LFE"},
      {"Vorbis", 2, "stereo", 44100, {"-c:a", "libvorbis", "-b:a", "128k"}, "Vorbis", "A_VORBIS", "Lossy", none},
      {"PCM", 2, "stereo", 48000, {"-c:a", "pcm_s16le"}, "PCM", "A_PCM/INT/LIT", none, none},
      {"MP2", 2, "stereo", 48000, {"-c:a", "mp2", "-b:a", "192k"}, "MPEG Audio", "A_MPEG/L2", none, none},
      {"MP3", 2, "stereo", 44100, {"-c:a", "libmp3lame", "-b:a", "128k"}, "MPEG Audio", "A_MPEG/L3", none, none},
  };
  for (const auto& c : cases) {
    const auto file = FFmpegAudio(c.channels, c.layout, c.rate, 1, c.args, "mkv");
    const std::vector<Stream> streams = TracksOf(file);
    ASSERT_EQ(streams.size(), 1u) << c.name;
    const Stream& s = streams[0];
    EXPECT_EQ(FieldText(s.Fields, "Format"), c.format) << c.name;
    EXPECT_EQ(FieldText(s.Fields, "Codec ID"), c.codecID) << c.name;
    EXPECT_EQ(SeedValue(s.canonicalSeed, "Channels"), std::to_string(c.channels)) << c.name;
    EXPECT_EQ(SeedValue(s.canonicalSeed, "SamplingRate"), std::to_string(c.rate)) << c.name;
    EXPECT_EQ(FieldText(s.Fields, "Compression mode"), c.compression) << c.name;
    EXPECT_EQ(FieldText(s.Fields, "Channel layout"), c.channelLayout) << c.name;
    EXPECT_EQ(FieldText(s.Fields, "Language"), none) << c.name << ": ffmpeg writes und, an undetermined language";
  }
}

TEST(MatroskaTracksFiles, FLACStreamInfoFromFFmpeg) {
  const auto file = FFmpegAudio(2, "stereo", 44100, 1, {"-c:a", "flac", "-sample_fmt", "s32"}, "mkv");
  const std::vector<Stream> streams = TracksOf(file);
  ASSERT_EQ(streams.size(), 1u);
  EXPECT_EQ(FieldText(streams[0].Fields, "Bit depth"), "24 bits") << "ffmpeg stores s32 FLAC as 24 bits per sample";
  EXPECT_EQ(SeedValue(streams[0].canonicalSeed, "BitDepth"), "24");
  EXPECT_EQ(SeedValue(streams[0].canonicalSeed, "BitRate_Mode"), "Variable");
}

TEST(MatroskaTracksFiles, VideoCodecs) {
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string format, codecID, bitDepth;
  };
  const std::string none = "<absent>";
  const std::vector<Case> cases = {
      {"HEVC 10-bit",
       {"-c:v", "libx265", "-pix_fmt", "yuv420p10le", "-x265-params", "log-level=error", "-color_primaries", "bt2020",
        "-color_trc", "smpte2084", "-colorspace", "bt2020nc", "-color_range", "tv"},
       "HEVC", "V_MPEGH/ISO/HEVC", "10"},
      {"VP9 10-bit", {"-c:v", "libvpx-vp9", "-pix_fmt", "yuv420p10le", "-deadline", "realtime", "-cpu-used", "8"},
       "VP9", "V_VP9", "8"},
      {"AV1", {"-c:v", "libaom-av1", "-cpu-used", "8", "-usage", "realtime"}, "AV1", "V_AV1", "8"},
      {"MPEG-2", {"-c:v", "mpeg2video"}, "MPEG Video", "V_MPEG2", none},
  };
  for (const auto& c : cases) {
    const auto file = FFmpegStream("320x240", 2, c.args, "mkv");
    const std::vector<Stream> streams = TracksOf(file);
    ASSERT_EQ(streams.size(), 1u) << c.name;
    const Stream& s = streams[0];
    EXPECT_EQ(FieldText(s.Fields, "Format"), c.format) << c.name;
    EXPECT_EQ(FieldText(s.Fields, "Codec ID"), c.codecID) << c.name;
    EXPECT_EQ(FieldText(s.Fields, "Width"), "320 pixels") << c.name;
    EXPECT_EQ(FieldText(s.Fields, "Display aspect ratio"), "4:3") << c.name;
    EXPECT_EQ(SeedValue(s.canonicalSeed, "BitDepth").value_or(none), c.bitDepth) << c.name;
    EXPECT_EQ(FieldText(s.Fields, "Frame rate"), "25.000 FPS") << c.name;
    EXPECT_EQ(SeedValue(s.canonicalSeed, "FrameRate_Num"), "25") << c.name;
  }
  const std::vector<Stream> hevc = TracksOf(FFmpegStream("320x240", 2, cases[0].args, "mkv"));
  ASSERT_EQ(hevc.size(), 1u);
  EXPECT_EQ(FieldText(hevc[0].Fields, "Color primaries"), "BT.2020");
  EXPECT_EQ(FieldText(hevc[0].Fields, "Transfer characteristics"), "PQ");
  EXPECT_EQ(Deferred(hevc[0], "colour_primaries_Source"), "Container / Stream");
  EXPECT_EQ(MatroskaCarryOf(hevc[0]).hevcX265Library.substr(0, 4), "x265");
}

}  // namespace matroska_tracks_files_test
}  // namespace strev::mediaanalyzer
