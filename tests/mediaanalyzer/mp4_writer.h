// Hand-built MP4 boxes for the reader's tests.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "bit_writer.h"

namespace strev::mediaanalyzer::testing {

inline void BE16(Bytes& out, uint64_t v) {
  for (int shift = 8; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}
inline void BE32(Bytes& out, uint64_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}
inline void BE64(Bytes& out, uint64_t v) {
  for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}
inline void Append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }
inline void AppendText(Bytes& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }

// A box with a 32-bit size.
inline Bytes Box(std::string_view type, const Bytes& payload) {
  Bytes out;
  BE32(out, payload.size() + 8);
  AppendText(out, type);
  Append(out, payload);
  return out;
}
// A box with a 64-bit size.
inline Bytes LargeBox(std::string_view type, const Bytes& payload) {
  Bytes out;
  BE32(out, 1);
  AppendText(out, type);
  BE64(out, payload.size() + 16);
  Append(out, payload);
  return out;
}
inline Bytes FullBox(std::string_view type, uint8_t version, uint32_t flags, const Bytes& payload) {
  Bytes body{version, static_cast<uint8_t>(flags >> 16), static_cast<uint8_t>(flags >> 8), static_cast<uint8_t>(flags)};
  Append(body, payload);
  return Box(type, body);
}
// The bytes after a box's 8-byte header.
inline Bytes PayloadOf(const Bytes& box) { return Bytes(box.begin() + 8, box.end()); }

inline Bytes Ftyp(std::string_view major, std::initializer_list<std::string_view> compatible) {
  Bytes body;
  AppendText(body, major);
  BE32(body, 0x200);
  for (std::string_view brand : compatible) AppendText(body, brand);
  return Box("ftyp", body);
}
// Version 0 movie header.
inline Bytes Mvhd(uint32_t timescale, uint32_t duration, uint32_t creation = 0, uint32_t modification = 0) {
  Bytes body;
  BE32(body, creation);
  BE32(body, modification);
  BE32(body, timescale);
  BE32(body, duration);
  body.resize(body.size() + 80, 0);
  return FullBox("mvhd", 0, 0, body);
}
// Version 0 track header.
inline Bytes Tkhd(uint32_t id, uint32_t duration, uint32_t flags = 1, uint16_t alternateGroup = 0) {
  Bytes body;
  BE32(body, 0);  // creation
  BE32(body, 0);  // modification
  BE32(body, id);
  BE32(body, 0);
  BE32(body, duration);
  BE32(body, 0);
  BE32(body, 0);
  BE16(body, 0);  // layer
  BE16(body, alternateGroup);
  body.resize(body.size() + 48, 0);
  return FullBox("tkhd", 0, flags, body);
}
inline Bytes Mdhd(uint32_t timescale, uint32_t duration, uint16_t language = 0x55C4) {
  Bytes body;
  BE32(body, 0);
  BE32(body, 0);
  BE32(body, timescale);
  BE32(body, duration);
  BE16(body, language);
  BE16(body, 0);
  return FullBox("mdhd", 0, 0, body);
}
inline Bytes Hdlr(std::string_view type, std::string_view name) {
  Bytes body;
  BE32(body, 0);
  AppendText(body, type);
  body.resize(body.size() + 12, 0);
  AppendText(body, name);
  body.push_back(0);
  return FullBox("hdlr", 0, 0, body);
}
// An stsd with the given entries (each a whole box).
inline Bytes Stsd(std::initializer_list<Bytes> entries) {
  Bytes body;
  BE32(body, entries.size());
  for (const Bytes& entry : entries) Append(body, entry);
  return FullBox("stsd", 0, 0, body);
}
inline Bytes Stts(std::initializer_list<std::pair<uint32_t, uint32_t>> runs) {
  Bytes body;
  BE32(body, runs.size());
  for (const auto& [count, delta] : runs) {
    BE32(body, count);
    BE32(body, delta);
  }
  return FullBox("stts", 0, 0, body);
}
inline Bytes Elst(std::initializer_list<std::tuple<uint32_t, int32_t, int32_t>> edits) {
  Bytes body;
  BE32(body, edits.size());
  for (const auto& [duration, mediaTime, rate] : edits) {
    BE32(body, duration);
    BE32(body, static_cast<uint32_t>(mediaTime));
    BE32(body, static_cast<uint32_t>(rate));
  }
  return Box("edts", FullBox("elst", 0, 0, body));
}
// A track of the handler type with an stsd naming one entry code and `samples` samples of delta `delta`.
inline Bytes Trak(uint32_t id, std::string_view handler, std::string_view code, uint32_t timescale, uint32_t samples,
                  uint32_t delta, const Bytes& extra = {}) {
  const Bytes stbl = Box("stbl", Concat({Stsd({Box(code, Bytes(8, 0))}), Stts({{samples, delta}})}));
  const Bytes mdia =
      Box("mdia", Concat({Mdhd(timescale, samples * delta), Hdlr(handler, "Handler"), Box("minf", stbl)}));
  return Box("trak", Concat({Tkhd(id, samples * delta * 1000 / timescale), extra, mdia}));
}

// A visual sample entry: picture size, a compressor name, then the child boxes.
inline Bytes VisualSampleEntry(std::string_view code, uint16_t width, uint16_t height, const Bytes& children = {},
                               std::string_view compressor = "") {
  Bytes body(24, 0);
  BE16(body, width);
  BE16(body, height);
  body.resize(42, 0);
  body.push_back(static_cast<uint8_t>(compressor.size()));
  AppendText(body, compressor);
  body.resize(78, 0);
  Append(body, children);
  return Box(code, body);
}
// An audio sample entry (version 0 layout): channels, a 16.16 sample rate, then the child boxes.
inline Bytes AudioSampleEntry(std::string_view code, uint16_t channels, uint32_t rate16, const Bytes& children = {}) {
  Bytes body(8, 0);
  body.resize(16, 0);
  BE16(body, channels);
  BE16(body, 16);
  body.resize(24, 0);
  BE32(body, rate16);
  Append(body, children);
  return Box(code, body);
}
// A "colr" box of the type with the three codes and, for "nclx", the range byte.
inline Bytes Colr(std::string_view type, uint16_t primaries, uint16_t transfer, uint16_t matrix, bool fullRange = false) {
  Bytes body;
  AppendText(body, type);
  BE16(body, primaries);
  BE16(body, transfer);
  BE16(body, matrix);
  if (type == "nclx") body.push_back(fullRange ? 0x80 : 0x00);
  return Box("colr", body);
}
inline Bytes Btrt(uint32_t buffer, uint32_t maximum, uint32_t average) {
  Bytes body;
  BE32(body, buffer);
  BE32(body, maximum);
  BE32(body, average);
  return Box("btrt", body);
}

}  // namespace strev::mediaanalyzer::testing
