#include "mediaanalyzer/internal/mpeg_ts_pes.h"

#include <algorithm>

#include "mediaanalyzer/internal/h264_annexb.h"
#include "mediaanalyzer/internal/mpeg_ts_audio.h"
#include "mediaanalyzer/internal/mpeg_ts_video.h"

namespace strev::mediaanalyzer {
namespace mpeg_ts_pes_detail {

bool ForwardJump(const PTSTracker& t, uint64_t pts) {
  return t.ok && pts > t.last && pts - t.last > kPTSForwardJump;
}

bool ContainsSequenceHeader(std::span<const uint8_t> data) {
  static constexpr uint8_t kHeader[] = {0x00, 0x00, 0x01, 0xB3};
  return std::search(data.begin(), data.end(), std::begin(kHeader), std::end(kHeader)) != data.end();
}

void CountPayload(TSScanState& s, uint16_t pid, TSStream& stream, uint64_t n) {
  stream.bytes += n;
  s.pidPayloadBytes[pid] += static_cast<int64_t>(n);
}

}  // namespace mpeg_ts_pes_detail

void AddPTS(PTSTracker& tracker, uint64_t pts) {
  if (mpeg_ts_pes_detail::ForwardJump(tracker, pts)) {
    tracker.BreakSegment(pts);
  } else {
    tracker.Add(pts);
  }
}

void AddPTSMode(PTSTracker& tracker, uint64_t pts, bool jumpAware) {
  if (jumpAware) {
    AddPTS(tracker, pts);
  } else {
    tracker.Add(pts);
  }
}

void AddPTSTextMode(PTSTracker& tracker, uint64_t pts, bool jumpAware) {
  if (jumpAware && mpeg_ts_pes_detail::ForwardJump(tracker, pts)) {
    tracker.BreakSegment(pts);
  } else {
    tracker.AddTextPTS(pts);
  }
}

double PTSDuration(const PTSTracker& t) {
  if (!t.ok) return 0;
  uint64_t ticks = 0;
  if (t.resets == 0) {
    ticks = t.max >= t.min ? t.max - t.min : t.max + kPTSWrap - t.min;
  } else {
    ticks = t.last + t.segmentTotal - t.segmentStart;
    if (t.last < t.segmentStart) ticks += kPTSWrap;
  }
  return static_cast<double>(ticks) / 90000.0;
}

double NormalizeBDAVDTSDuration(bool isBDAV, std::string_view format, double duration, double videoDuration) {
  if (isBDAV && format == "DTS" && videoDuration > 1 && duration > 0 && duration < 1) return videoDuration;
  return duration;
}

bool DiscoverTSStreamAtPESStart(TSScanState& s, uint16_t pid, std::span<const uint8_t> pesPayload) {
  TSStream stream;
  stream.pid = pid;
  stream.programNumber = s.firstProgramNumber;
  if (s.isBDAV) {
    // Blu-ray files name their streams by PID convention and payload.
    BDAVStreamGuess guess = InferBDAVStream(pid, pesPayload);
    if (!guess.ok) return false;
    stream.kind = std::move(guess.kind);
    stream.format = std::move(guess.format);
    stream.streamType = guess.streamType;
  } else {
    if (!mpeg_ts_pes_detail::ContainsSequenceHeader(pesPayload)) return false;
    stream.provisional = true;
    stream.kind = "Video";
    stream.format = "MPEG Video";
    s.hasMPEG2Video = true;
  }
  const bool video = stream.kind == "Video";
  if (auto orphan = s.orphanPTS.find(pid); orphan != s.orphanPTS.end()) {
    stream.pts = orphan->second;
    if (video) {
      s.videoPTS.Add(orphan->second.min);
      s.videoPTS.Add(orphan->second.max);
    }
    s.orphanPTS.erase(orphan);
  }
  s.streams.emplace(pid, std::move(stream));
  s.streamOrder.push_back(pid);
  if (video) s.videoPIDs.insert(pid);
  return true;
}

void HandleTSPESPacket(TSScanState& s, uint16_t pid, bool unitStart, std::span<const uint8_t> payload,
                       int headerLength, int64_t offset, bool headPass, bool laterPass) {
  const bool jumpAware = !s.windowed;
  const bool pesStart = unitStart && payload.size() >= 9 && payload[0] == 0x00 && payload[1] == 0x00 &&
                        payload[2] == 0x01;
  if (pesStart) {
    const size_t headerDataLength = payload[8];
    if (payload.size() < headerDataLength + 9) return;
    auto record = s.streams.find(pid);
    const PTSParse pts = (payload[7] & 0x80) ? ParsePTS(payload.subspan(9)) : PTSParse{};
    if (pts.ok) {
      AddPTSMode(s.anyPTS, pts.value, jumpAware);
      if (record != s.streams.end()) {
        TSStream& st = record->second;
        if (st.kind == "Text") {
          AddPTSTextMode(st.pts, pts.value, jumpAware);
        } else {
          AddPTSMode(st.pts, pts.value, jumpAware);
        }
        st.lastPTS = pts.value;
        st.hasLastPTS = true;
        st.seenPTS = true;
        if (st.kind == "Audio") {
          st.audioFramesAtLastPTS = st.audioFrames;
          st.hasAudioFramesAtLastPTS = true;
        }
        if (s.videoPIDs.contains(pid)) AddPTSMode(s.videoPTS, pts.value, jumpAware);
      } else {
        AddPTSMode(s.orphanPTS[pid], pts.value, jumpAware);
      }
    } else if (record != s.streams.end()) {
      record->second.hasLastPTS = false;
    }

    const size_t h = std::min(payload.size(), headerDataLength + 9);
    std::span<const uint8_t> pesPayload = payload.subspan(h);
    if (record == s.streams.end()) {
      if (!DiscoverTSStreamAtPESStart(s, pid, pesPayload)) return;
      record = s.streams.find(pid);
    }
    TSStream& st = record->second;
    if (st.kind == "Video") st.videoStarted = true;
    if (!st.pesData.empty()) ProcessPES(st);
    st.pesPayloadKnown = false;
    st.pesPayloadRemaining = 0;
    uint64_t n = pesPayload.size();
    const int declared = (payload[4] << 8) | payload[5];
    if ((st.kind == "Audio" || (st.kind == "Video" && !s.isBDAV)) && declared != 0) {
      const int t = std::max(declared - static_cast<int>(headerDataLength) - 3, 0);
      n = std::min<uint64_t>(n, static_cast<uint64_t>(t));
      st.pesPayloadRemaining = t - static_cast<int>(n);
      st.pesPayloadKnown = true;
    }
    const std::span<const uint8_t> data = pesPayload.first(n);
    st.bytes += n;
    s.pidPayloadBytes[pid] +=
        st.kind == "Video" && s.isBDAV ? 188 - headerLength : static_cast<int64_t>(n);
    if (const size_t cap = TSPESBufferCap(st); cap > 0 && n > 0) {
      st.pesData.assign(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(n, cap)));
    }
    if (st.format == "MPEG Video" && n > 0) {
      ConsumeMPEG2TSVideo(st, data, st.lastPTS, st.hasLastPTS);
    }
    if (st.format == "AVC" && !st.hasVideoFields && n > 0) {
      H264PESMeta meta = ParseH264FromPES(data);
      if (meta.ok && !meta.fields.empty()) {
        st.videoFields = std::move(meta.fields);
        st.hasVideoFields = true;
        st.width = meta.sps.Width;
        st.height = meta.sps.Height;
        if (meta.sps.CodedHeight != 0) st.storedHeight = meta.sps.CodedHeight;
        if (meta.sps.FrameRate > 0) st.videoFrameRate = meta.sps.FrameRate;
      }
    }
    if (st.kind == "Audio" && n > 0) {
      st.audioStarted = true;
      ConsumeAudio(st, data);
    }
    if (s.videoPIDs.contains(pid)) ++st.frames;
    return;
  }

