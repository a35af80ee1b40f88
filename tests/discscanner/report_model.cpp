#include "discscanner/report_model.h"

#include "discscanner/internal/settings/settings.h"

namespace strev::discscanner::testing {
namespace {

template <class T>
std::shared_ptr<T> makeStream(uint16_t pid, stream::StreamType type, int64_t bit_rate, uint64_t payload,
                              uint64_t packets, const std::string& language = "") {
  auto s = std::make_shared<T>();
  s->PID = pid;
  s->StreamType = type;
  s->BitRate = bit_rate;
  s->PayloadBytes = payload;
  s->PacketCount = packets;
  if (!language.empty()) s->SetLanguageCode(language);
  return s;
}

std::shared_ptr<stream::AudioStream> makeAudio(uint16_t pid, stream::StreamType type, int channels, int lfe,
                                               int bit_depth, int64_t bit_rate, uint64_t payload, uint64_t packets) {
  auto a = makeStream<stream::AudioStream>(pid, type, bit_rate, payload, packets, "eng");
  a->LanguageName = "English";
  a->ChannelCount = channels;
  a->LFE = lfe;
  a->SampleRate = 48000;
  a->BitDepth = bit_depth;
  return a;
}

}  // namespace

std::unique_ptr<bdrom::BDROM> ReportDisc() {
  auto disc = std::make_unique<bdrom::BDROM>();
  disc->DiscTitle = "Test Feature";
  disc->VolumeLabel = "TEST_DISC";
  disc->Size = 25'000'000'000ULL;
  disc->IsBDJava = true;
  return disc;
}

std::shared_ptr<bdrom::PlaylistFile> FeaturePlaylist() {
  const settings::Settings defaults = settings::Default("");
  auto p = std::make_shared<bdrom::PlaylistFile>();
  p->Name = "00800.MPLS";
  p->IsInitialized = true;
  p->Settings = defaults;
  p->HasHiddenTracks = true;
  p->Chapters = {0, 1800};

  auto video = makeStream<stream::VideoStream>(0x1011, stream::kAVCVideo, 18'000'000, 8'100'000'000ULL, 44'117'647);
  video->Height = 1080;
  video->FrameRateEnum = 24000;
  video->FrameRateDen = 1001;
  video->AspectRatio = stream::Aspect16x9;
  video->EncodingProfile = "High Profile 4.1";
  auto main_audio = makeAudio(0x1100, stream::kAC3Audio, 5, 1, 0, 640'000, 288'000'000, 1'568'628);
  auto stereo = makeAudio(0x1101, stream::kAC3Audio, 2, 0, 0, 192'000, 86'400'000, 470'589);
  stereo->IsHidden = true;
  auto lpcm = makeAudio(0x1102, stream::kLPCMAudio, 2, 0, 24, 2'304'000, 1'036'800'000, 5'647'059);
  auto pgs = makeStream<stream::GraphicsStream>(0x1200, stream::kPresentationGraphics, 33'642, 15'138'900, 82'457, "fra");
  pgs->LanguageName = "Français";
  pgs->Width = 1920;
  pgs->Height = 1080;
  pgs->Captions = 1200;
  pgs->ForcedCaptions = 12;

  p->VideoStreams = {video};
  p->AudioStreams = {main_audio, stereo, lpcm};
  p->GraphicsStreams = {pgs};
  p->SortedStreams = {video, main_audio, stereo, lpcm, pgs};
  for (const stream::Info& s : p->SortedStreams) p->Streams[s->PID] = s;

  auto file = std::make_shared<bdrom::StreamFile>();
  file->Name = "00001.M2TS";
  file->Length = 3600;
  file->PacketSize = 192;
  file->Streams = p->Streams;
  file->StreamDiagnostics[0x1011] = {
      {.Bytes = 999'999, .Packets = 1, .Marker = 599, .Interval = 2, .Tag = "I"},  // before the clip's in-time
      {.Bytes = 1'000'000, .Packets = 1, .Marker = 602, .Interval = 2, .Tag = "I"},
      {.Bytes = 500'000, .Packets = 1, .Marker = 604, .Interval = 2, .Tag = "P"},
      {.Bytes = 250'000, .Packets = 1, .Marker = 606, .Interval = 2, .Tag = "B"},
      {.Bytes = 2'000'000, .Packets = 1, .Marker = 2410, .Interval = 2, .Tag = "I"},
      {.Bytes = 1'000'000, .Packets = 1, .Marker = 2412, .Interval = 2, .Tag = "P"},
  };

  auto clip = std::make_shared<bdrom::StreamClip>();
  clip->Settings = defaults;
  clip->Name = "00001.M2TS";
  clip->TimeIn = 600;
  clip->TimeOut = 4200;
  clip->Length = 3600;
  clip->FileSize = 9'000'000'000ULL;
  clip->PacketCount = 46'875'000;
  clip->PacketSeconds = 3600;
  clip->StreamFile = file;
  p->StreamClips = {clip};
  return p;
}

std::shared_ptr<bdrom::PlaylistFile> PlainPlaylist(const std::string& name, double seconds, uint64_t file_size,
                                                   uint64_t total_size) {
  auto p = std::make_shared<bdrom::PlaylistFile>();
  p->Name = name;
  p->IsInitialized = true;
  p->Settings = settings::Default("");
  auto clip = std::make_shared<bdrom::StreamClip>();
  clip->Settings = p->Settings;
  clip->Name = name.substr(0, 5) + ".M2TS";
  clip->TimeOut = seconds;
  clip->Length = seconds;
  clip->FileSize = file_size;
  clip->PacketCount = total_size / 192;
  clip->PacketSeconds = seconds;
  p->StreamClips = {clip};
  return p;
}

}  // namespace strev::discscanner::testing
