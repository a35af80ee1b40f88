// The stream file scanner: one pass over an M2TS (or SSIF) file that counts packets and
// payload per PID, closes windows at video timestamps into clip and stream figures and
// diagnostics, gathers the first bytes of every stream for the codec probes and drives the
// video hook.
#include <algorithm>
#include <cstring>
#include <set>

#include "discscanner/internal/bdrom/playlist.h"
#include "discscanner/internal/bdrom/streamfile_collection.h"
#include "discscanner/internal/bdrom/streamfile_scan.h"
#include "discscanner/internal/codec/codec.h"
#include "discscanner/internal/util/format.h"

namespace strev::discscanner::bdrom {

namespace {

constexpr size_t kReadBytes = 5242880;
constexpr size_t kHEVCTagSmall = 65536;
constexpr size_t kHEVCTagLarge = 5242880;
constexpr size_t kPGSBytes = 256;
constexpr uint16_t kUnknownPID = 0xFFFF;

bool IsEnd(const Error& err) { return err.Is(util::ErrEOF) || err.Is(util::ErrUnexpectedEOF); }

// Gives a pooled codec buffer back on every way out.
struct pooledBuffer {
  std::unique_ptr<codecBuffer> buffer;
  pooledBuffer() = default;
  explicit pooledBuffer(std::unique_ptr<codecBuffer> b) : buffer(std::move(b)) {}
  pooledBuffer(pooledBuffer&&) = default;
  pooledBuffer& operator=(pooledBuffer&& other) {
    putCodecBuffer(std::move(buffer));
    buffer = std::move(other.buffer);
    return *this;
  }
  ~pooledBuffer() { putCodecBuffer(std::move(buffer)); }
  codecBuffer* operator->() const { return buffer.get(); }
  explicit operator bool() const { return buffer != nullptr; }
};

// What the scan keeps per PID.
struct streamState {
  uint16_t pid = 0;
  stream::Stream* record = nullptr;  // the file's own record; null for the unknown-PID state
  bool video = false;                // the record is of a video type
  std::vector<bdrom::StreamDiagnostics>* diagnostics = nullptr;
  uint64_t windowPackets = 0;
  uint64_t windowBytes = 0;
  uint64_t dtsPrev = 0;
  uint64_t tsCount = 0;
  uint64_t tsLast = 0;
  uint64_t ptsLast = 0;
  uint64_t lastDTS = 0;
  int64_t lastDiff = 0;
  pooledBuffer codecData;
  std::string streamTag;
  uint32_t tagParse = 0;
  uint8_t avcAUDParse = 0;
  uint8_t vc1FrameHeaderParse = 0;
  uint8_t vc1SeqHeaderParse = 0;
  bool vc1IsInterlaced = false;
  uint8_t mpeg2PictureParse = 0;
  std::unique_ptr<codecBuffer> hevcTagBuf;
  codec::HEVCTagState hevcTagState;
  bool hevcTagInitialized = false;
  int64_t pesHeaderRemaining = 0;
  bool pesHeaderExtraKnown = false;
  int64_t pesPacketRemaining = -2;
  uint8_t pesHeaderBuf[19] = {};
  size_t pesHeaderLen = 0;
  bool pesHeaderParsed = false;
  uint8_t pesPtsDtsFlags = 0;
  bool pesStarted = false;
  uint64_t pesStartCount = 0;
  stream::GraphicsStream* pgs = nullptr;
  std::vector<uint8_t> pgsBuf;  // capacity 256 while pgs is set
  std::optional<std::vector<int64_t>> transferEnds;

