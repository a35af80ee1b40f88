// The strict checks of the video hook: continuity counters and repeated packets, adaptation
// fields, PES header fields and timestamps, and the assembly of PAT and PMT sections.
#include <algorithm>
#include <cstring>

#include "discscanner/internal/bdrom/streamfile_collection.h"

namespace strev::discscanner::bdrom {

namespace {

bool AllStuffing(std::span<const uint8_t> bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0xFF; });
}

// Reads front to back; asking for more than remains makes the whole field invalid.
class fieldReader {
 public:
  explicit fieldReader(std::span<const uint8_t> data) : data_(data) {}
  bool take(size_t n, std::span<const uint8_t>& out) {
    if (n > data_.size() - pos_) return false;
    out = data_.subspan(pos_, n);
    pos_ += n;
    return true;
  }
  std::span<const uint8_t> rest() const { return data_.subspan(pos_); }

 private:
  std::span<const uint8_t> data_;
  size_t pos_ = 0;
};

constexpr uint32_t MakeCRCEntry(uint32_t i) {
  uint32_t c = i << 24;
  for (int k = 0; k < 8; ++k) c = (c & 0x80000000u) != 0 ? (c << 1) ^ 0x04C11DB7u : c << 1;
  return c;
}

constexpr std::array<uint32_t, 256> MakeCRCTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) table[i] = MakeCRCEntry(i);
  return table;
}

constexpr std::array<uint32_t, 256> kCRCTable = MakeCRCTable();

}  // namespace

uint32_t crc32MPEG2(std::span<const uint8_t> data) {
  uint32_t crc = 0xFFFFFFFFu;
  for (const uint8_t b : data) crc = (crc << 8) ^ kCRCTable[((crc >> 24) ^ b) & 0xFF];
  return crc;
}

collectionContinuity::Verdict collectionContinuity::observe(std::span<const uint8_t> ts, bool indicator,
                                                            std::string_view& reason) {
  const uint8_t c = ts[3] & 0x0F;
  const bool payload = (ts[3] & 0x10) != 0;
  Verdict verdict = Verdict::kAccept;
  if (haveCC) {
    if (payload && c == cc && previousPayload) {
      bool exact = ts.size() == 188;
      if (exact) {
        const bool pcr = (previous[3] & 0x20) != 0 && previous[4] >= 7 && (previous[5] & 0x10) != 0;
        if (pcr) {
          exact = std::memcmp(ts.data(), previous.data(), 6) == 0 &&
                  std::memcmp(ts.data() + 12, previous.data() + 12, 188 - 12) == 0;
        } else {
          exact = std::memcmp(ts.data(), previous.data(), 188) == 0;
        }
      }
      if (exact && !duplicate) {
        duplicate = true;
        return Verdict::kDrop;
      }
      if (exact || !indicator) {
        reason = "ambiguous duplicate packet";
        verdict = Verdict::kReason;
      }
    } else {
      const uint8_t expected = payload ? static_cast<uint8_t>((cc + 1) & 0x0F) : cc;
      if (c != expected && !indicator) {
        reason = "continuity counter gap";
        verdict = Verdict::kReason;
      }
    }
  }
  cc = c;
  haveCC = true;
  previousPayload = payload;
  duplicate = false;
  if (payload) std::memcpy(previous.data(), ts.data(), std::min<size_t>(188, ts.size()));
  return verdict;
}

bool validCollectionAdaptation(std::span<const uint8_t> field) {
  if (field.empty()) return true;
  fieldReader r(field);
  std::span<const uint8_t> b;
  (void)r.take(1, b);
  const uint8_t flags = b[0];
  if ((flags & 0x08) != 0 && (flags & 0x10) == 0) return false;
  for (const uint8_t flag : {uint8_t{0x10}, uint8_t{0x08}}) {  // PCR, OPCR
    if ((flags & flag) == 0) continue;
    if (!r.take(6, b)) return false;
    if ((b[4] & 0x7E) != 0x7E) return false;
    if ((b[4] & 1) * 256 + b[5] > 299) return false;
  }
  if ((flags & 0x04) != 0 && !r.take(1, b)) return false;  // splice countdown
  if ((flags & 0x02) != 0) {                               // transport private data
    if (!r.take(1, b)) return false;
    if (!r.take(b[0], b)) return false;
  }
  if ((flags & 0x01) != 0) {  // extension
    if (!r.take(1, b)) return false;
    std::span<const uint8_t> ext;
    if (!r.take(b[0], ext)) return false;
    fieldReader e(ext);
    std::span<const uint8_t> x;
    if (!e.take(1, x)) return false;
    const uint8_t ext_flags = x[0];
    if ((ext_flags & 0x0F) != 0x0F) return false;
    bool ltw_valid = false;
    if ((ext_flags & 0x80) != 0) {
      if (!e.take(2, x)) return false;
      ltw_valid = (x[0] & 0x80) != 0;
    }
    if ((ext_flags & 0x40) != 0) {
      if (!e.take(3, x)) return false;
      if ((x[0] & 0xC0) != 0xC0) return false;
      const uint32_t rate = static_cast<uint32_t>(x[0] & 0x3F) << 16 | x[1] << 8 | x[2];
      if (ltw_valid && rate == 0) return false;
    }
    if ((ext_flags & 0x20) != 0) {
      if ((flags & 0x04) == 0) return false;
      if (!e.take(5, x)) return false;
      if ((x[0] & 1) == 0 || (x[2] & 1) == 0 || (x[4] & 1) == 0) return false;
    }
    if ((ext_flags & 0x10) != 0) {
      if (!AllStuffing(e.rest())) return false;
    } else {
      std::span<const uint8_t> d;
      while (!e.rest().empty()) {
        if (!e.take(2, d)) return false;
        if (!e.take(d[1], d)) return false;
      }
    }
  }
  return AllStuffing(r.rest());
}

