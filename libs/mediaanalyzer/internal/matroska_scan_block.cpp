// One block of the cluster scan: header, lacing, and the capped frames handed to the probes.
#include <algorithm>

#include "mediaanalyzer/internal/matroska_scan.h"

namespace strev::mediaanalyzer {

namespace {

constexpr int64_t kVideoFrameCap = 8 * 1024 * 1024;
constexpr int64_t kAudioFrameCap = 32768;
constexpr int64_t kSmallAudioFrameCap = 256;

bool BlockIsAC3Family(const std::string& format) { return format == "AC-3" || format == "E-AC-3"; }

bool BlockHasObjectAudio(const AC3Info& info) {
  return info.hasJOC || info.jocObjects > 0 || info.hasJOCDyn || info.hasJOCBed;
}

// The rest of the block after a malformed part is skipped before failing, so the reader's
// position stays on element boundaries for whoever reads on.
Error BlockSkipAndFail(EbmlReader& r, int64_t n) {
  if (auto skipped = r.Skip(n); !skipped) return skipped.error();
  return ErrMatroskaUnexpectedEnd;
}

}  // namespace

Result<MatroskaBlockHeader> ReadMatroskaBlockHeader(EbmlReader& r, int64_t blockSize, MatroskaAudioProbes& audio,
                                                    MatroskaVideoProbes& video, int64_t allowance) {
  if (blockSize < 4) return BlockSkipAndFail(r, blockSize);
  const auto head = r.ReadVintHeader();
  if (!head) return head.error();
  const int64_t L = head->length;
  if (blockSize < L + 3) return BlockSkipAndFail(r, blockSize - 1);
  const uint64_t marker = 0x80u >> (L - 1);
  const auto trackValue = r.ReadVintTail(head->value & ~marker & 0xFF, static_cast<int>(L));
  if (!trackValue) return trackValue.error();
  const auto tc = r.ReadN(3);
  if (!tc) return tc.error();
  MatroskaBlockHeader out;
  out.track = *trackValue;
  out.timecode = static_cast<int16_t>((uint16_t((*tc)[0]) << 8) | (*tc)[1]);
  const int lacing = ((*tc)[2] >> 1) & 3;
  int64_t consumed = L + 3;

  MatroskaAudioProbe* ap = nullptr;
  if (auto it = audio.find(out.track); it != audio.end()) ap = &it->second;
  MatroskaVideoProbe* vp = nullptr;
  if (auto it = video.find(out.track); it != video.end()) vp = &it->second;
  const bool audioWants = ap != nullptr && !ap->exhausted && (!ap->ok || ap->collect);
  const bool videoWants = VideoProbeNeedsSample(vp);
  const bool wanted = audioWants || videoWants;

  int64_t frames = 1;
  std::vector<int64_t> sizes;  // explicit sizes of Xiph and EBML lacing
  if (lacing != 0) {
    if (blockSize <= consumed) return ErrMatroskaUnexpectedEnd;
    const auto count = r.ReadByte();
    if (!count) return count.error();
    ++consumed;
    if (*count == 0) return BlockSkipAndFail(r, blockSize - consumed);
    frames = int64_t{*count} + 1;
    if (lacing == 1) {
      for (int64_t i = 0; i + 1 < frames; ++i) {
        int64_t size = 0;
        for (;;) {
          if (consumed >= blockSize) return ErrMatroskaUnexpectedEnd;
          const auto b = r.ReadByte();
          if (!b) return b.error();
          ++consumed;
          size += *b;
          if (*b != 255) break;
        }
        sizes.push_back(size);
      }
    } else if (lacing == 3) {
      int64_t previous = 0;
      for (int64_t i = 0; i + 1 < frames; ++i) {
        if (consumed >= blockSize) return ErrMatroskaUnexpectedEnd;
        const auto vh = r.ReadVintHeader();
        if (!vh) return vh.error();
        if (consumed + vh->length > blockSize) return ErrMatroskaUnexpectedEnd;
        const uint64_t m = 0x80u >> (vh->length - 1);
        const auto raw = r.ReadVintTail(vh->value & ~m & 0xFF, vh->length);
        if (!raw) return raw.error();
        consumed += vh->length;
        int64_t size = 0;
        if (i == 0) {
          if (*raw > static_cast<uint64_t>(blockSize)) return ErrMatroskaUnexpectedEnd;
          size = static_cast<int64_t>(*raw);
        } else {
          const int64_t bias = (int64_t{1} << (7 * vh->length - 1)) - 1;
          const int64_t diff = static_cast<int64_t>(*raw) - bias;
          if (__builtin_add_overflow(previous, diff, &size) || size < 0 || size > blockSize) {
            return ErrMatroskaUnexpectedEnd;
          }
        }
        sizes.push_back(size);
        previous = size;
      }
    }
  }
  const int64_t payload = blockSize - consumed;
  if (payload < 0) return ErrMatroskaUnexpectedEnd;
  out.payloadBytes = payload;
  out.frames = frames;

  // Frame sizes: explicit ones, the last gets the rest; fixed lacing splits evenly.
  std::vector<int64_t> frameSizes(static_cast<size_t>(frames), payload);
  if (lacing == 2) {
    const int64_t each = payload / frames;
    std::fill(frameSizes.begin(), frameSizes.end(), each);
    frameSizes.back() = payload - each * (frames - 1);
  } else if (lacing == 1 || lacing == 3) {
    int64_t sum = 0;
    for (size_t i = 0; i < sizes.size(); ++i) {
      frameSizes[i] = sizes[i];
      sum = SaturatingAdd(sum, sizes[i]);
      if (wanted && frames > 1 && (sizes[i] < 0 || sizes[i] > payload)) return ErrMatroskaUnexpectedEnd;
    }
    if (wanted && frames > 1 && (sum < 0 || sum > payload)) return ErrMatroskaUnexpectedEnd;
    frameSizes.back() = std::max<int64_t>(payload - sum, 0);
  }

  if (!wanted) {
    if (auto skipped = r.Skip(payload); !skipped) return skipped.error();
    return out;
  }
  const std::vector<uint8_t>& strip = audioWants ? ap->headerStrip : vp->headerStrip;
  if (payload == 0) {
    if (!strip.empty()) {
      if (audioWants) ProbeMatroskaAudio(audio, out.track, strip, static_cast<int64_t>(strip.size()), frames > 1);
      if (videoWants && vp->budget) vp->budget->remaining -= static_cast<int64_t>(vp->headerStrip.size());
      if (videoWants) ProbeMatroskaVideo(video, out.track, vp->headerStrip);
    }
    return out;
  }

  const int64_t feedable = allowance < 0 ? 0 : allowance > 0 ? std::min(allowance, frames) : frames;
  bool limited = false;
  int64_t limitFrames = frames;
  if (audioWants && BlockIsAC3Family(ap->format) && ap->targetPackets >= 1) {
    const int64_t packetNo = int64_t{ap->packetCount} + 1;
    const bool jocReady = ap->parseJOC && ap->jocStopPackets > 0 && packetNo >= ap->jocStopPackets &&
                          BlockHasObjectAudio(ap->info);
    if (packetNo >= ap->targetPackets || jocReady) {
      limited = true;
      limitFrames = (jocReady && packetNo < ap->targetPackets) ? 2 : 1;
    }
  }

  std::vector<uint8_t> fed;
  for (int64_t i = 0; i < frames; ++i) {
    const int64_t frameSize = frameSizes[static_cast<size_t>(i)];
    int64_t want = 0;
    bool videoFeed = videoWants;
    if (i < feedable) {
      if (videoWants) {
        const int64_t stripLen = static_cast<int64_t>(vp->headerStrip.size());
        if (vp->budget) {
          const int64_t remaining = std::max<int64_t>(vp->budget->remaining, 0);
          if (remaining < stripLen) {
            videoFeed = false;
          } else {
            want = std::min(remaining - stripLen, kVideoFrameCap);
          }
        } else {
          want = kVideoFrameCap;
        }
      } else if (ap->format == "AAC" || ap->format == "DTS") {
        want = kAudioFrameCap;
      } else if (BlockIsAC3Family(ap->format)) {
        want = (limited && i >= limitFrames) ? 0 : kAudioFrameCap;
      } else {
        want = kSmallAudioFrameCap;
      }
    }
    want = std::min(want, frameSize);
    std::span<const uint8_t> bytes;
    if (want > 0) {
      const auto read = r.ReadN(want);
      if (!read) return read.error();
      bytes = *read;
    }
    const bool skippedFrame = i >= feedable;
    if (audioWants && !skippedFrame && !(limited && i >= limitFrames) &&
        !(ap->targetFrames > 0 && ap->info.framesMerged >= ap->targetFrames)) {
      fed.assign(ap->headerStrip.begin(), ap->headerStrip.end());
      fed.insert(fed.end(), bytes.begin(), bytes.end());
      ProbeMatroskaAudio(audio, out.track, fed, frameSize + static_cast<int64_t>(ap->headerStrip.size()), frames > 1);
    }
    if (videoWants && videoFeed && !skippedFrame) {
      fed.assign(vp->headerStrip.begin(), vp->headerStrip.end());
      fed.insert(fed.end(), bytes.begin(), bytes.end());
      if (!fed.empty()) {
        if (vp->budget) vp->budget->remaining -= static_cast<int64_t>(fed.size());
        ProbeMatroskaVideo(video, out.track, fed);
        if (vp->targetPackets > 0) {
          ++vp->packetCount;
          if (vp->packetCount >= vp->targetPackets) vp->exhausted = true;
        }
      }
    }
    if (auto skipped = r.Skip(frameSize - want); !skipped) return skipped.error();
  }

  if (audioWants && BlockIsAC3Family(ap->format) && ap->targetPackets >= 1) {
    if (ap->targetFrames > 0 && ap->info.framesMerged >= ap->targetFrames) ap->collect = false;
    ++ap->packetCount;
    if (ap->jocStopPackets > 0 && ap->packetCount >= ap->jocStopPackets) ap->parseJOC = false;
    if (ap->packetCount >= ap->targetPackets) ap->collect = false;
  }
  out.frames = feedable;
  return out;
}

}  // namespace strev::mediaanalyzer