  void endTransfer() {
    if (!pgsBuf.empty()) {
      codec::ScanPGS(*pgs, pgsBuf);
      pgsBuf.clear();
    }
    if (transferEnds) {
      const int64_t at = codecData ? static_cast<int64_t>(codecData->size) : 0;
      if (transferEnds->empty() || transferEnds->back() < at) transferEnds->push_back(at);
    }
  }
};

uint64_t Timestamp(const uint8_t* b) {
  return (static_cast<uint64_t>(b[0] & 0x0E) << 29) | (static_cast<uint64_t>(b[1]) << 22) |
         (static_cast<uint64_t>(b[2] >> 1) << 15) | (static_cast<uint64_t>(b[3]) << 7) | (b[4] >> 1);
}

bool IsVideoStreamType(stream::StreamType type) { return stream::IsVideoType(type); }

const char* VC1PictureType(uint32_t bits, int top) {
  auto bit = [&](int k) { return (bits >> (top - k)) & 1; };
  if (bit(0) == 0) return "P";
  if (bit(1) == 0) return "B";
  if (bit(2) == 0) return "I";
  if (bit(3) == 0) return "BI";
  return nullptr;
}

class fileScan {
 public:
  fileScan(StreamFile& file, const Context& ctx, std::span<PlaylistFile* const> playlists, bool probe_all,
           const std::function<void(uint64_t)>& progress, std::mutex* shared)
      : file_(file), ctx_(ctx), playlists_(playlists), probeAll_(probe_all), progress_(progress), shared_(shared) {}

  Result<void> run();

 private:
  void fillStreamsFromClipInfo();
  void makeStates();
  void makeTargets();
  streamState& newState(uint16_t pid, stream::Stream* record);
  void handlePacket(const uint8_t* packet);
  void headerAndTimestamp(streamState& st, const uint8_t* payload, size_t length, size_t& pos);
  void parsePESHeaderTimestamp(streamState& st);
  void handleTimestamp(streamState& st, uint64_t timestamp, uint64_t length_sample);
  void tagScan(streamState& st, const uint8_t* bytes, size_t n);
  void updateStreamBitrates(uint16_t trigger, uint64_t timestamp, int64_t difference);
  void updateStreamBitrate(streamState& st, uint64_t timestamp, int64_t difference);
  void finalizeWindows();
  void probeCodecs();
  void finalizePlaylistVBR();
  void rebuildStreamOrder(const std::vector<uint16_t>& pmt_order);
  Result<void> readLoop(util::ReadCloser& reader);

  StreamFile& file_;
  const Context& ctx_;
  std::span<PlaylistFile* const> playlists_;
  bool probeAll_;
  const std::function<void(uint64_t)>& progress_;
  std::mutex* shared_;
  settings::Settings settings_;
  const fs::FileInfo* source_ = nullptr;
  std::unique_ptr<videoCollection> collection_;
  bool clean_ = false;
  int packetSize_ = 0;
  int syncOffset_ = 0;