  auto record = s.streams.find(pid);
  if (record == s.streams.end()) return;
  TSStream& st = record->second;
  const bool mpeg2 = st.kind == "Video" && st.format == "MPEG Video";
  if (st.kind == "Video" && !st.videoStarted) {
    if (!s.isBDAV) {
      if (mpeg2) ConsumeMPEG2TSVideo(st, payload, st.lastPTS, st.hasLastPTS);
      return;
    }
    st.videoStarted = true;
  }
  if (const size_t cap = TSPESBufferCap(st); cap > 0 && !st.pesData.empty() && st.pesData.size() < cap) {
    const size_t take = std::min(cap - st.pesData.size(), payload.size());
    st.pesData.insert(st.pesData.end(), payload.begin(), payload.begin() + static_cast<std::ptrdiff_t>(take));
  }
  uint64_t z = payload.size();
  if (st.pesPayloadKnown) {
    if (st.pesPayloadRemaining < 1) return;
    z = std::min<uint64_t>(z, static_cast<uint64_t>(st.pesPayloadRemaining));
    st.pesPayloadRemaining -= static_cast<int>(z);
  }
  if (z == 0) return;
  const std::span<const uint8_t> data = payload.first(z);
  if (mpeg2) ConsumeMPEG2TSVideo(st, data, st.lastPTS, st.hasLastPTS);
  if (st.kind == "Audio") {
    const bool inHead = !s.windowed || headPass || offset < s.syncOffset + s.headLength;
    if (!st.audioStarted) {
      if (!(s.windowed && laterPass && !inHead)) return;
      st.audioStarted = true;
    }
    mpeg_ts_pes_detail::CountPayload(s, pid, st, z);
    ConsumeAudio(st, data);
    return;
  }
  mpeg_ts_pes_detail::CountPayload(s, pid, st, z);
}

void RecordH264SliceCount(TSStream& stream, std::span<const uint8_t> data) {
  const int k = static_cast<int>(H264SliceCountAnnexB(data));
  if (k < 1) return;
  const int seen = ++stream.h264SliceCounts[k];
  const int c = stream.h264SliceCount;
  const auto current = stream.h264SliceCounts.find(c);
  const int currentSeen = current == stream.h264SliceCounts.end() ? 0 : current->second;
  if (currentSeen < seen || (currentSeen == seen && c < k)) stream.h264SliceCount = k;
}

int BDAVH264SliceCount(const TSStream& stream, bool isBDAV) {
  return isBDAV && stream.format == "AVC" && stream.h264SliceCount > 1 ? stream.h264SliceCount : 0;
}

}  // namespace strev::mediaanalyzer
