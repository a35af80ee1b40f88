#include "hevc/pes.h"

#include "hevc/bitreader.h"
#include "hevc/errors.h"

namespace strev::hevc {

namespace {

void marker(bitReader& r) { r.expect(1, 1); }

// A 33-bit clock base in three parts (3, 15 and 15 bits), each followed by a marker bit.
void clockBase(bitReader& r) {
  r.skip(3);
  marker(r);
  r.skip(15);
  marker(r);
  r.skip(15);
  marker(r);
}

bool timestampOK(std::span<const uint8_t> h, size_t at, unsigned prefix) {
  return (h[at] >> 4) == prefix && (h[at] & 1) && (h[at + 2] & 1) && (h[at + 4] & 1);
}

// The pack_header() inside a pack header field.
Result<void> packHeader(const Flavour& flavour, std::span<const uint8_t> field) {
  bitReader r(flavour, field);
  const uint64_t startCode = r.read(32);
  r.invalid(startCode != 0x000001BA);
  if (r.ok() && field.size() >= 12 && (field[4] >> 4) == 0x2) {
    return fieldError(flavour, "MPEG1-pack-header", flavour.unsupported);
  }
  r.expect(2, 0x1);
  clockBase(r);  // system_clock_reference_base
  r.invalid(r.read(9) >= 300);
  marker(r);
  r.invalid(r.read(22) == 0);  // program_mux_rate
  r.expect(2, 0x3);
  r.expect(5, 0x1F);
  const uint64_t stuffing = r.read(3);
  for (uint64_t i = 0; i < stuffing; ++i) r.expect(8, 0xFF);
  const size_t at = static_cast<size_t>(r.pos() / 8);
  if (r.ok() && at < field.size()) {
    const auto rest = field.subspan(at);
    if (rest.size() >= 4 && rest[0] == 0 && rest[1] == 0 && rest[2] == 1 && rest[3] == 0xBB) {
      return fieldError(flavour, "pack-system-header", flavour.unsupported);
    }
    r.invalid(true);
  }
  return syntaxError(r, "PES-pack-header");
}

// The PES_extension_field of PES extension 2.
Result<void> extension2(const Flavour& flavour, std::span<const uint8_t> field, uint8_t streamID) {
  bitReader r(flavour, field);
  if (r.flag()) {  // stream_id_extension_flag
    r.expect(6, 0x3F);
    if (!r.flag()) {  // tref_extension_flag
      r.expect(4, 0xF);
      clockBase(r);  // TREF
    }
  } else {
    r.skip(7);  // stream_id_extension
    r.invalid(streamID != 0xFD);
  }
  while (r.ok() && r.bitsLeft() >= 8) r.expect(8, 0xFF);
  return syntaxError(r, "PES-extension2");
}

}  // namespace

Result<void> validatePESHeader(const Flavour& flavour, std::span<const uint8_t> h) {
  if (h.size() <= 8 || h.size() != 9 + size_t{h[8]} || h[0] != 0 || h[1] != 0 || h[2] != 1 || (h[6] >> 6) != 2) {
    return fieldError(flavour, "PES-fixed-header", flavour.invalidBitstream);
  }
  const uint8_t streamID = h[3];
  const bool video = (streamID >= 0xE0 && streamID <= 0xEF) || streamID == 0xFD;
  if (!video || ((h[6] >> 4) & 0x3) != 0) return fieldError(flavour, "PES-stream-ID/scrambling", flavour.unsupported);
  bool timestamps = true;
  switch (h[7] >> 6) {
    case 0: break;
    case 1: timestamps = false; break;
    case 2: timestamps = h.size() >= 14 && timestampOK(h, 9, 0x2); break;
    case 3: timestamps = h.size() >= 19 && timestampOK(h, 9, 0x3) && timestampOK(h, 14, 0x1); break;
  }
  if (!timestamps) return fieldError(flavour, "PES-timestamp", flavour.invalidBitstream);
  const unsigned declared = (unsigned{h[4]} << 8) | h[5];
  if (declared != 0 && declared < 3u + h[8]) return fieldError(flavour, "PES-declared-length", flavour.invalidBitstream);
  return validatePESOptional(flavour, h);
}

Result<void> validatePESOptional(const Flavour& flavour, std::span<const uint8_t> h) {
  if (h.size() < 9) return fieldError(flavour, "PES-fixed-header", flavour.invalidBitstream);
  const std::span<const uint8_t> optional = h.size() > 9 ? h.subspan(9) : std::span<const uint8_t>{};
  bitReader r(flavour, optional);
  const uint8_t flags = h[7];
  const unsigned ptsDts = flags >> 6;
  if (ptsDts == 2) r.skip(40);
  if (ptsDts == 3) r.skip(80);
  if (flags & 0x20) {  // ESCR
    r.expect(2, 0x3);
    clockBase(r);
    r.invalid(r.read(9) >= 300);  // ESCR_extension
    marker(r);
  }
  if (flags & 0x10) {  // ES rate
    marker(r);
    r.invalid(r.read(22) == 0);
    marker(r);
  }
  if (flags & 0x08) {  // DSM trick mode
    r.skip(8);
    if (r.ok()) return fieldError(flavour, "DSM-trick-mode", flavour.unsupported);
  }
  if (flags & 0x04) {  // additional copy info
    marker(r);
    r.skip(7);
  }
  if (flags & 0x02) r.skip(16);  // previous_PES_packet_CRC
  if (flags & 0x01) {            // PES extension
    const uint64_t extension = r.read(8);
    r.invalid((extension & 0x0E) != 0x0E);
    if (extension & 0x80) r.skip(128);  // PES_private_data
    if (extension & 0x40) {             // pack header field
      const uint64_t length = r.read(8);
      const int64_t at = r.pos() / 8;
      r.skip(static_cast<int64_t>(length) * 8);
      if (r.ok()) TRY(packHeader(flavour, optional.subspan(static_cast<size_t>(at), length)));
    }
    if (extension & 0x20) {  // program packet sequence counter
      marker(r);
      r.skip(7);
      marker(r);
      r.skip(7);
    }
    if (extension & 0x10) {  // P-STD buffer
      r.expect(2, 0x1);
      r.skip(14);
    }
    if (extension & 0x01) {  // PES extension 2
      marker(r);
      const uint64_t length = r.read(7);
      const int64_t at = r.pos() / 8;
      r.skip(static_cast<int64_t>(length) * 8);
      if (r.ok()) TRY(extension2(flavour, optional.subspan(static_cast<size_t>(at), length), h[3]));
    }
  }
  const int64_t stuffing = r.bitsLeft() / 8;
  r.invalid(stuffing > 32);
  for (int64_t i = 0; i < stuffing; ++i) r.expect(8, 0xFF);
  return syntaxError(r, "PES-optional-header");
}

}  // namespace strev::hevc