std::optional<uint64_t> originalPESTimestamp(std::span<const uint8_t> b, uint8_t prefix) {
  if (b.size() != 5) return std::nullopt;
  if ((b[0] >> 4) != prefix) return std::nullopt;
  if ((b[0] & 1) == 0 || (b[2] & 1) == 0 || (b[4] & 1) == 0) return std::nullopt;
  return (static_cast<uint64_t>((b[0] >> 1) & 7) << 30) | (static_cast<uint64_t>(b[1]) << 22) |
         (static_cast<uint64_t>(b[2] >> 1) << 15) | (static_cast<uint64_t>(b[3]) << 7) | (b[4] >> 1);
}

bool validCollectionPESFields(std::span<const uint8_t> header) {
  if (header.size() < 9) return false;
  const uint8_t flags = header[7];
  const size_t timestamps = (flags >> 6) == 2 ? 5 : ((flags >> 6) == 3 ? 10 : 0);
  if ((flags & 0x3F) == 0 && header.size() == timestamps + 9) return true;
  fieldReader r(header.subspan(9));
  std::span<const uint8_t> b;
  if (!r.take(timestamps, b)) return false;
  if ((flags & 0x20) != 0) {  // ESCR
    if (!r.take(6, b)) return false;
    if ((b[0] & 0x04) == 0 || (b[2] & 0x04) == 0 || (b[4] & 0x04) == 0 || (b[5] & 0x01) == 0) return false;
    if ((b[4] & 3) * 128 + (b[5] >> 1) > 299) return false;
  }
  if ((flags & 0x10) != 0) {  // ES rate
    if (!r.take(3, b)) return false;
    if ((b[0] & 0x80) == 0 || (b[2] & 0x01) == 0) return false;
  }
  if ((flags & 0x08) != 0 && !r.take(1, b)) return false;  // DSM trick mode
  if ((flags & 0x04) != 0) {                               // additional copy info
    if (!r.take(1, b)) return false;
    if ((b[0] & 0x80) == 0) return false;
  }
  if ((flags & 0x02) != 0 && !r.take(2, b)) return false;  // PES CRC
  if ((flags & 0x01) != 0) {                               // PES extension
    if (!r.take(1, b)) return false;
    const uint8_t ext = b[0];
    if ((ext & 0x80) != 0 && !r.take(16, b)) return false;  // private data
    if ((ext & 0x40) != 0) {                                // pack header
      if (!r.take(1, b)) return false;
      if (!r.take(b[0], b)) return false;
    }
    if ((ext & 0x20) != 0) {  // program packet sequence counter
      if (!r.take(2, b)) return false;
      if ((b[0] & 0x80) == 0 || (b[1] & 0x80) == 0) return false;
    }
    if ((ext & 0x10) != 0) {  // P-STD buffer
      if (!r.take(2, b)) return false;
      if ((b[0] >> 6) != 1) return false;
    }
    if ((ext & 0x01) != 0) {  // extension 2
      if (!r.take(1, b)) return false;
      if ((b[0] & 0x80) == 0) return false;
      std::span<const uint8_t> sub;
      if (!r.take(b[0] & 0x7F, sub)) return false;
      if (!sub.empty() && (sub[0] & 0x80) != 0 && (sub[0] & 0x01) == 0) {
        fieldReader s(sub.subspan(1));
        if (!s.take(5, b)) return false;
        if ((b[0] & 1) == 0 || (b[2] & 1) == 0 || (b[4] & 1) == 0) return false;
      }
    }
  }
  return AllStuffing(r.rest());
}

bool collectionPSI::feed(std::span<const uint8_t> payload, bool unit_start, const Handler& handler) {
  if (!unit_start) {
    if (pending()) return append(payload, false, handler);
    return AllStuffing(payload);
  }
  if (payload.empty()) return false;
  const size_t pointer = payload[0];
  if (pointer + 1 > payload.size()) return false;
  const std::span<const uint8_t> before = payload.subspan(1, pointer);
  if (!pending()) {
    if (!AllStuffing(before)) return false;
  } else {
    if (!append(before, false, handler) || pending()) return false;
  }
  return append(payload.subspan(1 + pointer), true, handler);
}

bool collectionPSI::append(std::span<const uint8_t> bytes, bool start_allowed, const Handler& handler) {
  while (!bytes.empty()) {
    if (needed == 0) {
      if (bytes[0] == 0xFF) return AllStuffing(bytes);
      if (!start_allowed) return false;
      needed = 3;
      n = 0;
    }
    const size_t take = std::min(needed - n, bytes.size());
    std::memcpy(data.data() + n, bytes.data(), take);
    n += take;
    bytes = bytes.subspan(take);
    if (needed == 3 && n == 3) {
      const size_t length = static_cast<size_t>((data[1] & 0x0F) << 8 | data[2]);
      if (length < 9 || length > 1021) return false;
      needed = length + 3;
      continue;
    }
    if (n == needed) {
      const std::span<const uint8_t> section(data.data(), n);
      if (!handler(section)) return false;
      needed = 0;
      n = 0;
      if (!start_allowed) return AllStuffing(bytes);
    }
  }
  return true;
}

}  // namespace strev::discscanner::bdrom
