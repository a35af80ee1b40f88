#include "discscanner/internal/bdrom/psi.h"

namespace strev::discscanner::bdrom {

namespace {

size_t SectionLength(std::span<const uint8_t> s) { return static_cast<size_t>((s[1] & 0x0F) << 8 | s[2]); }

}  // namespace

std::optional<std::vector<uint8_t>> psiAssembler::appendPayload(std::span<const uint8_t> payload, bool unit_start) {
  if (unit_start) {
    if (payload.empty()) return std::nullopt;
    const size_t pointer = payload[0];
    if (payload.size() < pointer + 1) return std::nullopt;
    data_.assign(payload.begin() + static_cast<std::ptrdiff_t>(pointer + 1), payload.end());
    needed_ = 0;
    collecting_ = true;
  } else {
    if (!collecting_ || payload.empty()) return std::nullopt;
    data_.insert(data_.end(), payload.begin(), payload.end());
  }
  if (data_.size() > 2 && needed_ == 0) needed_ = SectionLength(data_) + 3;
  if (needed_ != 0 && data_.size() >= needed_) {
    std::vector<uint8_t> section(data_.begin(), data_.begin() + static_cast<std::ptrdiff_t>(needed_));
    collecting_ = false;
    needed_ = 0;
    data_.clear();
    return section;
  }
  return std::nullopt;
}

std::optional<uint16_t> parsePATPMTPIDSection(std::span<const uint8_t> s) {
  if (s.size() < 12 || s[0] != 0) return std::nullopt;
  const size_t length = SectionLength(s);
  if (length < 9 || s.size() < length + 3) return std::nullopt;
  std::optional<uint16_t> first;
  for (size_t off = 8; off + 4 <= length - 1; off += 4) {
    const uint16_t program = static_cast<uint16_t>(s[off] << 8 | s[off + 1]);
    const uint16_t pid = static_cast<uint16_t>((s[off + 2] & 0x1F) << 8 | s[off + 3]);
    if (program == 1) return pid;
    if (program != 0 && !first) first = pid;
  }
  return first;
}

std::optional<pmtSection> parsePMTSection(std::span<const uint8_t> s) {
  if (s.size() < 16 || s[0] != 2) return std::nullopt;
  const size_t length = SectionLength(s);
  if (length < 13 || s.size() < length + 3) return std::nullopt;
  pmtSection out;
  out.sectionNumber = s[6];
  out.lastSectionNumber = s[7];
  const size_t program_info = static_cast<size_t>((s[10] & 0x0F) << 8 | s[11]);
  size_t off = 12 + program_info;
  if (off > length - 1) return std::nullopt;
  while (off + 5 <= length - 1) {
    pmtStreamEntry e;
    e.StreamType = s[off];
    e.PID = static_cast<uint16_t>((s[off + 1] & 0x1F) << 8 | s[off + 2]);
    out.entries.push_back(e);
    off += 5 + static_cast<size_t>((s[off + 3] & 0x0F) << 8 | s[off + 4]);
  }
  if (out.entries.empty()) return std::nullopt;
  return out;
}

}  // namespace strev::discscanner::bdrom
