#include "mediaanalyzer/internal/mpeg2_cc.h"

#include <algorithm>
#include <cstring>

namespace strev::mediaanalyzer {

namespace {

// One caption byte pair, parity included; filler pairs leave the flags alone.
void AddPair(CCFieldFlags& field, uint8_t first, uint8_t second) {
  const uint8_t a = first & 0x7F;
  const uint8_t b = second & 0x7F;
  if (a == 0 && b == 0) return;
  field.present = true;
  const uint8_t control = a | 0x08;
  if ((control == 0x1C || control == 0x1D) && b >= 0x20 && b <= 0x2F) {
    field.command = true;
    if (b == 0x2F) field.display = true;
  }
}

bool Matches(std::span<const uint8_t> bytes, size_t at, const char* text, size_t length) {
  return at + length <= bytes.size() && std::memcmp(bytes.data() + at, text, length) == 0;
}

void UpdateTrack(PSStream& s, CCTrack& track, const CCFieldFlags& flags, uint64_t pts, bool hasPTS) {
  const int64_t frame = s.videoFrameCount;
  s.ccFound = true;
  if (!track.found) {
    track.found = true;
    if (hasPTS) track.firstPTS = pts;
  }
  if (track.firstFrame < 0) track.firstFrame = frame;
  track.lastFrame = frame;
  if (hasPTS) track.lastPTS = pts;
  if (hasPTS && flags.command && track.firstCommandPTS == 0) track.firstCommandPTS = pts;
  if (flags.display && track.firstType.empty()) {
    if (hasPTS) track.firstDisplayPTS = pts;
    track.firstFrame = frame;
    track.firstType = "PopOn";
  }
}

}  // namespace

bool HasMPEG2CaptionHeader(std::span<const uint8_t> bytes) {
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (Matches(bytes, i, "CC\x01", 3) || Matches(bytes, i, "GA94\x03", 5)) return true;
  }
  return false;
}

CCFields ParseGA94UserDataFields(std::span<const uint8_t> bytes) {
  CCFields fields;
  if (bytes.size() < 6) return fields;
  for (size_t i = 0; i + 5 < bytes.size(); ++i) {
    if (!Matches(bytes, i, "GA94\x03", 5) || i + 6 >= bytes.size()) continue;
    const int count = bytes[i + 5] & 0x1F;
    size_t at = i + 7;
    for (int n = 0; n < count && at + 3 <= bytes.size(); ++n, at += 3) {
      const uint8_t flags = bytes[at];
      const int type = flags & 3;
      if ((flags & 0x04) == 0 || type > 1) continue;
      AddPair(fields[static_cast<size_t>(type)], bytes[at + 1], bytes[at + 2]);
    }
  }
  return fields;
}

CCFields ParseDVDUserDataFields(std::span<const uint8_t> bytes) {
  CCFields fields;
  if (bytes.size() <= 5 || bytes[0] != 0x43 || bytes[1] != 0x43 || bytes[2] != 0x01 || bytes[3] != 0xF8) return fields;
  const int count = bytes[4] & 0x3F;
  size_t at = 5;
  for (int n = 0; n < count && at + 3 <= bytes.size(); ++n, at += 3) {
    if (bytes[at] != 0xFF && bytes[at] != 0xFE) continue;
    if (bytes[at + 1] == 0x80 && bytes[at + 2] == 0x80) continue;
    AddPair(fields[bytes[at] == 0xFF ? 0 : 1], bytes[at + 1], bytes[at + 2]);
  }
  return fields;
}

CCFields ParseMPEG2UserDataFields(std::span<const uint8_t> bytes) {
  const CCFields ga94 = ParseGA94UserDataFields(bytes);
  if (ga94[0].present || ga94[1].present) return ga94;
  return ParseDVDUserDataFields(bytes);
}

DVDUserData ParseDVDUserData(std::span<const uint8_t> bytes) {
  const CCFields fields = ParseDVDUserDataFields(bytes);
  for (const int field : {1, 0}) {
    const CCFieldFlags& f = fields[static_cast<size_t>(field)];
    if (f.present) return {true, field, f.command, f.display};
  }
  return {};
}

void ConsumeMPEG2Captions(PSStream* stream, std::span<const uint8_t> bytes, uint64_t pts, bool hasPTS) {
  if (stream == nullptr || bytes.empty()) return;
  PSStream& s = *stream;
  std::vector<uint8_t> buffer = s.videoCCCarry;
  buffer.insert(buffer.end(), bytes.begin(), bytes.end());
  const std::span<const uint8_t> data(buffer);
  for (size_t p = 0; p + 4 <= data.size(); ++p) {
    if (data[p] != 0 || data[p + 1] != 0 || data[p + 2] != 1) continue;
    const uint8_t c = data[p + 3];
    if (c == 0x00) {
      ++s.videoFrameCount;
    } else if (c == 0xB2) {
      size_t end = p + 4;
      while (end + 3 < data.size() && !(data[end] == 0 && data[end + 1] == 0 && data[end + 2] == 1)) ++end;
      if (end + 3 >= data.size()) end = data.size();
      const auto unit = data.subspan(p + 4, end - p - 4);
      if (HasMPEG2CaptionHeader(unit)) s.ccHeaderFound = true;
      const CCFields fields = ParseMPEG2UserDataFields(unit);
      if (fields[0].present) UpdateTrack(s, s.ccOdd, fields[0], pts, hasPTS);
      if (fields[1].present) UpdateTrack(s, s.ccEven, fields[1], pts, hasPTS);
    }
  }
  const size_t keep = std::min<size_t>(3, buffer.size());
  s.videoCCCarry.assign(buffer.end() - static_cast<std::ptrdiff_t>(keep), buffer.end());
}

}  // namespace strev::mediaanalyzer
