#include "discscanner/ts_writer.h"

#include <algorithm>
#include <cstring>

namespace strev::discscanner::testing {

uint32_t Crc32Mpeg2Reference(std::span<const uint8_t> data) {
  uint32_t crc = 0xFFFFFFFFu;
  for (const uint8_t byte : data) {
    for (int bit = 7; bit >= 0; --bit) {
      const bool in = ((byte >> bit) & 1) != 0;
      const bool top = (crc & 0x80000000u) != 0;
      crc <<= 1;
      if (in != top) crc ^= 0x04C11DB7u;
    }
  }
  return crc;
}

std::array<uint8_t, 5> TsWriter::Timestamp(uint64_t v, uint8_t prefix) {
  return {static_cast<uint8_t>(prefix << 4 | ((v >> 29) & 0x0E) | 1), static_cast<uint8_t>(v >> 22),
          static_cast<uint8_t>(((v >> 14) & 0xFE) | 1), static_cast<uint8_t>(v >> 7),
          static_cast<uint8_t>(((v << 1) & 0xFE) | 1)};
}

std::vector<uint8_t> TsWriter::PesHeader(const PesOptions& o, size_t payload_size) {
  std::vector<uint8_t> h = {0, 0, 1, o.streamId, 0, 0, 0x80, 0, 0};
  uint8_t flags = 0;
  if (o.pts) {
    const auto pts = Timestamp(*o.pts, o.dts ? 0x3 : 0x2);
    h.insert(h.end(), pts.begin(), pts.end());
    flags = o.dts ? 0xC0 : 0x80;
    if (o.dts) {
      const auto dts = Timestamp(*o.dts, 0x1);
      h.insert(h.end(), dts.begin(), dts.end());
    }
  }
  h.insert(h.end(), o.extraHeader.begin(), o.extraHeader.end());
  h[7] = flags;
  h[8] = static_cast<uint8_t>(h.size() - 9);
  uint16_t length = 0;
  if (o.bounded) length = static_cast<uint16_t>(h.size() - 6 + payload_size);
  if (o.length) length = *o.length;
  h[4] = static_cast<uint8_t>(length >> 8);
  h[5] = static_cast<uint8_t>(length);
  return h;
}

TsWriter::Packet TsWriter::Start(uint16_t pid, bool unit_start, bool payload) {
  Packet p{};
  p[0] = 0x47;
  p[1] = static_cast<uint8_t>((unit_start ? 0x40 : 0) | (pid >> 8 & 0x1F));
  p[2] = static_cast<uint8_t>(pid);
  uint8_t& cc = counters[pid];
  p[3] = static_cast<uint8_t>((payload ? 0x10 : 0) | (cc & 0x0F));
  if (payload) cc = static_cast<uint8_t>((cc + 1) & 0x0F);
  return p;
}

namespace {

// Fills a packet begun by Start with `chunk`, stuffing the rest in an adaptation field; with
// `pcr` the field carries a PCR first.
void Fill(TsWriter::Packet& p, std::span<const uint8_t> chunk, std::optional<uint64_t> pcr) {
  const size_t room = 184;
  if (!pcr && chunk.size() == room) {
    std::memcpy(p.data() + 4, chunk.data(), chunk.size());
    return;
  }
  p[3] |= 0x20;
  const size_t field = room - 1 - chunk.size();  // adaptation_field_length
  p[4] = static_cast<uint8_t>(field);
  size_t at = 5;
  if (field > 0) {
    p[at++] = pcr ? 0x10 : 0x00;
    if (pcr) {
      const uint64_t base = *pcr;
      p[at++] = static_cast<uint8_t>(base >> 25);
      p[at++] = static_cast<uint8_t>(base >> 17);
      p[at++] = static_cast<uint8_t>(base >> 9);
      p[at++] = static_cast<uint8_t>(base >> 1);
      p[at++] = static_cast<uint8_t>((base & 1) << 7 | 0x7E);
      p[at++] = 0;
    }
    while (at < 5 + field) p[at++] = 0xFF;
  }
  std::memcpy(p.data() + at, chunk.data(), chunk.size());
}

}  // namespace

void TsWriter::Section(uint16_t pid, std::vector<uint8_t> section) {
  const uint32_t crc = Crc32Mpeg2Reference(section);
  for (int s = 24; s >= 0; s -= 8) section.push_back(static_cast<uint8_t>(crc >> s));
  std::vector<uint8_t> data = {0};  // pointer_field
  data.insert(data.end(), section.begin(), section.end());
  for (size_t at = 0; at < data.size(); at += 184) {
    Packet p = Start(pid, at == 0);
    std::fill(p.begin() + 4, p.end(), 0xFF);
    const size_t n = std::min<size_t>(184, data.size() - at);
    std::memcpy(p.data() + 4, data.data() + at, n);
    packets.push_back(p);
  }
}

void TsWriter::Pat(uint16_t pmt_pid, uint16_t program, std::vector<std::pair<uint16_t, uint16_t>> extra) {
  std::vector<std::pair<uint16_t, uint16_t>> programs = {{program, pmt_pid}};
  programs.insert(programs.end(), extra.begin(), extra.end());
  const size_t length = 5 + 4 * programs.size() + 4;
  std::vector<uint8_t> s = {0x00, static_cast<uint8_t>(0xB0 | length >> 8), static_cast<uint8_t>(length), 0, 1, 0xC1, 0, 0};
  for (const auto& [number, pid] : programs) {
    s.insert(s.end(), {static_cast<uint8_t>(number >> 8), static_cast<uint8_t>(number),
                       static_cast<uint8_t>(0xE0 | pid >> 8), static_cast<uint8_t>(pid)});
  }
  Section(0, s);
}

void TsWriter::Pmt(const std::vector<TsEntry>& entries, uint16_t program, uint16_t pmt_pid) {
  const size_t length = 9 + 5 * entries.size() + 4;
  std::vector<uint8_t> s = {0x02, static_cast<uint8_t>(0xB0 | length >> 8), static_cast<uint8_t>(length),
                            static_cast<uint8_t>(program >> 8), static_cast<uint8_t>(program), 0xC1, 0, 0,
                            0xF0, 0x01, 0xF0, 0x00};
  for (const TsEntry& e : entries) {
    s.insert(s.end(), {e.type, static_cast<uint8_t>(0xE0 | e.pid >> 8), static_cast<uint8_t>(e.pid), 0xF0, 0x00});
  }
  Section(pmt_pid, s);
}

void TsWriter::Pes(uint16_t pid, std::span<const uint8_t> payload, const PesOptions& o) {
  std::vector<uint8_t> data = PesHeader(o, payload.size());
  const size_t header = data.size();
  data.insert(data.end(), payload.begin(), payload.end());
  size_t at = 0;
  bool first = true;
  while (at < data.size() || first) {
    Packet p = Start(pid, first);
    size_t room = std::min<size_t>(o.perPacket, first && o.pcr ? 176 : 184);
    if (first && o.headerSplit > 0) room = std::min(room, std::min(o.headerSplit, header));
    const size_t n = std::min(room, data.size() - at);
    Fill(p, std::span<const uint8_t>(data.data() + at, n), first && o.pcr ? std::optional<uint64_t>(90000) : std::nullopt);
    packets.push_back(p);
    at += n;
    first = false;
  }
}

void TsWriter::Continuation(uint16_t pid, std::span<const uint8_t> payload) {
  for (size_t at = 0; at < payload.size(); at += 184) {
    Packet p = Start(pid, false);
    const size_t n = std::min<size_t>(184, payload.size() - at);
    Fill(p, payload.subspan(at, n), std::nullopt);
    packets.push_back(p);
  }
}

std::vector<uint8_t> TsWriter::Bytes(int packet_size) const {
  std::vector<uint8_t> out;
  out.reserve(packets.size() * static_cast<size_t>(packet_size));
  uint32_t ats = 0;
  for (const Packet& p : packets) {
    if (packet_size == 192) {
      ats += 1200;
      out.insert(out.end(), {static_cast<uint8_t>(ats >> 24 & 0x3F), static_cast<uint8_t>(ats >> 16),
                             static_cast<uint8_t>(ats >> 8), static_cast<uint8_t>(ats)});
    }
    out.insert(out.end(), p.begin(), p.end());
  }
  return out;
}

size_t FindPacket(const TsWriter& w, uint16_t pid, size_t n, bool start) {
  for (size_t i = 0; i < w.packets.size(); ++i) {
    const auto& p = w.packets[i];
    if (((p[1] & 0x1F) << 8 | p[2]) != pid) continue;
    if (start && (p[1] & 0x40) == 0) continue;
    if (n-- == 0) return i;
  }
  return SIZE_MAX;
}

}  // namespace strev::discscanner::testing