  std::vector<std::unique_ptr<streamState>> states_;  // ascending PID, the unknown-PID state last
  std::vector<streamState*> stateByPID_ = std::vector<streamState*>(8192, nullptr);
  std::vector<stream::Stream*> recordByPID_ = std::vector<stream::Stream*>(8192, nullptr);
  std::vector<uint8_t> seen_ = std::vector<uint8_t>(8192, 0);
  std::vector<uint16_t> seenOrder_;
  streamState* unknown_ = nullptr;
  std::optional<clipTargetCursor> cursor_;
  uint64_t firstSample_ = 0;
  uint64_t lastSample_ = 0;
};

void fileScan::fillStreamsFromClipInfo() {
  if (!file_.Streams.empty()) return;
  for (const PlaylistFile* playlist : playlists_) {
    if (playlist == nullptr) continue;
    for (const auto& clip : playlist->StreamClips) {
      if (!clip || clip->StreamFile.get() != &file_ || !clip->StreamClipFile) continue;
      const StreamClipFile& info = *clip->StreamClipFile;
      std::vector<uint16_t> order = info.StreamOrder;
      if (order.empty()) {
        for (const auto& [pid, record] : info.Streams) order.push_back(pid);
      }
      for (const uint16_t pid : order) {
        auto it = info.Streams.find(pid);
        if (it == info.Streams.end() || !it->second || file_.Streams.contains(pid)) continue;
        file_.Streams[pid] = it->second->Clone();
        file_.StreamOrder.push_back(pid);
      }
    }
  }
}

streamState& fileScan::newState(uint16_t pid, stream::Stream* record) {
  auto st = std::make_unique<streamState>();
  st->pid = pid;
  st->record = record;
  const stream::StreamType type = record != nullptr ? record->StreamType : 0;
  st->video = record != nullptr && IsVideoStreamType(type);
  if (const size_t capacity = codecBufferCapacity(type, record != nullptr)) {
    st->codecData = pooledBuffer(getCodecBuffer(capacity));
  }
  states_.push_back(std::move(st));
  return *states_.back();
}

void fileScan::makeStates() {
  states_.reserve(file_.Streams.size() + 1);
  for (const auto& [pid, record] : file_.Streams) {
    if (!record || pid >= 8192) continue;
    streamState& st = newState(pid, record.get());
    const stream::StreamType type = record->StreamType;
    if (type == stream::kDTSHDAudio || type == stream::kDTSHDMasterAudio || type == stream::kDTSHDSecondaryAudio) {
      st.transferEnds.emplace();
      st.transferEnds->reserve(8);
    }
    if (type == stream::kPresentationGraphics) {
      if (auto* g = stream::AsGraphics(record)) {
        g->Captions = 0;
        g->ForcedCaptions = 0;
        g->LastFrame = {};
        st.pgs = g;
        st.pgsBuf.reserve(kPGSBytes);
      }
    }
    st.diagnostics = &file_.StreamDiagnostics[pid];
    stateByPID_[pid] = &st;
    recordByPID_[pid] = record.get();
  }
}

void fileScan::makeTargets() {
  std::vector<scanClipTarget> targets;
  for (PlaylistFile* playlist : playlists_) {
    if (playlist == nullptr) continue;
    for (const auto& clip : playlist->StreamClips) {
      if (!clip || clip->Name != file_.Name) continue;
      StreamTable* table = &playlist->Streams;
      if (clip->AngleIndex > 0 && playlist->AngleStreams.size() >= static_cast<size_t>(clip->AngleIndex)) {
        table = &playlist->AngleStreams[static_cast<size_t>(clip->AngleIndex - 1)];
      }
      targets.push_back({clip.get(), table});
    }
  }
  if (!targets.empty()) cursor_.emplace(std::move(targets));
}

void fileScan::handlePacket(const uint8_t* packet) {
  if (collection_) collection_->packet({packet, static_cast<size_t>(packetSize_)}, packetSize_, syncOffset_);
  const uint8_t* ts = packet + syncOffset_;
  if (ts[0] != 0x47) return;
  const uint16_t pid = static_cast<uint16_t>((ts[1] & 0x1F) << 8 | ts[2]);
  streamState* st = stateByPID_[pid];
  stream::Stream* record = recordByPID_[pid];
  if (st == nullptr) {
    if (unknown_ == nullptr) unknown_ = &newState(kUnknownPID, nullptr);
    st = unknown_;
  }
  if (record != nullptr && seen_[pid] == 0) {
    seen_[pid] = 1;
    seenOrder_.push_back(pid);
  }
  ++st->windowPackets;
  if (record == nullptr || (ts[3] & 0x10) == 0) return;
  size_t start = 4;
  if (((ts[3] >> 4) & 3) == 3) start = 5 + ts[4];
  if (start >= 188) return;
  const uint8_t* payload = ts + start;
  const size_t length = 188 - start;

  if ((ts[1] & 0x40) != 0 && length >= 4 && payload[0] == 0 && payload[1] == 0 && payload[2] == 1 &&
      (!st->video || payload[3] == 0xFD || (payload[3] >= 0xE0 && payload[3] <= 0xEF))) {
    ++st->pesStartCount;
    st->endTransfer();
    if (st->video && record->StreamType == stream::kHEVCVideo) {
      if (st->hevcTagBuf) {
        st->streamTag = codec::HEVCFrameTagFromTransfer(&st->hevcTagState, st->hevcTagBuf->view(),
                                                        st->hevcTagInitialized);
        st->hevcTagBuf->size = 0;
      } else {
        st->streamTag.clear();
      }
      if (!st->hevcTagInitialized && st->hevcTagState.HasSPS()) {
        st->hevcTagInitialized = true;
        st->hevcTagBuf = std::make_unique<codecBuffer>(kHEVCTagSmall);
      }
    }
    st->pesStarted = true;
    st->pesHeaderRemaining = 9;
    st->pesHeaderExtraKnown = false;
    st->pesHeaderParsed = false;
    st->pesPtsDtsFlags = 0;
    st->pesHeaderLen = 0;
    st->pesPacketRemaining = -2;
  }

  size_t pos = 0;
  headerAndTimestamp(*st, payload, length, pos);
  if (pos >= length) return;
  if (!st->pesStarted || st->pesPacketRemaining == 0) return;
  size_t n = length - pos;
  if (st->pesPacketRemaining > 0 && static_cast<uint64_t>(st->pesPacketRemaining) < n) {
    n = static_cast<size_t>(st->pesPacketRemaining);
  }
  const uint8_t* bytes = payload + pos;
  st->windowBytes += n;
  if (st->video) {
    const stream::StreamType type = record->StreamType;
    if (type == stream::kHEVCVideo) {
      if (!st->hevcTagBuf) st->hevcTagBuf = std::make_unique<codecBuffer>(st->hevcTagInitialized ? kHEVCTagSmall : kHEVCTagLarge);
      st->hevcTagBuf->append(bytes, n);
    } else if ((type == stream::kMPEG2Video || type == stream::kAVCVideo || type == stream::kVC1Video) &&
               st->streamTag.empty()) {
      tagScan(*st, bytes, n);
    }
  }
  if (st->pesPacketRemaining > 0) st->pesPacketRemaining -= static_cast<int64_t>(n);
  if (st->pgs != nullptr && st->pgsBuf.size() < kPGSBytes) {
    const size_t take = std::min(n, kPGSBytes - st->pgsBuf.size());
    st->pgsBuf.insert(st->pgsBuf.end(), bytes, bytes + take);
  }
  if (st->codecData && st->codecData->size < st->codecData->capacity) st->codecData->append(bytes, n);
  if (st->pesPacketRemaining == 0) st->endTransfer();
}

void fileScan::headerAndTimestamp(streamState& st, const uint8_t* payload, size_t length, size_t& pos) {
  while (st.pesHeaderRemaining > 0 && pos < length) {
    const size_t n = std::min<size_t>(length - pos, static_cast<size_t>(st.pesHeaderRemaining));
    const size_t keep = std::min(n, sizeof(st.pesHeaderBuf) - st.pesHeaderLen);
    std::memcpy(st.pesHeaderBuf + st.pesHeaderLen, payload + pos, keep);
    st.pesHeaderLen += keep;
    st.pesHeaderRemaining -= static_cast<int64_t>(n);
    if (!st.pesHeaderExtraKnown && st.pesHeaderLen >= 9) {
      const uint8_t* h = st.pesHeaderBuf;
      st.pesPtsDtsFlags = h[7] >> 6;
      st.pesHeaderRemaining += h[8];
      st.pesHeaderExtraKnown = true;
      if (st.pesPacketRemaining == -2) {
        const int64_t l = h[4] << 8 | h[5];
        st.pesPacketRemaining = l > 0 ? std::max<int64_t>(0, l - h[8] - 3) : -1;
      }
    }
    parsePESHeaderTimestamp(st);
    pos += n;
  }
}

void fileScan::parsePESHeaderTimestamp(streamState& st) {
  if (!st.video || st.pesHeaderParsed) return;
  const uint8_t* h = st.pesHeaderBuf;
  if (st.pesPtsDtsFlags == 2) {
    if (st.pesHeaderLen < 14) return;
    const uint64_t pts = Timestamp(h + 9);
    if (pts != 0) st.ptsLast = pts;
    handleTimestamp(st, pts, st.lastDTS);
    st.pesHeaderParsed = true;
  } else if (st.pesPtsDtsFlags == 3) {
    if (st.pesHeaderLen < 19) return;
    const uint64_t pts = Timestamp(h + 9);
    st.ptsLast = std::max(st.ptsLast, pts);
    const uint64_t dts = Timestamp(h + 14);
    const uint64_t t = dts != 0 ? dts : pts;
    st.pesHeaderParsed = true;
    if (t == 0) return;
    st.lastDTS = t;
    handleTimestamp(st, t, t);
  }
}

void fileScan::handleTimestamp(streamState& st, uint64_t timestamp, uint64_t length_sample) {
  if (timestamp == 0) return;
  if (st.tsCount > 0) {
    st.lastDiff = static_cast<int64_t>(timestamp) - static_cast<int64_t>(st.dtsPrev);
    updateStreamBitrates(st.pid, timestamp, st.lastDiff);
    if (length_sample != 0) {
      if (firstSample_ == 0 || length_sample < firstSample_) firstSample_ = length_sample;
      if (length_sample > lastSample_) lastSample_ = length_sample;
    }
    if (firstSample_ < lastSample_) file_.Length = static_cast<double>(lastSample_ - firstSample_) / 90000;
  }
  st.dtsPrev = st.tsLast = timestamp;
  ++st.tsCount;
}

void fileScan::tagScan(streamState& st, const uint8_t* bytes, size_t n) {
  const stream::StreamType type = st.record->StreamType;
  for (size_t i = 0; i < n && st.streamTag.empty(); ++i) {
    const uint8_t b = bytes[i];
    st.tagParse = st.tagParse << 8 | b;
    if (type == stream::kMPEG2Video) {
      if (st.tagParse == 0x00000100) {
        st.mpeg2PictureParse = 2;
      } else if (st.mpeg2PictureParse != 0) {
        if (st.mpeg2PictureParse-- == 1) {
          switch ((b >> 3) & 7) {
            case 1: st.streamTag = "I"; break;
            case 2: st.streamTag = "P"; break;
            case 3: st.streamTag = "B"; break;
            default: break;
          }
        }
      }
    } else if (type == stream::kAVCVideo) {
      if (st.avcAUDParse != 0) {
        if (st.avcAUDParse-- == 1) {
          switch (b >> 5) {
            case 1: case 4: case 6: st.streamTag = "P"; break;
            case 2: case 7: st.streamTag = "B"; break;
            default: st.streamTag = "I"; break;
          }
        }
      } else if (st.tagParse == 0x00000109) {
        st.avcAUDParse = 1;
      }
    } else {  // VC-1
      if (st.tagParse == 0x0000010D) {
        st.vc1FrameHeaderParse = 4;
      } else if (st.vc1FrameHeaderParse != 0) {
        if (st.vc1FrameHeaderParse-- == 1) {
          int top = 31;
          if (st.vc1IsInterlaced) top = (st.tagParse & 0x80000000u) != 0 ? 29 : 30;
          if (const char* tag = VC1PictureType(st.tagParse, top)) st.streamTag = tag;
        }
      } else if (st.tagParse == 0x0000010F) {
        st.vc1SeqHeaderParse = 6;
      } else if (st.vc1SeqHeaderParse != 0) {
        if (st.vc1SeqHeaderParse-- == 1) st.vc1IsInterlaced = ((b >> 6) & 1) != 0;
      }
    }
  }
}

void fileScan::updateStreamBitrates(uint16_t trigger, uint64_t timestamp, int64_t difference) {
  if (playlists_.empty()) return;
  for (const auto& st : states_) {
    if (st->windowPackets == 0) continue;
    if (st->video && st->pid != trigger) continue;
    updateStreamBitrate(*st, timestamp, difference);
  }
}

void fileScan::updateStreamBitrate(streamState& st, uint64_t timestamp, int64_t difference) {
  const double t = static_cast<double>(timestamp) / 90000;
  const double i = static_cast<double>(difference) / 90000;
  const double end = t + i;
  if (cursor_) {
    std::unique_lock<std::mutex> lock;
    if (shared_ != nullptr) lock = std::unique_lock(*shared_);
    for (const size_t index : cursor_->activeIndices(t)) {
      const scanClipTarget& target = cursor_->targets()[index];
      StreamClip& clip = *target.clip;
      if (t != 0 && (t < clip.TimeIn || t > clip.TimeOut)) continue;
      clip.PayloadBytes += st.windowBytes;
      clip.PacketCount += st.windowPackets;
      if (end > clip.TimeIn && clip.PacketSeconds < end - clip.TimeIn) clip.PacketSeconds = end - clip.TimeIn;
      auto it = target.streams->find(st.pid);
      if (it == target.streams->end() || !it->second) continue;
      stream::Stream& s = *it->second;
      s.PayloadBytes += st.windowBytes;
      s.PacketCount += st.windowPackets;
      if (IsVideoStreamType(s.StreamType)) {
        s.PacketSeconds += i;
        if (s.PacketSeconds > 0) {
          s.ActiveBitRate = static_cast<int64_t>(util::RoundHalfEven(static_cast<double>(s.PayloadBytes) * 8 / s.PacketSeconds));
        }
      }
      if (s.StreamType == stream::kTrueHDAudio) {
        if (const auto* audio = stream::AsAudio(it->second); audio != nullptr && audio->CoreStream) {
          s.ActiveBitRate -= audio->CoreStream->BitRate;
        }
      }
    }
  }
  if (st.record != nullptr) {
    stream::Stream& own = *st.record;
    own.PayloadBytes += st.windowBytes;
    own.PacketCount += st.windowPackets;
    if (st.video) {
      own.PacketSeconds += i;
      st.diagnostics->push_back({st.windowBytes, st.windowPackets, t, i, st.streamTag});
      if (own.StreamType != stream::kHEVCVideo) {
        st.streamTag.clear();
        st.tagParse = 0;
        st.avcAUDParse = 0;
        st.vc1FrameHeaderParse = 0;
        st.vc1SeqHeaderParse = 0;
        st.vc1IsInterlaced = false;
        st.mpeg2PictureParse = 0;
      }
    }
  }
  st.windowPackets = 0;
  st.windowBytes = 0;
}

void fileScan::finalizeWindows() {
  uint64_t t = 0;
  int64_t interval = 0;
  for (const auto& [pid, record] : file_.Streams) {
    if (!record || !IsVideoStreamType(record->StreamType) || pid >= 8192) continue;
    streamState* st = stateByPID_[pid];
    if (st == nullptr) continue;
    if (t < st->ptsLast) {
      interval = static_cast<int64_t>(st->ptsLast) - static_cast<int64_t>(st->dtsPrev);
      t = st->ptsLast;
    }
    updateStreamBitrates(pid, t, interval);
  }
}

void fileScan::probeCodecs() {
  for (const auto& st : states_) {
    stream::Stream* record = st->record;
    if (record == nullptr) continue;
    if (!(probeAll_ || st->pesStartCount >= 2 || (st->pesStarted && st->pesPacketRemaining == 0))) continue;
    const std::span<const uint8_t> bytes = st->codecData ? st->codecData->view() : std::span<const uint8_t>{};
    const stream::StreamType type = record->StreamType;
    if (auto* v = dynamic_cast<stream::VideoStream*>(record); v != nullptr && IsVideoStreamType(type)) {
      switch (type) {
        case stream::kMPEG2Video:
          if (!v->IsInitialized) v->IsVBR = v->IsInitialized = true;
          break;
        case stream::kAVCVideo: codec::ScanAVC(*v, bytes, &st->streamTag); break;
        case stream::kMVCVideo: v->IsVBR = v->IsInitialized = true; break;
        case stream::kHEVCVideo: codec::ScanHEVC(*v, bytes, settings_); break;
        case stream::kVC1Video: codec::ScanVC1(*v, bytes); break;
        default: break;
      }
    } else if (type == stream::kMVCVideo) {
      record->IsVBR = record->IsInitialized = true;
    } else if (auto* a = dynamic_cast<stream::AudioStream*>(record)) {
      switch (type) {
        case stream::kMPEG2AAC:
        case stream::kMPEG4AAC:
          if (!a->IsInitialized && bytes.size() >= 7 && bytes[0] == 0xFF && (bytes[1] & 0xF0) == 0xF0) {
            static constexpr int kRates[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                               22050, 16000, 12000, 11025, 8000,  7350};
            const int index = (bytes[2] >> 2) & 0x0F;
            if (index < 13) a->SampleRate = kRates[index];
            const int channels = (bytes[2] & 1) << 2 | bytes[3] >> 6;
            if (channels != 0) a->ChannelCount = channels;
            a->IsInitialized = true;
          }
          break;
        case stream::kLPCMAudio: codec::ScanLPCM(*a, bytes); break;
        case stream::kAC3Audio:
        case stream::kAC3PlusAudio:
        case stream::kAC3PlusSecondaryAudio: codec::ScanAC3(*a, bytes); break;
        case stream::kDTSAudio: codec::ScanDTS(*a, bytes, a->BitRate); break;
        case stream::kTrueHDAudio: codec::ScanTrueHD(*a, bytes); break;
        case stream::kDTSHDAudio:
        case stream::kDTSHDMasterAudio:
        case stream::kDTSHDSecondaryAudio: {
          static const std::vector<int64_t> kNone;
          codec::ScanDTSHD(*a, bytes, st->transferEnds ? *st->transferEnds : kNone, a->BitRate);
          break;
        }
        default: break;
      }
    } else if (auto* g = dynamic_cast<stream::GraphicsStream*>(record)) {
      if (st->pgs == nullptr) g->IsInitialized = true;
    }
  }
}

void fileScan::finalizePlaylistVBR() {
  std::unique_lock<std::mutex> lock;
  if (shared_ != nullptr) lock = std::unique_lock(*shared_);
  for (PlaylistFile* playlist : playlists_) {
    if (playlist == nullptr) continue;
    double seconds = 0;
    for (const auto& clip : playlist->StreamClips) {
      if (clip && clip->AngleIndex == 0) seconds += clip->PacketSeconds;
    }
    if (seconds <= 0) continue;
    for (const auto& s : playlist->SortedStreams) {
      if (s && s->IsVBR) s->BitRate = static_cast<int64_t>(util::RoundHalfEven(static_cast<double>(s->PayloadBytes) * 8 / seconds));
    }
  }
}

void fileScan::rebuildStreamOrder(const std::vector<uint16_t>& pmt_order) {
  if (file_.StreamOrder.empty() && seenOrder_.empty() && pmt_order.empty()) return;
  std::vector<uint16_t> order;
  std::set<uint16_t> taken;
  auto take = [&](uint16_t pid) {
    if (file_.Streams.contains(pid) && taken.insert(pid).second) order.push_back(pid);
  };
  for (const uint16_t pid : pmt_order) take(pid);
  for (const uint16_t pid : seenOrder_) take(pid);
  for (const uint16_t pid : file_.StreamOrder) take(pid);
  for (const auto& [pid, record] : file_.Streams) take(pid);
  file_.StreamOrder = std::move(order);
}

Result<void> fileScan::readLoop(util::ReadCloser& reader) {
  const int64_t source_length = source_->Length();
  uint8_t prefix[192];
  size_t got = 0;
  util::MaybeError first_err;
  if (collection_) {
    std::tie(got, first_err) = collection_->readPrefix(reader, prefix);
    if (first_err && !first_err->Is(util::ErrEOF)) collection_->readErr = first_err;
  } else {
    while (got < sizeof(prefix)) {
      auto n = reader.Read(prefix + got, sizeof(prefix) - got);
      if (!n) {
        first_err = n.error();
        break;
      }
      if (*n == 0) {
        first_err = util::ErrEOF;
        break;
      }
      got += *n;
    }
  }
  if (got == sizeof(prefix)) {
    if (prefix[0] == 0x47) {
      packetSize_ = 188;
    } else if (prefix[4] == 0x47) {
      packetSize_ = 192;
    } else {
      return Errorf("invalid TS sync for {}", file_.Name);
    }
  } else if (got == 188 && prefix[0] == 0x47 && first_err && IsEnd(*first_err)) {
    packetSize_ = 188;
  } else {
    if (collection_ && got >= 188 && prefix[0] == 0x47) {
      file_.PacketSize = 188;
      collection_->invalidatePacketDomain();
      collection_->packet({prefix, 188}, 188, 0);
    }
    if (first_err && first_err->Is(util::ErrEOF) && got > 0) return util::ErrUnexpectedEOF;
    if (first_err) return *first_err;
    return util::ErrUnexpectedEOF;
  }
  file_.PacketSize = packetSize_;
  if (collection_ && packetSize_ != 192) collection_->invalidatePacketDomain();
  syncOffset_ = packetSize_ == 192 ? 4 : 0;

  const size_t ps = static_cast<size_t>(packetSize_);
  handlePacket(prefix);
  if (progress_) progress_(ps);

  const size_t read_size = kReadBytes / ps * ps;
  std::unique_ptr<uint8_t[]> buffer(new uint8_t[read_size + ps]);
  size_t kept = got - ps;
  std::memcpy(buffer.get(), prefix + ps, kept);
  uint64_t total_read = got;
  util::MaybeError loop_err;
  for (;;) {
    if (auto err = ctx_.Err()) return *err;
    auto n = reader.Read(buffer.get() + kept, read_size);
    size_t count = 0;
    if (!n) {
      loop_err = n.error();
    } else if (*n == 0) {
      loop_err = util::ErrEOF;
    } else {
      count = *n;
    }
    total_read += count;
    const size_t available = kept + count;
    const size_t whole = available / ps * ps;
    for (size_t off = 0; off < whole; off += ps) handlePacket(buffer.get() + off);
    if (progress_ && whole > 0) progress_(whole);
    kept = available - whole;
    if (kept > 0) std::memmove(buffer.get(), buffer.get() + whole, kept);
    if (loop_err) break;
  }

  const bool eof = loop_err->Is(util::ErrEOF);
  if (collection_) {
    clean_ = !collection_->readErr && eof && kept == 0 && source_length >= 0 &&
             total_read == static_cast<uint64_t>(source_length);
    if (!clean_ && !collection_->readErr) collection_->readErr = eof ? util::ErrUnexpectedEOF : *loop_err;
  }
  // A failing read is not the end of the file: what was read is finalised, and the error is
  // the scan's.
  if (!eof) return *loop_err;
  return Ok();
}

Result<void> fileScan::run() {
  file_.PacketSize = 0;
  if (!file_.FileInfo) return Ok();
  file_.Length = 0;
  fillStreamsFromClipInfo();
  if (!playlists_.empty() && playlists_.front() != nullptr) settings_ = playlists_.front()->Settings;
  const bool use_ssif = settings_.EnableSSIF && file_.InterleavedFile && file_.InterleavedFile->FileInfo;
  source_ = use_ssif ? file_.InterleavedFile->FileInfo.get() : file_.FileInfo.get();

  if (file_.VideoConsumer) {
    collection_ = newVideoCollection(file_, ctx_, playlists_, streamSource(file_, settings_.EnableSSIF));
  }
  Result<void> outcome = [&]() -> Result<void> {
    std::optional<ssifMVCProbe> probe;
    if (use_ssif) probe.emplace(ctx_);
    std::optional<std::vector<uint16_t>> pmt_order = detectPMTStreamOrder(ctx_, *source_, probe ? &*probe : nullptr);
    if (probe && !ctx_.Done()) {
      for (const uint16_t pid : probe->streams()) {
        if (file_.Streams.contains(pid)) continue;
        auto mvc = std::make_shared<stream::VideoStream>();
        mvc->PID = pid;
        mvc->StreamType = stream::kMVCVideo;
        file_.Streams[pid] = mvc;
      }
    }
    auto reader = TRY(source_->OpenRead());
    struct Closer {
      util::ReadCloser& r;
      ~Closer() { (void)r.Close(); }
    } closer{*reader};
    file_.Size = source_->Length();
    makeStates();
    makeTargets();
    Result<void> read = readLoop(*reader);
    if (!read && (read.error().Is(ErrCanceled) || read.error().Is(ErrDeadlineExceeded) || packetSize_ == 0)) {
      return read;
    }
    finalizeWindows();
    probeCodecs();
    finalizePlaylistVBR();
    if (!pmt_order) pmt_order = detectPMTStreamOrder(ctx_, *source_, nullptr);
    rebuildStreamOrder(pmt_order ? *pmt_order : std::vector<uint16_t>{});
    return read;
  }();

  if (collection_) {
    util::MaybeError scan_err = outcome ? util::MaybeError{} : util::MaybeError{outcome.error()};
    util::MaybeError read_err = collection_->readErr;
    if (read_err && scan_err && read_err->SameAs(*scan_err)) scan_err.reset();
    file_.Collection = collection_->finish(util::JoinErrors({read_err, scan_err}), clean_);
  }
  return outcome;
}

}  // namespace

Result<void> StreamFile::ScanWithProgress(const Context& ctx, std::span<PlaylistFile* const> playlists, bool probe_all,
                                          const std::function<void(uint64_t)>& progress, std::mutex* shared_updates) {
  fileScan scan(*this, ctx, playlists, probe_all, progress, shared_updates);
  return scan.run();
}

}  // namespace strev::discscanner::bdrom
