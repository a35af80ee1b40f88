// The stream records: codec names, descriptions, copies, the language table, settings and the
// report's number and time formats.
#include <gtest/gtest.h>

#include <set>

#include "discscanner/internal/lang/lang.h"
#include "discscanner/internal/lang/table.h"
#include "discscanner/internal/settings/settings.h"
#include "discscanner/internal/stream/stream.h"
#include "discscanner/internal/util/errors.h"
#include "discscanner/internal/util/format.h"

namespace strev::discscanner::stream {
namespace stream_model_test {

std::shared_ptr<AudioStream> Audio(StreamType type) {
  auto a = std::make_shared<AudioStream>();
  a->StreamType = type;
  return a;
}

struct NameCase {
  StreamType type;
  AudioMode mode;
  bool extensions;
  const char* name;
  const char* alt;
  const char* short_name;
};

TEST(CodecNames, AudioVariants) {
  const NameCase cases[] = {
      {kAC3Audio, AudioModeUnknown, false, "Dolby Digital Audio", "DD AC3", "AC3"},
      {kAC3Audio, AudioModeExtended, false, "Dolby Digital EX Audio", "DD AC3", "AC3-EX"},
      {kDTSAudio, AudioModeExtended, false, "DTS-ES Audio", "DTS", "DTS-ES"},
      {kTrueHDAudio, AudioModeUnknown, true, "Dolby TrueHD/Atmos Audio", "Dolby Atmos", "Atmos"},
      {kTrueHDAudio, AudioModeUnknown, false, "Dolby TrueHD Audio", "Dolby TrueHD", "TrueHD"},
      {kAC3PlusAudio, AudioModeUnknown, true, "Dolby Digital Plus/Atmos Audio", "DD AC3+", "AC3+"},
      {kDTSHDAudio, AudioModeUnknown, true, "DTS:X High-Res Audio", "DTS:X Hi-Res", "DTS:X HR"},
      {kDTSHDMasterAudio, AudioModeUnknown, true, "DTS:X Master Audio", "DTS:X Master", "DTS:X MA"},
      {kDTSHDMasterAudio, AudioModeExtended, false, "DTS-HD Master Audio", "DTS-HD Master", "DTS-HD MA"},
      {kAC3PlusSecondaryAudio, AudioModeUnknown, true, "Dolby Digital Plus Audio", "DD AC3+", "AC3+"},
      {kDTSHDSecondaryAudio, AudioModeUnknown, true, "DTS Express", "DTS Express", "DTS Express"},
      {kLPCMAudio, AudioModeExtended, true, "LPCM Audio", "LPCM", "LPCM"},
  };
  for (const auto& c : cases) {
    auto a = Audio(c.type);
    a->AudioMode = c.mode;
    a->HasExtensions = c.extensions;
    const Info info = a;
    EXPECT_EQ(CodecNameForInfo(info), c.name) << int(c.type);
    EXPECT_EQ(CodecAltNameForInfo(info), c.alt) << int(c.type);
    EXPECT_EQ(CodecShortNameForInfo(info), c.short_name) << int(c.type);
  }
  // The record seen through its base keeps the plain name.
  auto truehd = Audio(kTrueHDAudio);
  truehd->HasExtensions = true;
  EXPECT_EQ(truehd->Base().CodecName(), "Dolby TrueHD Audio");
}

TEST(CodecNames, ByTypeAlone) {
  Stream s;
  s.StreamType = 0x06;
  s.PID = 4113;
  EXPECT_EQ(s.CodecName(), "UNKNOWN");
  EXPECT_EQ(s.CodecAltName(), "UNKNOWN");
  EXPECT_EQ(s.CodecShortName(), "UNKNOWN");
  EXPECT_EQ(s.String(), "UNKNOWN (4113)");
  EXPECT_EQ(CodecNameForInfo(nullptr), "UNKNOWN");
  s.StreamType = kAVCVideo;
  EXPECT_EQ(s.String(), "AVC (4113)");
  EXPECT_EQ(s.CodecName(), "MPEG-4 AVC Video");
  s.StreamType = kHEVCVideo;
  EXPECT_EQ(s.CodecName(), "MPEG-H HEVC Video");
  s.StreamType = kPresentationGraphics;
  EXPECT_TRUE(s.IsGraphicsStream());
  EXPECT_EQ(s.CodecAltName(), "PGS");
  s.StreamType = kMVCVideo;
  EXPECT_TRUE(s.IsVideoStream());
  EXPECT_FALSE(s.IsAudioStream());
  s.StreamType = kDTSHDSecondaryAudio;
  EXPECT_TRUE(s.IsAudioStream());
  s.StreamType = kSubtitle;
  EXPECT_TRUE(s.IsTextStream());
}

TEST(Descriptions, Video) {
  VideoStream v;
  v.StreamType = kAVCVideo;
  v.BaseView = false;
  v.SetVideoFormat(VideoFormat1080p);
  v.SetFrameRate(FrameRate23976);
  v.AspectRatio = Aspect16x9;
  v.EncodingProfile = "High Profile 4.1";
  EXPECT_EQ(v.Description(), "Left Eye / 1080p / 23.976 fps / 16:9 / High Profile 4.1");
  EXPECT_EQ(v.Height, 1080);
  EXPECT_EQ(v.FrameRate(), FrameRate23976);

  VideoStream i;
  i.SetVideoFormat(VideoFormat1080i);
  i.FrameRateEnum = 30000;
  i.FrameRateDen = 1001;
  EXPECT_EQ(i.Description(), "1080i / 29.970 fps");
  i.FrameRateEnum = 50000;
  i.FrameRateDen = 1000;
  i.BaseView = true;
  EXPECT_EQ(i.Description(), "Right Eye / 1080i / 50 fps");

  VideoStream hevc;
  hevc.StreamType = kHEVCVideo;
  hevc.SetVideoFormat(VideoFormat2160p);
  hevc.AspectRatio = Aspect4x3;
  hevc.ExtendedData = std::make_shared<std::any>(HEVCExtendedData{{"HDR10", "BT.2020"}});
  EXPECT_EQ(hevc.Description(), "2160p / 4:3 / HDR10 / BT.2020");
  hevc.StreamType = kAVCVideo;  // only HEVC prints its extended facts
  EXPECT_EQ(hevc.Description(), "2160p / 4:3");

  VideoStream unknown;
  unknown.SetVideoFormat(static_cast<VideoFormat>(9));
  unknown.SetFrameRate(static_cast<FrameRate>(5));
  EXPECT_EQ(unknown.Description(), "");
  EXPECT_EQ(unknown.FrameRate(), 5);
}

TEST(Descriptions, AudioChannels) {
  struct Case {
    StreamType type;
    const char* layout_text;
    int channels;
    int lfe;
    int layout;
    AudioMode mode;
    const char* want;
  };
  const Case cases[] = {
      {kTrueHDAudio, "L R C LFE Ls Rs Lrs Rrs Tfl Tfr Tbl Tbr", 0, 0, 0, AudioModeUnknown, "7.1.4"},
      {kAC3Audio, "L R C LFE Ls Rs", 5, 1, 0, AudioModeUnknown, "5.1"},  // no height channel
      {kAC3Audio, "", 5, 1, 0, AudioModeExtended, "5.1-EX"},
      {kDTSHDMasterAudio, "L R C LFE Ls Rs Lb Rb Tfl Tfr", 7, 1, 0, AudioModeExtended, "7.1.2-ES"},
      {kDTSAudio, "", 0, 0, 3, AudioModeUnknown, "2.0"},
      {kLPCMAudio, "", 0, 0, 1, AudioModeUnknown, "1.0"},
      {kLPCMAudio, "", 0, 0, 6, AudioModeUnknown, "5.1"},
      {kLPCMAudio, "", 0, 0, 12, AudioModeUnknown, ""},
      {kTrueHDAudio, "L R LFE2 LFE Vhl Vhr", 0, 0, 0, AudioModeUnknown, "2.2.2"},
  };
  for (const auto& c : cases) {
    AudioStream a;
    a.StreamType = c.type;
    a.ChannelLayoutText = c.layout_text;
    a.ChannelCount = c.channels;
    a.LFE = c.lfe;
    a.ChannelLayout = static_cast<ChannelLayout>(c.layout);
    a.AudioMode = c.mode;
    EXPECT_EQ(a.ChannelDescription(), c.want) << c.layout_text;
  }
}

TEST(Descriptions, Audio) {
  auto core = Audio(kAC3Audio);
  core->ChannelCount = 5;
  core->LFE = 1;
  core->SampleRate = 48000;
  core->BitRate = 640000;
  core->DialNorm = -27;
  auto truehd = Audio(kTrueHDAudio);
  truehd->ChannelCount = 7;
  truehd->LFE = 1;
  truehd->SampleRate = 48000;
  truehd->BitRate = 5135000;
  truehd->BitDepth = 24;
  truehd->CoreStream = core;
  EXPECT_EQ(truehd->Description(),
            "7.1 / 48 kHz /  4495 kbps / 24-bit (AC3 Embedded: 5.1 / 48 kHz /   640 kbps / DN -27dB)");

  AudioStream bare;
  bare.SampleRate = 48000;
  EXPECT_EQ(bare.Description(), " / 48 kHz");  // the leading separator stays

  AudioStream stereo;
  stereo.StreamType = kMPEG1Audio;
  stereo.ChannelCount = 2;
  stereo.SampleRate = 44100;
  stereo.BitRate = 191500;  // 191.5 kbps rounds up
  stereo.AudioMode = AudioModeJointStereo;
  EXPECT_EQ(stereo.Description(), "2.0 / 44 kHz /   192 kbps / Joint Stereo");
  stereo.AudioMode = AudioModeSurround;
  stereo.BitRate = 0;
  EXPECT_EQ(stereo.Description(), "2.0 / 44 kHz / Dolby Surround");

  auto dts = Audio(kDTSHDMasterAudio);
  dts->ChannelCount = 5;
  dts->LFE = 1;
  auto dts_core = Audio(kDTSAudio);
  dts_core->ChannelCount = 5;
  dts_core->LFE = 1;
  dts->CoreStream = dts_core;
  EXPECT_EQ(dts->Description(), "5.1 (DTS Core: 5.1)");
  dts_core->StreamType = kLPCMAudio;  // a core of another type adds nothing
  EXPECT_EQ(dts->Description(), "5.1");
}

TEST(Descriptions, Graphics) {
  GraphicsStream g;
  g.Width = 1920;
  g.Height = 1080;
  g.Captions = 1200;
  g.ForcedCaptions = 12;
  EXPECT_EQ(g.Description(), "1920x1080 / 1200 Captions (12 Forced Captions)");
  g.Captions = 1;
  g.ForcedCaptions = 1;
  EXPECT_EQ(g.Description(), "1920x1080 / 1 Caption (1 Forced Caption)");
  GraphicsStream forced_only;
  forced_only.ForcedCaptions = 3;
  EXPECT_EQ(forced_only.Description(), " / 3 Forced Captions");
  EXPECT_EQ(TextStream().Description(), "");
  EXPECT_EQ(Stream().Description(), "");
}

TEST(Records, CloneIsIndependent) {
  auto core = Audio(kAC3Audio);
  core->BitRate = 640000;
  core->Descriptors = {{0x05, {1, 2, 3}}};
  auto source = Audio(kTrueHDAudio);
  source->CoreStream = core;
  source->Descriptors = {{0x0A, {'e', 'n', 'g'}}};
  source->ExtendedData = std::make_shared<std::any>(42);
  source->SetLanguageCode("eng");
  const Info copy = source->Clone();
  auto* audio = AsAudio(copy);
  ASSERT_NE(audio, nullptr);
  ASSERT_NE(audio->CoreStream, nullptr);
  EXPECT_NE(audio->CoreStream.get(), core.get());
  EXPECT_EQ(audio->CoreStream->BitRate, 640000);
  EXPECT_EQ(audio->CoreStream->Descriptors[0].Value, core->Descriptors[0].Value);
  audio->Descriptors[0].Value[0] = 'x';
  audio->CoreStream->Descriptors[0].Value[0] = 9;
  EXPECT_EQ(source->Descriptors[0].Value[0], 'e');
  EXPECT_EQ(core->Descriptors[0].Value[0], 1);
  EXPECT_EQ(audio->ExtendedData.get(), source->ExtendedData.get());  // attachments are shared
  EXPECT_EQ(audio->LanguageCode(), "eng");
  EXPECT_EQ(audio->LanguageName, "English");

  auto graphics = NewGraphicsStream();
  EXPECT_TRUE(graphics->IsVBR);
  EXPECT_NE(AsGraphics(graphics->Clone()), nullptr);
  auto text = NewTextStream();
  EXPECT_TRUE(text->IsVBR && text->IsInitialized);
  EXPECT_NE(AsText(text->Clone()), nullptr);
  EXPECT_EQ(AsVideo(text->Clone()), nullptr);
}

TEST(SampleRates, Codes) {
  const std::pair<int, int> cases[] = {{1, 48000}, {4, 96000}, {5, 192000}, {12, 192000}, {14, 96000}, {0, 0}, {3, 0}};
  for (auto [code, hz] : cases) EXPECT_EQ(ConvertSampleRate(code), hz) << code;
}

TEST(Languages, Table) {
  EXPECT_EQ(lang::internal::kTableSize, 459u);
  std::set<std::string_view> codes(lang::internal::kCodes.begin(), lang::internal::kCodes.end());
  EXPECT_EQ(codes.size(), 459u);  // every code once
  const std::pair<const char*, const char*> cases[] = {
      {"fre", "French"}, {"fra", "French"}, {"ger", "German"}, {"deu", "German"}, {"chi", "Chinese"},
      {"zho", "Chinese"}, {"scc", "Serbian"}, {"scr", "Croatian"}, {"mol", "Moldavian"},
      {"cpe", "Creoles and pidgins,"}, {"ina", "Interlingua (International"}, {"nds", "Saxon"},
      {"glg", "Gallegan"}, {"und", "Undetermined"}, {"mul", "Multiple languages"}, {"gwi", "Gwich´in"},
      {"nob", "Norwegian Bokmål"}, {"pro", "Provençal"}, {"vol", "Volapük"}, {"abk", "Abkhazian"}, {"zun", "Zuni"},
      {"zxx", "zxx"}, {"qaa", "qaa"}, {"ENG", "ENG"}, {"", ""},
  };
  for (auto [code, name] : cases) EXPECT_EQ(lang::CodeName(code), name) << code;
}

TEST(Settings, Defaults) {
  const settings::Settings s = settings::Default("/reports");
  EXPECT_TRUE(s.GenerateStreamDiagnostics);
  EXPECT_FALSE(s.ExtendedStreamDiagnostics);
  EXPECT_TRUE(s.EnableSSIF);
  EXPECT_FALSE(s.BigPlaylistOnly);
  EXPECT_TRUE(s.FilterLoopingPlaylists);
  EXPECT_TRUE(s.FilterShortPlaylists);
  EXPECT_EQ(s.FilterShortPlaylistsVal, 20);
  EXPECT_FALSE(s.KeepStreamOrder);
  EXPECT_TRUE(s.GenerateTextSummary);
  EXPECT_EQ(s.ReportFileName, "/reports/DiscTally_{0}");
  EXPECT_TRUE(s.IncludeVersionAndNotes);
  EXPECT_FALSE(s.GroupByTime || s.ForumsOnly || s.MainPlaylistOnly || s.SummaryOnly);
  EXPECT_EQ(s.PlaylistOnly, "");
  EXPECT_EQ(settings::Default("").ReportFileName, "DiscTally_{0}");
  EXPECT_EQ(settings::Default("out/").ReportFileName, "out/DiscTally_{0}");
}

TEST(Formats, Time) {
  const std::tuple<double, bool, const char*> cases[] = {
      {5025.5, false, "1:23:45"}, {5025.5, true, "1:23:45.500"}, {59.9999, true, "0:00:59.999"},
      {-3, false, "0:00:00"},     {90000, false, "25:00:00"},    {0.0001, true, "0:00:00.000"},
  };
  for (auto [seconds, millis, want] : cases) EXPECT_EQ(util::FormatTime(seconds, millis), want) << seconds;
}

TEST(Formats, Number) {
  const std::pair<int64_t, const char*> cases[] = {
      {0, "0"}, {999, "999"}, {1000, "1,000"}, {1234567, "1,234,567"}, {-1234, "-1,234"}, {-999, "-999"},
      {INT64_MIN, "-9,223,372,036,854,775,808"},
  };
  for (auto [value, want] : cases) EXPECT_EQ(util::FormatNumber(value), want) << value;
}

TEST(Formats, RoundHalfEven) {
  const std::pair<double, uint64_t> cases[] = {{2.5, 2}, {3.5, 4}, {2.4999, 2}, {2.5001, 3}, {0.5, 0}, {-7, 0}, {1e30, UINT64_MAX}};
  for (auto [value, want] : cases) EXPECT_EQ(util::RoundHalfEven(value), want) << value;
}

TEST(Errors, JoinSkipsAbsentParts) {
  EXPECT_FALSE(util::JoinErrors({std::nullopt, std::nullopt}));
  const Error a = Error::New("a");
  const Error b = Error::New("b");
  auto one = util::JoinErrors({std::nullopt, a});
  ASSERT_TRUE(one);
  EXPECT_TRUE(one->Is(a));
  auto both = util::JoinErrors({a, std::nullopt, b});
  ASSERT_TRUE(both);
  EXPECT_EQ(both->message(), "a\nb");
  EXPECT_TRUE(both->Is(a) && both->Is(b));
}

}  // namespace stream_model_test
}  // namespace strev::discscanner::stream
