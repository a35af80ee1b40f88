// Reading an MPLS file: play items, angles, declared streams and chapter marks.
#include "discscanner/internal/bdrom/playlist.h"

#include <fmt/format.h>

#include "base/strings.h"
#include "discscanner/internal/util/format.h"

namespace strev::discscanner::bdrom {

namespace {

constexpr double kTicksPerSecond = 45000.0;

uint16_t BE16(std::span<const uint8_t> d, int64_t off) {
  return static_cast<uint16_t>(d[static_cast<size_t>(off)] << 8 | d[static_cast<size_t>(off) + 1]);
}

uint32_t BE32(std::span<const uint8_t> d, int64_t off) {
  const size_t o = static_cast<size_t>(off);
  return static_cast<uint32_t>(d[o]) << 24 | static_cast<uint32_t>(d[o + 1]) << 16 |
         static_cast<uint32_t>(d[o + 2]) << 8 | d[o + 3];
}

std::string Text(std::span<const uint8_t> d, int64_t off, int64_t n) {
  return std::string(d.begin() + off, d.begin() + off + n);
}

std::string_view Language(std::span<const uint8_t> d, int64_t off) {
  return std::string_view(reinterpret_cast<const char*>(d.data() + off), 3);
}

Result<util::Bytes> ReadFile(const fs::FileInfo& file) {
  auto reader = TRY(file.OpenRead());
  auto data = util::ReadAll(*reader);
  auto closed = reader->Close();
  if (!data) return data.error();
  if (!closed) return closed.error();
  return data;
}

// STN groups in the order of their counts.
enum Group { kPrimaryVideo, kPrimaryAudio, kPG, kIG, kSecondaryAudio, kSecondaryVideo, kPiPPG, kGroups };
// The order in which their entries follow one another: picture-in-picture graphics entries
// come right after the presentation-graphics entries.
constexpr Group kEntryOrder[] = {kPrimaryVideo, kPrimaryAudio, kPG, kPiPPG, kIG, kSecondaryAudio, kSecondaryVideo};

// Passes over one reference list that follows a secondary audio or video entry: a count, a
// reserved byte, one byte per reference and a padding byte when the count is odd.
void SkipReferences(std::span<const uint8_t> data, int64_t& pos) {
  const int64_t size = static_cast<int64_t>(data.size());
  const int64_t count = pos >= 0 && pos < size ? data[static_cast<size_t>(pos)] : 0;
  pos += 2 + count + count % 2;
}

}  // namespace

std::unique_ptr<PlaylistFile> NewPlaylistFile(fs::FileInfoPtr file, const settings::Settings& settings) {
  auto playlist = std::make_unique<PlaylistFile>();
  if (file) playlist->Name = ToUpper(file->Name());
  playlist->FileInfo = std::move(file);
  playlist->Settings = settings;
  return playlist;
}

Result<stream::Info> createPlaylistStream(std::span<const uint8_t> data, int64_t& position) {
  const int64_t size = static_cast<int64_t>(data.size());
  const int64_t e = position;
  if (e < 0 || e > size - 2) return Error::New("truncated stream entry header");
  const int64_t length = data[static_cast<size_t>(e)];
  const uint8_t type = data[static_cast<size_t>(e) + 1];
  int64_t need = 2;
  if (type == 3) need = 3;
  if (type == 2 || type == 4) need = 4;
  if (e + 2 + need > size) return Error::New("truncated stream entry PID");
  uint16_t pid = 0;
  switch (type) {
    case 2: case 4: pid = BE16(data, e + 4); break;
    case 3: pid = BE16(data, e + 3); break;
    default: pid = BE16(data, e + 2); break;
  }
  const int64_t b = e + length + 1;
  if (b > size - 2) return Error::New("truncated stream attributes header");
  const int64_t attr_length = data[static_cast<size_t>(b)];
  if (b + 1 + attr_length > size) return Error::New("truncated stream attributes");
  const stream::StreamType coding = data[static_cast<size_t>(b) + 1];

  stream::Info record;
  if (stream::IsVideoType(coding) && coding != stream::kMVCVideo) {
    if (size < b + 4) return Error::New("truncated video stream attributes");
    auto video = std::make_shared<stream::VideoStream>();
    video->StreamType = coding;
    video->SetVideoFormat(static_cast<stream::VideoFormat>(data[static_cast<size_t>(b + 2)] >> 4));
    video->SetFrameRate(static_cast<stream::FrameRate>(data[static_cast<size_t>(b + 2)] & 0x0F));
    video->AspectRatio = static_cast<stream::AspectRatio>(data[static_cast<size_t>(b + 3)] >> 4);
    record = video;
  } else if (stream::IsAudioType(coding)) {
    if (size < b + 6) return Error::New("truncated audio stream attributes");
    auto audio = std::make_shared<stream::AudioStream>();
    audio->StreamType = coding;
    audio->ChannelLayout = static_cast<stream::ChannelLayout>(data[static_cast<size_t>(b + 2)] >> 4);
    audio->SampleRate = stream::ConvertSampleRate(data[static_cast<size_t>(b + 2)] & 0x0F);
    audio->SetLanguageCode(Language(data, b + 3));
    record = audio;
  } else if (stream::IsGraphicsType(coding)) {
    if (size < b + 5) return Error::New("truncated graphics stream attributes");
    auto graphics = stream::NewGraphicsStream();
    graphics->StreamType = coding;
    graphics->SetLanguageCode(Language(data, b + 2));
    record = graphics;
  } else if (stream::IsTextType(coding)) {
    if (size < b + 6) return Error::New("truncated text stream attributes");
    auto text = stream::NewTextStream();
    text->StreamType = stream::kSubtitle;
    text->SetLanguageCode(Language(data, b + 3));
    record = text;
  }
  position = b + attr_length + 1;
  if (record) {
    record->PID = pid;
    record->StreamType = coding;
  }
  return record;
}

Result<void> PlaylistFile::Scan(const StreamFileTable& stream_files, const StreamClipFileTable& clip_files) {
  if (!FileInfo) return Error::New("playlist file missing");
  const util::Bytes bytes = TRY(ReadFile(*FileInfo));
  const std::span<const uint8_t> data(bytes);
  const int64_t size = static_cast<int64_t>(data.size());

  FileType = Text(data, 0, std::min<int64_t>(size, 8));
  if (FileType != "MPLS0100" && FileType != "MPLS0200" && FileType != "MPLS0300") {
    return Errorf("playlist {} has unknown file type {}", Name, FileType);
  }

  if (CaptureTimeline) {
    auto timeline = parsePlaylistTimeline(data, stream_files, clip_files, Settings.EnableSSIF);
    if (timeline) {
      TimelineItems = std::move(timeline->items);
      TimelineDuration45 = timeline->duration45;
      TimelineErr.reset();
    } else {
      TimelineItems.clear();
      TimelineDuration45 = 0;
      TimelineErr = timeline.error();
    }
  }

  auto header = [&](int64_t off) -> int64_t { return off + 4 <= size ? BE32(data, off) : 0; };
  const int64_t playlist_start = header(8);
  const int64_t mark_start = header(12);
  MVCBaseViewR = size > 56 && (data[56] & 0x10) != 0;

  if (playlist_start > size - 10) return Errorf("playlist {} truncated playlist header", Name);
  const int item_count = BE16(data, playlist_start + 6);

  std::vector<std::shared_ptr<StreamClip>> chapter_clips;
  int64_t q = playlist_start + 10;
  for (int item = 0; item < item_count; ++item) {
    if (q > size - 34) return Errorf("playlist {} truncated play item", Name);
    const int64_t item_length = BE16(data, q);
    const std::string clip_name = Text(data, q + 2, 5);
    const std::string stream_name = ToUpper(clip_name + ".M2TS");
    const std::string clip_info_name = ToUpper(clip_name + ".CLPI");
    auto clip_info = clip_files.find(clip_info_name);
    if (clip_info == clip_files.end() || !clip_info->second) {
      return Errorf("playlist {} missing clip file {}", Name, clip_info_name);
    }
    std::shared_ptr<StreamFile> stream_file;
    if (auto it = stream_files.find(stream_name); it != stream_files.end()) stream_file = it->second;

    const uint8_t flags = data[static_cast<size_t>(q + 12)];
    const double time_in = static_cast<double>(BE32(data, q + 14) & 0x7FFFFFFF) / kTicksPerSecond;
    const double time_out = static_cast<double>(BE32(data, q + 18) & 0x7FFFFFFF) / kTicksPerSecond;

    auto clip = NewStreamClip(stream_file, clip_info->second, Settings);
    clip->Name = stream_name;
    clip->TimeIn = time_in;
    clip->TimeOut = time_out;
    clip->Length = time_out - time_in;
    const double total = TotalLength();
    clip->RelativeTimeIn = total;
    clip->RelativeTimeOut = total + clip->Length;
    if (total > 0) clip->RelativeLength = clip->Length / total;
    StreamClips.push_back(clip);
    chapter_clips.push_back(clip);

    int64_t stn = q + 34;
    if ((flags & 0x10) != 0) {
      if (q + 34 > size - 2) return Errorf("playlist {} truncated angle table", Name);
      const int angles = data[static_cast<size_t>(q + 34)];
      const int extra = angles > 0 ? angles - 1 : 0;
      if (angles > 1 && (size - q - 36) / 10 < extra) return Errorf("playlist {} truncated angle entries", Name);
      for (int k = 1; k <= extra; ++k) {
        const int64_t entry = q + 36 + 10 * static_cast<int64_t>(k - 1);
        const std::string angle_name = Text(data, entry, 5);
        const std::string angle_stream = ToUpper(angle_name + ".M2TS");
        const std::string angle_info = ToUpper(angle_name + ".CLPI");
        auto sf = stream_files.find(angle_stream);
        if (sf == stream_files.end() || !sf->second) return Errorf("playlist {} missing angle file {}", Name, angle_stream);
        auto cf = clip_files.find(angle_info);
        if (cf == clip_files.end() || !cf->second) return Errorf("playlist {} missing angle clip {}", Name, angle_info);
        auto angle = NewStreamClip(sf->second, cf->second, Settings);
        angle->AngleIndex = k;
        angle->TimeIn = clip->TimeIn;
        angle->TimeOut = clip->TimeOut;
        angle->RelativeTimeIn = clip->RelativeTimeIn;
        angle->RelativeTimeOut = clip->RelativeTimeOut;
        angle->Length = clip->Length;
        StreamClips.push_back(angle);
      }
      AngleCount = std::max(AngleCount, extra);
      stn = q + 36 + 10 * static_cast<int64_t>(extra);
    }

    if (stn > size - 16) return Errorf("playlist {} truncated stream table", Name);
    int counts[kGroups];
    for (int g = 0; g < kGroups; ++g) counts[g] = data[static_cast<size_t>(stn + 4 + g)];
    int64_t pos = stn + 16;
    for (const Group g : kEntryOrder) {
      for (int i = 0; i < counts[g]; ++i) {
        auto record = createPlaylistStream(data, pos);
        if (!record) return Wrapf(record.error(), "playlist {}", Name);
        if (*record && g != kPiPPG) {
          const uint16_t pid = (*record)->PID;
          if (!PlaylistStreams.contains(pid) || clip->RelativeLength > 0.01) PlaylistStreams[pid] = *record;
        }
        if (g == kSecondaryAudio) SkipReferences(data, pos);
        if (g == kSecondaryVideo) {
          SkipReferences(data, pos);
          SkipReferences(data, pos);
        }
      }
    }
    q += item_length + 2;
  }

  if (mark_start >= 0 && mark_start + 6 <= size) {
    const int marks = BE16(data, mark_start + 4);
    int64_t pos = mark_start + 6;
    for (int i = 0; i < marks; ++i) {
      if (pos + 8 > size) break;
      if (data[static_cast<size_t>(pos + 1)] == 1) {
        const size_t u = BE16(data, pos + 2);
        const double t = static_cast<double>(static_cast<int32_t>(BE32(data, pos + 4))) / kTicksPerSecond;
        if (u < chapter_clips.size()) {
          StreamClip& c = *chapter_clips[u];
          const double relative = t - c.TimeIn + c.RelativeTimeIn;
          if (TotalLength() - relative > 1.0) {
            c.Chapters.push_back(t);
            Chapters.push_back(relative);
          }
        }
      }
      pos += 14;
    }
  }

  loadStreamClips();
  IsInitialized = true;
  return Ok();
}

std::shared_ptr<StreamClip> NewStreamClip(std::shared_ptr<StreamFile> stream_file,
                                          std::shared_ptr<StreamClipFile> clip_file, const settings::Settings& settings) {
  auto clip = std::make_shared<StreamClip>();
  clip->Settings = settings;
  if (stream_file) {
    clip->Name = stream_file->Name;
    if (stream_file->Size > 0) clip->FileSize = static_cast<uint64_t>(stream_file->Size);
    if (stream_file->InterleavedFile && stream_file->InterleavedFile->Size > 0) {
      clip->InterleavedFileSize = static_cast<uint64_t>(stream_file->InterleavedFile->Size);
    }
  }
  clip->StreamFile = std::move(stream_file);
  clip->StreamClipFile = std::move(clip_file);
  return clip;
}

uint64_t StreamClip::PacketSize() const { return PacketCount * 192; }

uint64_t StreamClip::PacketBitRate() const {
  if (PacketSeconds <= 0) return 0;
  return util::RoundHalfEven(static_cast<double>(PacketSize()) * 8 / PacketSeconds);
}

std::string StreamClip::DisplayName() const {
  if (Settings.EnableSSIF && StreamFile && StreamFile->InterleavedFile) return StreamFile->InterleavedFile->Name;
  return Name;
}

clipRefKey newClipRefKey(const StreamClip& clip) { return {clip.Name, clip.TimeIn, clip.TimeOut, clip.AngleIndex}; }

}  // namespace strev::discscanner::bdrom
