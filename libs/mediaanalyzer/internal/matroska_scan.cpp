// The cluster walk: clusters, block groups and blocks, the work limit and the early stop.
#include "mediaanalyzer/internal/matroska_scan.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "mediaanalyzer/internal/canonical_seed.h"

namespace strev::mediaanalyzer {

namespace {

constexpr uint64_t kClusterID = 0x1F43B675;
constexpr uint64_t kTimecodeID = 0xE7;
constexpr uint64_t kBlockGroupID = 0xA0;
constexpr uint64_t kSimpleBlockID = 0xA3;
constexpr uint64_t kBlockID = 0xA1;
constexpr uint64_t kBlockDurationID = 0x9B;

// A big-endian unsigned value of 1 to 8 bytes, as signed 64 bits (saturated).
std::optional<int64_t> ScanUnsigned(std::span<const uint8_t> data) {
  if (data.empty() || data.size() > 8) return std::nullopt;
  uint64_t v = 0;
  for (uint8_t b : data) v = (v << 8) | b;
  return v > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(v);
}

bool TimedTracksStamped(const MatroskaStatsMap& stats, const std::set<uint64_t>* timed) {
  if (timed == nullptr) return true;
  for (uint64_t track : *timed) {
    const auto it = stats.find(track);
    if (it == stats.end() || !it->second.hasTime) return false;
  }
  return true;
}

struct ScanState {
  MatroskaSource* source = nullptr;
  MatroskaAudioProbes* audio = nullptr;
  MatroskaVideoProbes* video = nullptr;
  const MatroskaScanInput* input = nullptr;
  MatroskaStatsMap stats;
  int64_t work = 0;
  int64_t limit = 0;
};

// Statistics and work units of one block; `duration` in ticks.
int64_t AccountBlock(ScanState& s, const MatroskaBlockHeader& block, int64_t clusterTimecode, int64_t duration,
                     int64_t allowance) {
  MatroskaTrackStats& st = s.stats[block.track];
  if (s.input->countBytes && block.payloadBytes > 0) st.dataBytes = SaturatingAdd(st.dataBytes, block.payloadBytes);
  st.blockCount += block.frames > 0 ? block.frames : 1;
  const int64_t scale = s.input->timecodeScale;
  const int64_t ticks = SaturatingAdd(clusterTimecode, block.timecode);
  const int64_t t = SaturatingMul(scale, ticks);
  if (!st.hasTime) {
    st.minTimeNs = st.maxTimeNs = t;
    st.hasTime = true;
  } else {
    st.minTimeNs = std::min(st.minTimeNs, t);
    st.maxTimeNs = std::max(st.maxTimeNs, t);
  }
  if (SaturatingMul(scale, duration) > 0) {
    const int64_t end = SaturatingMul(scale, SaturatingAdd(ticks, duration));
    st.maxEndNs = st.hasEnd ? std::max(st.maxEndNs, end) : end;
    st.hasEnd = true;
  }
  if (block.frames <= 0) return 0;
  if (s.input->payloadStates == nullptr) return block.frames;
  const auto it = s.input->payloadStates->find(block.track);
  if (it == s.input->payloadStates->end() || !it->second.searching) return 1;
  MatroskaPayloadState& ps = it->second;
  const int64_t counted = allowance > 0 ? std::min(block.frames, allowance) : block.frames;
  ps.frames += counted;
  ps.packets += 1;
  if (ps.finishAfterFrames > 0 && ps.frames >= ps.finishAfterFrames) {
    ps.searching = false;
  } else if (ps.finishAfterPacket > 0 && ps.packets >= ps.finishAfterPacket) {
    ps.searching = false;
  }
  return counted;
}

Result<int64_t> ScanBlockGroup(ScanState& s, EbmlReader& r, int64_t groupSize, int64_t clusterTimecode,
                               int64_t allowance) {
  const int64_t start = r.position();
  int64_t duration = 0;
  std::optional<MatroskaBlockHeader> block;
  while (r.position() - start < groupSize) {
    const auto head = ReadMatroskaElementHeader(r, groupSize, start);
    if (!head) return head.error();
    if (head->id == kBlockDurationID) {
      const auto data = r.ReadN(head->size);
      if (!data) return data.error();
      if (const auto v = ScanUnsigned(*data)) duration = *v;
    } else if (head->id == kBlockID) {
      auto read = ReadMatroskaBlockHeader(r, head->size, *s.audio, *s.video, allowance);
      if (!read) return read.error();
      block = *read;
    } else if (auto skipped = r.Skip(head->size); !skipped) {
      return skipped.error();
    }
  }
  if (!block) return int64_t{0};
  return AccountBlock(s, *block, clusterTimecode, duration, allowance);
}

// Every probe off: the rest of a full scan gathers statistics only.
void StopAllProbes(ScanState& s) {
  if (s.input->payloadStates != nullptr) {
    for (auto& [track, ps] : *s.input->payloadStates) ps.searching = false;
  }
  for (auto& [track, p] : *s.audio) {
    p.collect = false;
    p.exhausted = true;
  }
  for (auto& [track, p] : *s.video) p.exhausted = true;
}

bool EarlyStop(const ScanState& s) {
  return !s.input->fullScan && MatroskaProbesComplete(*s.audio, *s.video) &&
         TimedTracksStamped(s.stats, s.input->timedTracks);
}

Result<void> ScanCluster(ScanState& s, EbmlReader& r, int64_t clusterSize) {
  const int64_t start = r.position();
  int64_t clusterTimecode = 0;
  while (r.position() - start < clusterSize) {
    const auto head = ReadMatroskaElementHeader(r, clusterSize, start);
    if (!head) return head.error();
    if (head->id == kTimecodeID) {
      const auto data = r.ReadN(head->size);
      if (!data) return data.error();
      if (const auto v = ScanUnsigned(*data)) clusterTimecode = *v;
      continue;
    }
    if (head->id != kBlockGroupID && head->id != kSimpleBlockID) {
      if (auto skipped = r.Skip(head->size); !skipped) return skipped.error();
      continue;
    }
    int64_t allowance = 0;
    if (s.limit > 0) allowance = s.work > s.limit ? -1 : s.limit - s.work + 1;
    Result<int64_t> units = int64_t{0};
    if (head->id == kBlockGroupID) {
      units = ScanBlockGroup(s, r, head->size, clusterTimecode, allowance);
    } else {
      const auto block = ReadMatroskaBlockHeader(r, head->size, *s.audio, *s.video, allowance);
      if (!block) return block.error();
      units = AccountBlock(s, *block, clusterTimecode, 0, allowance);
    }
    if (!units) return units.error();
    if (*units > 0) s.work = SaturatingAdd(s.work, *units);
    if (s.limit > 0 && s.work > s.limit) {
      if (!s.input->fullScan) return ErrMatroskaScanLimit;
      StopAllProbes(s);
    }
    if (EarlyStop(s)) return Ok();
  }
  return Ok();
}

}  // namespace

bool VideoProbeNeedsSample(const MatroskaVideoProbe* probe) {
  if (probe == nullptr || probe->exhausted) return false;
  if (probe->budget) {
    const int64_t remaining = probe->budget->remaining;
    if (remaining <= 0 || remaining < static_cast<int64_t>(probe->headerStrip.size())) return false;
  }
  const std::string& c = probe->codec;
  if (c == "AVC" || c == "MPEG Video" || c == "MPEG-4 Visual") return true;
  if (c == "VP9") return !probe->vp9Seen;
  if (c == "AV1") return !probe->av1Seen;
  if (c == "HEVC") {
    const HEVCHDRInfo& h = probe->hdrInfo;
    const bool all = h.hasMastering && h.maxCLL > 0 && h.maxFALL > 0 && h.hdr10Plus && h.x265Seen &&
                     probe->hevcSPS.Width != 0 && probe->hevcSPS.Height != 0;
    return !all;
  }
  return false;
}

bool MatroskaProbesComplete(const MatroskaAudioProbes& audio, const MatroskaVideoProbes& video) {
  for (const auto& [track, p] : audio) {
    if (!(p.exhausted || (p.ok && !p.collect))) return false;
  }
  for (const auto& [track, p] : video) {
    if (VideoProbeNeedsSample(&p)) return false;
  }
  return true;
}

uint64_t StreamTrackNumber(const Stream& stream) {
  std::optional<std::string> id = CanonicalSeedValue("ID", &stream);
  if (!id) {
    for (const Field& f : stream.Fields) {
      if (f.Name == "ID") {
        id = f.Value;
        break;
      }
    }
  }
  if (!id || id->empty()) return 0;
  return ParseMatroskaTrackID(*id);
}

uint64_t ParseMatroskaTrackID(std::string_view text) {
  uint64_t v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (text.empty() || end != text.data() + text.size()) return 0;
  if (ec == std::errc::result_out_of_range) return std::numeric_limits<uint64_t>::max();
  return ec == std::errc() ? v : 0;
}

MatroskaPayloadStates NewMatroskaPayloadStates(const std::vector<Stream>& streams, const MatroskaAudioProbes& audio,
                                               const MatroskaVideoProbes& video) {
  MatroskaPayloadStates states;
  for (const Stream& stream : streams) {
    const uint64_t track = StreamTrackNumber(stream);
    if (track == 0) continue;
    MatroskaPayloadState st;
    if (audio.contains(track) || video.contains(track)) {
      st.searching = true;
      st.finishAfterPacket = 300;
    }
    if (stream.Kind == "Audio") {
      const std::string format = CanonicalSeedValue("Format", &stream).value_or("");
      if (format == "AAC" || format == "PCM" || format == "FLAC") {
        st.searching = true;
        st.finishAfterPacket = 300;
        if (format == "AAC") st.finishAfterFrames = 128;
        if (format == "FLAC") st.finishAfterFrames = 1;
      } else if (format == "Vorbis") {
        st.searching = true;
        st.finishAfterPacket = 1;
      }
    }
    states.emplace(track, st);
  }
  return states;
}

MatroskaVideoProbe NewMatroskaMPEG2VideoProbe(std::span<const uint8_t> codecPrivate) {
  MatroskaVideoProbe probe;
  probe.codec = "MPEG Video";
  probe.targetPackets = 64;
  if (!codecPrivate.empty()) {
    std::vector<uint8_t> primed(codecPrivate.begin(), codecPrivate.end());
    primed.insert(primed.end(), {0x00, 0x00, 0x01, 0xB7});
    Consume(probe.mpeg2, primed);
    if (probe.mpeg2.info.Width != 0 && probe.mpeg2.info.Height != 0) probe.mpeg2.sequenceFactsFrozen = true;
  }
  StartSegment(probe.mpeg2);
  return probe;
}

MatroskaScanResult ScanMatroskaClusters(MatroskaSource& source, int64_t start, int64_t size,
                                        MatroskaAudioProbes& audio, MatroskaVideoProbes& video,
                                        const MatroskaScanInput& input) {
  MatroskaScanResult result;
  if (size <= 0) return result;
  std::shared_ptr<MatroskaVideoProbeBudget> budget;
  for (auto& [track, p] : video) {
    if (p.budget) {
      budget = p.budget;
      break;
    }
  }
  if (!budget && !video.empty()) budget = std::make_shared<MatroskaVideoProbeBudget>();
  for (auto& [track, p] : video) p.budget = budget;
  if (!input.fullScan && MatroskaProbesComplete(audio, video)) return result;

  ScanState s;
  s.source = &source;
  s.audio = &audio;
  s.video = &video;
  s.input = &input;
  if (input.parseSpeed < 1) {
    s.limit = std::max<int64_t>(1, input.trackCount) * (input.parseSpeed == 0 ? 3 : 512);
  }
  EbmlReader r(source, start, size);
  while (r.position() < size) {
    const auto head = ReadMatroskaElementHeader(r, size, 0);
    if (!head) break;
    if (head->id != kClusterID) {
      if (!r.Skip(head->size)) break;
      continue;
    }
    if (!ScanCluster(s, r, head->size)) break;
    if (EarlyStop(s)) break;
  }
  result.stats = std::move(s.stats);
  result.ok = !result.stats.empty();
  return result;
}

}  // namespace strev::mediaanalyzer
