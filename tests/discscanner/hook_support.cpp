#include "discscanner/hook_support.h"

#include "discscanner/support.h"

namespace strev::discscanner::testing {

Result<void> Recorder::Consume(const Context&, const video::Chunk& chunk) {
  if (onConsume) {
    if (auto err = onConsume(chunk)) return *err;
  }
  HookEvent e;
  e.kind = HookEvent::kChunk;
  e.offset = chunk.Offset;
  e.data.assign(chunk.Data.begin(), chunk.Data.end());
  for (const video::PESStart& s : chunk.Starts) {
    e.starts.push_back({{s.Header.begin(), s.Header.end()}, s.Offset, s.PacketIndex, s.SourceOffset, s.PTS, s.DTS,
                        s.Segment, s.HasPTS, s.HasDTS});
  }
  events.push_back(std::move(e));
  return Ok();
}

Result<void> Recorder::Discontinuity(const Context&, const video::Discontinuity& d) {
  HookEvent e;
  e.kind = HookEvent::kDiscontinuity;
  e.discontinuity = d;
  events.push_back(std::move(e));
  if (onDiscontinuity) {
    if (auto err = onDiscontinuity(d)) return *err;
  }
  return Ok();
}

Result<void> Recorder::Finish(const video::End& end) {
  HookEvent e;
  e.kind = HookEvent::kFinish;
  e.end = end;
  events.push_back(std::move(e));
  if (finishErr) return *finishErr;
  return Ok();
}

void Recorder::CheckContract() const {
  uint64_t next = 0;
  uint64_t last_start = 0;
  bool any_start = false;
  uint64_t segment = 0;
  int finishes = 0;
  for (size_t i = 0; i < events.size(); ++i) {
    const HookEvent& e = events[i];
    switch (e.kind) {
      case HookEvent::kChunk:
        EXPECT_EQ(finishes, 0) << "chunk after Finish";
        EXPECT_EQ(e.offset, next) << "chunk " << i << " is not contiguous";
        EXPECT_LE(e.data.size(), 65536u);
        EXPECT_LE(e.starts.size(), 256u);
        EXPECT_FALSE(e.data.empty() && e.starts.empty()) << "an empty chunk without starts";
        for (const auto& s : e.starts) {
          if (e.data.empty()) {
            EXPECT_EQ(s.offset, e.offset);
          } else {
            EXPECT_GE(s.offset, e.offset);
            EXPECT_LT(s.offset, e.offset + e.data.size());
          }
          if (any_start) {
            EXPECT_GE(s.offset, last_start);
          }
          last_start = s.offset;
          any_start = true;
          EXPECT_LE(s.segment, segment);
          EXPECT_GE(s.header.size(), 9u);
          EXPECT_LE(s.header.size(), 264u);
        }
        next = e.offset + e.data.size();
        break;
      case HookEvent::kDiscontinuity:
        EXPECT_EQ(finishes, 0) << "discontinuity after Finish";
        EXPECT_EQ(e.discontinuity.Offset, next) << "discontinuity before all data was delivered";
        EXPECT_EQ(e.discontinuity.Segment, segment + 1);
        segment = e.discontinuity.Segment;
        break;
      case HookEvent::kFinish:
        ++finishes;
        break;
    }
  }
  EXPECT_EQ(finishes, 1);
  if (!events.empty()) {
    EXPECT_EQ(events.back().kind, HookEvent::kFinish);
  }
}

std::vector<uint8_t> Recorder::Payload() const {
  std::vector<uint8_t> out;
  for (const HookEvent& e : events) {
    if (e.kind == HookEvent::kChunk) out.insert(out.end(), e.data.begin(), e.data.end());
  }
  return out;
}

std::vector<HookEvent::Start> Recorder::Starts() const {
  std::vector<HookEvent::Start> out;
  for (const HookEvent& e : events) {
    if (e.kind == HookEvent::kChunk) out.insert(out.end(), e.starts.begin(), e.starts.end());
  }
  return out;
}

std::vector<video::Discontinuity> Recorder::Discontinuities() const {
  std::vector<video::Discontinuity> out;
  for (const HookEvent& e : events) {
    if (e.kind == HookEvent::kDiscontinuity) out.push_back(e.discontinuity);
  }
  return out;
}

const HookEvent* Recorder::Finished() const {
  for (const HookEvent& e : events) {
    if (e.kind == HookEvent::kFinish) return &e;
  }
  return nullptr;
}

video::Factory RecorderFactory::Get() {
  return [this](const Context&, const video::StreamInfo& info) -> video::FactoryResult {
    auto r = std::make_shared<Recorder>(info);
    if (setup) setup(*r);
    std::lock_guard lock(mu);
    made.push_back(r);
    return {r, std::nullopt};
  };
}

std::shared_ptr<Recorder> RecorderFactory::For(uint16_t pid) {
  std::lock_guard lock(mu);
  for (const auto& r : made) {
    if (r->info.PID == pid) return r;
  }
  return nullptr;
}

std::shared_ptr<bdrom::StreamFile> MemoryStreamFile(const std::string& name, std::vector<uint8_t> bytes,
                                                    const std::vector<std::pair<uint16_t, uint8_t>>& streams,
                                                    const std::string& full_name) {
  auto file = bdrom::NewStreamFile(MemFile(name, std::move(bytes), full_name.empty() ? "/disc/BDMV/STREAM/" + name : full_name));
  for (const auto& [pid, type] : streams) {
    stream::Info record;
    if (stream::IsVideoType(type)) {
      record = std::make_shared<stream::VideoStream>();
    } else if (stream::IsAudioType(type)) {
      record = std::make_shared<stream::AudioStream>();
    } else if (stream::IsGraphicsType(type)) {
      record = std::make_shared<stream::GraphicsStream>();
    } else {
      record = std::make_shared<stream::Stream>();
    }
    record->PID = pid;
    record->StreamType = type;
    file->Streams[pid] = record;
    file->StreamOrder.push_back(pid);
  }
  return file;
}

std::vector<uint8_t> Payload(size_t size, uint8_t seed) {
  std::vector<uint8_t> out(size);
  uint32_t x = 0x9E3779B9u ^ seed;
  for (size_t i = 0; i < size; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    out[i] = static_cast<uint8_t>(0x10 | (x & 0xEF));  // never 0x00 or 0x01: no start codes
  }
  return out;
}

}  // namespace strev::discscanner::testing
