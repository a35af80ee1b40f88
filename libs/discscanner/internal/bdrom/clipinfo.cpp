// The clip information reader: the declared streams of a CLPI file and, when the timeline is
// captured, its STC sequences.
#include <fmt/format.h>

#include "discscanner/internal/bdrom/streamfile.h"
#include "discscanner/internal/bdrom/timeline.h"
#include "discscanner/internal/util/errors.h"

namespace strev::discscanner::bdrom {

namespace {

uint32_t BE32(const util::Bytes& d, size_t off) {
  return static_cast<uint32_t>(d[off]) << 24 | static_cast<uint32_t>(d[off + 1]) << 16 |
         static_cast<uint32_t>(d[off + 2]) << 8 | d[off + 3];
}

std::string_view Language(std::span<const uint8_t> body, size_t at) {
  return std::string_view(reinterpret_cast<const char*>(body.data() + at), 3);
}

// Reads the whole file and closes it on every way out.
Result<util::Bytes> ReadFile(const fs::FileInfo& file) {
  auto reader = TRY(file.OpenRead());
  auto data = util::ReadAll(*reader);
  auto closed = reader->Close();
  if (!data) return data.error();
  if (!closed) return closed.error();
  return data;
}

}  // namespace

Result<void> StreamClipFile::Scan() {
  if (!FileInfo) return Error::New("clip info file missing");
  const util::Bytes data = TRY(ReadFile(*FileInfo));
  if (data.size() < 20) return Errorf("clip info {} too short", Name);
  FileType.assign(data.begin(), data.begin() + 8);
  if (FileType != "HDMV0100" && FileType != "HDMV0200" && FileType != "HDMV0300") {
    return Errorf("clip info {} has unknown file type {}", Name, FileType);
  }
  std::optional<Error> sequence_err;
  if (CaptureTimeline) {
    auto sequences = parseSTCSequences(data);
    if (sequences) {
      STCSequences = std::move(*sequences);
    } else {
      STCSequences.clear();
      sequence_err = sequences.error();
    }
    SequenceErr = sequence_err;
  }

  const uint64_t p = BE32(data, 12);
  if (data.size() < p + 4) return Errorf("clip info {} invalid clip index", Name);
  const uint64_t length = BE32(data, static_cast<size_t>(p));
  if (data.size() < p + 4 + length) return Errorf("clip info {} invalid clip length", Name);
  const std::span<const uint8_t> body(data.data() + p + 4, static_cast<size_t>(length));
  if (length < 12) return Errorf("clip info {} invalid clip data", Name);

  if (CaptureTimeline) {
    std::optional<Error> program_err;
    if (auto ok = validateTimelineProgram(body); !ok) program_err = ok.error();
    SequenceErr = util::JoinErrors({sequence_err, program_err});
  }

  const size_t size = body.size();
  int count = body[8];
  size_t e = 10;
  while (count > 0 && e + 4 < size) {
    const uint16_t pid = static_cast<uint16_t>(body[e] << 8 | body[e + 1]);
    const stream::StreamType type = body[e + 3];
    stream::Info record;
    if (stream::IsVideoType(type) && type != stream::kMVCVideo) {
      if (e + 6 <= size) {
        auto video = std::make_shared<stream::VideoStream>();
        video->StreamType = type;
        video->SetVideoFormat(static_cast<stream::VideoFormat>(body[e + 4] >> 4));
        video->SetFrameRate(static_cast<stream::FrameRate>(body[e + 4] & 0x0F));
        video->AspectRatio = static_cast<stream::AspectRatio>(body[e + 5] >> 4);
        record = video;
      }
    } else if (stream::IsAudioType(type)) {
      if (e + 8 <= size) {
        auto audio = std::make_shared<stream::AudioStream>();
        audio->StreamType = type;
        audio->ChannelLayout = static_cast<stream::ChannelLayout>(body[e + 4] >> 4);
        audio->SampleRate = stream::ConvertSampleRate(body[e + 4] & 0x0F);
        audio->SetLanguageCode(Language(body, e + 5));
        record = audio;
      }
    } else if (stream::IsGraphicsType(type)) {
      if (e + 7 <= size) {
        auto graphics = stream::NewGraphicsStream();
        graphics->StreamType = type;
        graphics->SetLanguageCode(Language(body, e + 4));
        record = graphics;
      }
    } else if (stream::IsTextType(type)) {
      if (e + 8 <= size) {
        auto text = stream::NewTextStream();
        text->StreamType = stream::kSubtitle;
        text->SetLanguageCode(Language(body, e + 5));
        record = text;
      }
    } else {
      record = std::make_shared<stream::Stream>();
      record->StreamType = type;
    }
    if (record) {
      record->PID = pid;
      record->StreamType = type;
      if (!Streams.contains(pid)) StreamOrder.push_back(pid);
      Streams[pid] = record;
    }
    --count;
    e += 3 + static_cast<size_t>(body[e + 2]);
  }
  return Ok();
}

}  // namespace strev::discscanner::bdrom
