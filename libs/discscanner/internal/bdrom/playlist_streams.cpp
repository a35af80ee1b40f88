// A playlist's stream tables, their orders, sizes and bit rates, loops and graphics captions.
#include <algorithm>
#include <map>
#include <set>

#include "discscanner/internal/bdrom/playlist.h"
#include "discscanner/internal/util/format.h"

namespace strev::discscanner::bdrom {

namespace {

constexpr uint16_t kMVCDependentPID = 0x1012;

int Sign(int64_t v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

// Ends every comparison of audio, graphics and text streams.
int compareLanguage(const stream::Stream& a, const stream::Stream& b) {
  const bool a_eng = a.LanguageCode() == "eng";
  const bool b_eng = b.LanguageCode() == "eng";
  if (a_eng && b_eng) return Sign(static_cast<int64_t>(a.PID) - b.PID);
  if (a_eng) return -1;
  if (b_eng) return 1;
  if (a.LanguageCode() != b.LanguageCode()) {
    if (a.LanguageName == b.LanguageName) return 0;
    return a.LanguageName < b.LanguageName ? -1 : 1;
  }
  return Sign(static_cast<int64_t>(a.PID) - b.PID);
}

template <class T, class Compare>
void SortBy(std::vector<std::shared_ptr<T>>& list, Compare compare) {
  // Stable, and safe with any comparison: equal names compare equal whatever their PIDs.
  std::stable_sort(list.begin(), list.end(),
                   [&](const std::shared_ptr<T>& a, const std::shared_ptr<T>& b) { return compare(*a, *b) < 0; });
}

void MergeFromStreamFile(stream::Stream& into, const stream::Info& from) {
  if (from->BitRate > into.BitRate) into.BitRate = from->BitRate;
  into.IsVBR = from->IsVBR;
  auto* into_audio = dynamic_cast<stream::AudioStream*>(&into);
  auto* into_video = dynamic_cast<stream::VideoStream*>(&into);
  auto* into_graphics = dynamic_cast<stream::GraphicsStream*>(&into);
  if (const auto* a = stream::AsAudio(from); a != nullptr && into_audio != nullptr) {
    into_audio->SampleRate = std::max(into_audio->SampleRate, a->SampleRate);
    into_audio->ChannelCount = std::max(into_audio->ChannelCount, a->ChannelCount);
    into_audio->BitDepth = std::max(into_audio->BitDepth, a->BitDepth);
    into_audio->LFE = std::max(into_audio->LFE, a->LFE);
    into_audio->DialNorm = a->DialNorm;
    into_audio->HasExtensions = a->HasExtensions;
    into_audio->ExtendedData = a->ExtendedData;
    into_audio->AudioMode = a->AudioMode;
    into_audio->CoreStream = a->CoreStream;
    if (!a->ChannelLayoutText.empty()) into_audio->ChannelLayoutText = a->ChannelLayoutText;
  } else if (const auto* v = stream::AsVideo(from); v != nullptr && into_video != nullptr) {
    into_video->EncodingProfile = v->EncodingProfile;
    into_video->ExtendedData = v->ExtendedData;
  } else if (const auto* g = stream::AsGraphics(from); g != nullptr && into_graphics != nullptr) {
    into_graphics->Width = g->Width;
    into_graphics->Height = g->Height;
    into_graphics->Captions = g->Captions;
    into_graphics->ForcedCaptions = g->ForcedCaptions;
  }
}

}  // namespace

int streamTypeSortIndex(stream::StreamType type) {
  switch (type) {
    case stream::kMPEG1Video: case stream::kMPEG1Audio: case stream::kSubtitle: return 1;
    case stream::kMPEG2Video: case stream::kMPEG2Audio: case stream::kInteractiveGraphics: return 2;
    case stream::kAVCVideo: case stream::kPresentationGraphics: case stream::kAC3PlusSecondaryAudio: return 3;
    case stream::kDTSHDSecondaryAudio: case stream::kVC1Video: return 4;
    case stream::kMVCVideo: case stream::kAC3Audio: return 5;
    case stream::kHEVCVideo: case stream::kDTSAudio: return 6;
    case stream::kAC3PlusAudio: return 7;
    case stream::kMPEG2AAC: return 8;
    case stream::kMPEG4AAC: return 9;
    case stream::kDTSHDAudio: return 10;
    case stream::kTrueHDAudio: return 11;
    case stream::kDTSHDMasterAudio: return 12;
    case stream::kLPCMAudio: return 13;
    default: return 0;
  }
}

int compareVideoStreams(const stream::VideoStream& a, const stream::VideoStream& b) {
  if (a.Height != b.Height) return a.Height > b.Height ? -1 : 1;
  return Sign(static_cast<int64_t>(a.PID) - b.PID);
}

int compareAudioStreams(const stream::AudioStream& a, const stream::AudioStream& b) {
  if (a.ChannelCount != b.ChannelCount) return a.ChannelCount > b.ChannelCount ? -1 : 1;
  const int ra = streamTypeSortIndex(a.StreamType), rb = streamTypeSortIndex(b.StreamType);
  if (ra != rb) return ra > rb ? -1 : 1;
  return compareLanguage(a, b);
}

int compareGraphicsStreams(const stream::GraphicsStream& a, const stream::GraphicsStream& b) {
  const int ra = streamTypeSortIndex(a.StreamType), rb = streamTypeSortIndex(b.StreamType);
  if (ra != rb) return ra > rb ? -1 : 1;
  return compareLanguage(a, b);
}

int compareTextStreams(const stream::TextStream& a, const stream::TextStream& b) { return compareLanguage(a, b); }

void PlaylistFile::loadStreamClips() {
  std::shared_ptr<StreamClip> reference = StreamClips.empty() ? nullptr : StreamClips.front();
  if (AngleCount > 0) AngleClips.assign(static_cast<size_t>(AngleCount), {});
  for (const auto& clip : StreamClips) {
    if (!reference->StreamFile && clip->StreamFile) reference = clip;
    if (reference->StreamClipFile && clip->StreamClipFile &&
        clip->StreamClipFile->Streams.size() > reference->StreamClipFile->Streams.size() && clip->RelativeLength > 0.01) {
      reference = clip;
    }
    if (clip->Length > reference->Length && clip->StreamFile) reference = clip;
    if (AngleCount > 0) {
      if (clip->AngleIndex == 0) {
        for (auto& table : AngleClips) table[clip->RelativeTimeIn] = clip;
      } else if (static_cast<size_t>(clip->AngleIndex) <= AngleClips.size()) {
        AngleClips[static_cast<size_t>(clip->AngleIndex - 1)][clip->RelativeTimeIn] = clip;
      }
    }
  }
  if (!reference || !reference->StreamClipFile) return;

  for (const auto& [pid, declared] : reference->StreamClipFile->Streams) {
    if (!declared || Streams.contains(pid)) continue;
    stream::Info copy = declared->Clone();
    if (!IsCustom && !PlaylistStreams.contains(pid)) {
      copy->IsHidden = true;
      HasHiddenTracks = true;
    }
    Streams[pid] = copy;
  }

  if (const auto& file = reference->StreamFile) {
    if (Settings.EnableSSIF && file->InterleavedFile) {
      for (const auto& [pid, s] : file->Streams) {
        if (s && (pid == kMVCDependentPID || s->StreamType == stream::kMVCVideo) && !Streams.contains(pid)) {
          Streams[pid] = s->Clone();
        }
      }
    }
    for (const auto& [pid, s] : file->Streams) {
      auto it = Streams.find(pid);
      if (!s || it == Streams.end() || !it->second || it->second->StreamType != s->StreamType) continue;
      MergeFromStreamFile(*it->second, s);
    }
  }

  VideoStreams.clear();
  AudioStreams.clear();
  TextStreams.clear();
  GraphicsStreams.clear();
  SortedStreams.clear();
  for (const auto& [pid, s] : Streams) {
    if (auto v = std::dynamic_pointer_cast<stream::VideoStream>(s)) {
      VideoStreams.push_back(v);
    } else if (auto a = std::dynamic_pointer_cast<stream::AudioStream>(s)) {
      AudioStreams.push_back(a);
    } else if (auto g = std::dynamic_pointer_cast<stream::GraphicsStream>(s)) {
      GraphicsStreams.push_back(g);
    } else if (auto t = std::dynamic_pointer_cast<stream::TextStream>(s)) {
      TextStreams.push_back(t);
    }
  }
  AngleStreams.assign(static_cast<size_t>(AngleCount), {});
  if (!Settings.KeepStreamOrder) {
    SortBy(VideoStreams, compareVideoStreams);
    SortBy(AudioStreams, compareAudioStreams);
    SortBy(GraphicsStreams, compareGraphicsStreams);
    SortBy(TextStreams, compareTextStreams);
  }
  for (const auto& v : VideoStreams) {
    SortedStreams.push_back(v);
    for (int k = 1; k <= AngleCount; ++k) {
      stream::Info copy = v->Clone();
      copy->AngleIndex = k;
      AngleStreams[static_cast<size_t>(k - 1)][copy->PID] = copy;
      SortedStreams.push_back(copy);
    }
  }
  SortedStreams.insert(SortedStreams.end(), AudioStreams.begin(), AudioStreams.end());
  SortedStreams.insert(SortedStreams.end(), GraphicsStreams.begin(), GraphicsStreams.end());
  SortedStreams.insert(SortedStreams.end(), TextStreams.begin(), TextStreams.end());
  updateVBRBitrates();
}

void PlaylistFile::updateVBRBitrates() {
  double seconds = 0;
  for (const auto& clip : StreamClips) {
    if (clip->AngleIndex == 0) seconds += clip->PacketSeconds;
  }
  if (seconds <= 0) return;
  for (const auto& s : SortedStreams) {
    if (s->IsVBR) s->BitRate = static_cast<int64_t>(util::RoundHalfEven(static_cast<double>(s->PayloadBytes) * 8 / seconds));
  }
}

void PlaylistFile::Initialize() {
  loadStreamClips();
  std::map<std::string, std::vector<double>> seen;
  for (const auto& clip : StreamClips) {
    if (clip->AngleIndex != 0 || clip->Name.empty()) continue;
    auto& times = seen[clip->Name];
    if (std::find(times.begin(), times.end(), clip->TimeIn) != times.end()) HasLoops = true;
    times.push_back(clip->TimeIn);
  }
  IsInitialized = true;
}

bool PlaylistFile::IsValid() const {
  if (!IsInitialized) return false;
  if (Settings.FilterShortPlaylists && TotalLength() < static_cast<double>(Settings.FilterShortPlaylistsVal)) return false;
  if (HasLoops && Settings.FilterLoopingPlaylists) return false;
  return true;
}

std::vector<std::shared_ptr<StreamClip>> PlaylistFile::uniqueClipRefs() const {
  std::vector<std::shared_ptr<StreamClip>> out;
  std::vector<clipRefKey> keys;
  for (const auto& clip : StreamClips) {
    clipRefKey key = newClipRefKey(*clip);
    if (std::find(keys.begin(), keys.end(), key) != keys.end()) continue;
    keys.push_back(std::move(key));
    out.push_back(clip);
  }
  return out;
}

double PlaylistFile::TotalLength() const {
  double total = 0;
  for (const auto& clip : StreamClips) {
    if (clip->AngleIndex == 0) total += clip->Length;
  }
  return total;
}

uint64_t PlaylistFile::FileSize() const {
  uint64_t total = 0;
  for (const auto& clip : uniqueClipRefs()) total += clip->FileSize;
  return total;
}

uint64_t PlaylistFile::MainAngleFileSize() const {
  uint64_t total = 0;
  std::set<std::string> names;
  for (const auto& clip : StreamClips) {
    if (clip->AngleIndex != 0 || !names.insert(clip->Name).second) continue;
    total += clip->FileSize;
  }
  return total;
}

uint64_t PlaylistFile::TotalSize() const {
  uint64_t total = 0;
  for (const auto& clip : uniqueClipRefs()) {
    if (clip->AngleIndex == 0) total += clip->PacketSize();
  }
  return total;
}

uint64_t PlaylistFile::TotalBitRate() const {
  const double length = TotalLength();
  if (length <= 0) return 0;
  const double rate = static_cast<double>(TotalSize()) * 8 / length;
  if (rate >= 18446744073709551616.0) return UINT64_MAX;
  return static_cast<uint64_t>(rate);
}

void PlaylistFile::UpdateGraphicsCaptions() {
  for (const auto& [pid, s] : Streams) {
    if (auto* g = stream::AsGraphics(s)) {
      g->Width = g->Height = g->Captions = g->ForcedCaptions = 0;
    }
  }
  for (const auto& clip : StreamClips) {
    if (!clip->StreamFile) continue;
    for (const auto& [pid, s] : clip->StreamFile->Streams) {
      const auto* from = stream::AsGraphics(s);
      if (from == nullptr) continue;
      auto it = Streams.find(pid);
      if (it == Streams.end()) continue;
      auto* into = stream::AsGraphics(it->second);
      if (into == nullptr) continue;
      into->Captions += from->Captions;
      into->ForcedCaptions += from->ForcedCaptions;
      if (into->Width == 0 && from->Width > 0) into->Width = from->Width;
      if (into->Height == 0 && from->Height > 0) into->Height = from->Height;
    }
  }
}

}  // namespace strev::discscanner::bdrom
