// Hand-built transport-stream pieces for the reader's tests: PSI sections, descriptors and
// packet payloads. Section CRCs are filler; the reader ignores them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace strev::mediaanalyzer::testing {

using Bytes = std::vector<uint8_t>;

inline Bytes TSDescriptor(uint8_t tag, const Bytes& body) {
  Bytes out{tag, static_cast<uint8_t>(body.size())};
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

inline Bytes TSText(std::string_view text) { return Bytes(text.begin(), text.end()); }

inline Bytes TSConcat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// table_id, section_length, a 16-bit id, version/current, section numbers 0/0, the body and a
// 4-byte CRC placeholder. `lengthOverride` ≥ 0 writes that section_length instead.
inline Bytes TSSection(uint8_t tableID, uint16_t id, const Bytes& body, int lengthOverride = -1) {
  const int length = lengthOverride >= 0 ? lengthOverride : static_cast<int>(5 + body.size() + 4);
  Bytes out{tableID, static_cast<uint8_t>(0xB0 | ((length >> 8) & 0x0F)), static_cast<uint8_t>(length & 0xFF),
            static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id), 0xC1, 0x00, 0x00};
  out.insert(out.end(), body.begin(), body.end());
  out.insert(out.end(), {0xDE, 0xAD, 0xBE, 0xEF});
  return out;
}

// A payload that starts a section: pointer field 0 (or `pointer` filler bytes) then the section.
inline Bytes TSPointed(const Bytes& section, uint8_t pointer = 0) {
  Bytes out{pointer};
  out.insert(out.end(), pointer, 0xFF);
  out.insert(out.end(), section.begin(), section.end());
  return out;
}

struct TSPATEntry {
  uint16_t program, pid;
};
inline Bytes TSPATSection(uint16_t transportStreamID, const std::vector<TSPATEntry>& entries) {
  Bytes body;
  for (const TSPATEntry& e : entries) {
    body.insert(body.end(), {static_cast<uint8_t>(e.program >> 8), static_cast<uint8_t>(e.program),
                             static_cast<uint8_t>(0xE0 | (e.pid >> 8)), static_cast<uint8_t>(e.pid)});
  }
  return TSSection(0x00, transportStreamID, body);
}

struct TSPMTEntry {
  uint8_t streamType;
  uint16_t pid;
  Bytes descriptors;
};
inline Bytes TSPMTSection(uint16_t program, uint16_t pcrPID, const Bytes& programDescriptors,
                          const std::vector<TSPMTEntry>& entries, int lengthOverride = -1) {
  Bytes body{static_cast<uint8_t>(0xE0 | (pcrPID >> 8)), static_cast<uint8_t>(pcrPID),
             static_cast<uint8_t>(0xF0 | (programDescriptors.size() >> 8)),
             static_cast<uint8_t>(programDescriptors.size())};
  body.insert(body.end(), programDescriptors.begin(), programDescriptors.end());
  for (const TSPMTEntry& e : entries) {
    body.insert(body.end(), {e.streamType, static_cast<uint8_t>(0xE0 | (e.pid >> 8)), static_cast<uint8_t>(e.pid),
                             static_cast<uint8_t>(0xF0 | (e.descriptors.size() >> 8)),
                             static_cast<uint8_t>(e.descriptors.size())});
    body.insert(body.end(), e.descriptors.begin(), e.descriptors.end());
  }
  return TSSection(0x02, program, body, lengthOverride);
}

// Splits bytes into 184-byte packet payloads (the last one short).
inline std::vector<Bytes> TSPayloads(const Bytes& bytes, size_t size = 184) {
  std::vector<Bytes> out;
  for (size_t at = 0; at < bytes.size(); at += size) {
    out.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                     bytes.begin() + static_cast<std::ptrdiff_t>(std::min(bytes.size(), at + size)));
  }
  return out;
}

// One 188-byte transport packet: the payload (at most 184 bytes) after an adaptation field of
// stuffing that fills the rest.
inline Bytes TSPacket(uint16_t pid, bool unitStart, const Bytes& payload) {
  Bytes p{0x47, static_cast<uint8_t>((unitStart ? 0x40 : 0x00) | (pid >> 8)), static_cast<uint8_t>(pid), 0x10};
  const size_t room = 184;
  if (payload.size() < room) {
    p[3] = 0x30;
    const size_t field = room - payload.size() - 1;  // adaptation_field_length
    p.push_back(static_cast<uint8_t>(field));
    if (field > 0) {
      p.push_back(0x00);
      p.insert(p.end(), field - 1, 0xFF);
    }
  }
  p.insert(p.end(), payload.begin(), payload.begin() + static_cast<std::ptrdiff_t>(std::min(payload.size(), room)));
  return p;
}

// A 5-byte PTS field with the '0010' prefix and the marker bits set.
inline Bytes TSPTSField(uint64_t pts) {
  return {static_cast<uint8_t>(0x21 | ((pts >> 29) & 0x0E)), static_cast<uint8_t>(pts >> 22),
          static_cast<uint8_t>(((pts >> 14) & 0xFE) | 0x01), static_cast<uint8_t>(pts >> 7),
          static_cast<uint8_t>(((pts << 1) & 0xFE) | 0x01)};
}

// A PES header with a PTS (header data length 5) and the given PES_packet_length.
inline Bytes TSPESHeader(uint8_t streamID, uint16_t packetLength, uint64_t pts) {
  Bytes h{0x00, 0x00, 0x01, streamID, static_cast<uint8_t>(packetLength >> 8), static_cast<uint8_t>(packetLength),
          0x80, 0x80, 0x05};
  const Bytes field = TSPTSField(pts);
  h.insert(h.end(), field.begin(), field.end());
  return h;
}

}  // namespace strev::mediaanalyzer::testing
