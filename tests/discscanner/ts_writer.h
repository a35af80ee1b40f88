// A small MPEG-2 transport stream writer for the scanner and video hook tests: PAT and PMT
// sections with their CRC, PES packets split over TS packets (stuffing in an adaptation field),
// and the packets kept in a list so a test can damage any one before writing the file as
// 188-byte packets or 192-byte source packets.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

namespace strev::discscanner::testing {

struct TsEntry {
  uint16_t pid = 0;
  uint8_t type = 0;
};

struct PesOptions {
  uint8_t streamId = 0xE0;
  std::optional<uint64_t> pts;
  std::optional<uint64_t> dts;
  bool bounded = false;            // write PES_packet_length (else 0)
  std::optional<uint16_t> length;  // a PES_packet_length to write instead of the true one
  std::vector<uint8_t> extraHeader;  // optional fields after the timestamps (stuffing, ...)
  bool pcr = false;                // a PCR in the first packet's adaptation field
  // Payload bytes per TS packet (at most 184); a smaller value spreads the PES further.
  size_t perPacket = 184;
  // Bytes of the PES header that go into the first packet alone (0: as many as fit).
  size_t headerSplit = 0;
};

class TsWriter {
 public:
  using Packet = std::array<uint8_t, 188>;

  void Pat(uint16_t pmt_pid = 0x100, uint16_t program = 1, std::vector<std::pair<uint16_t, uint16_t>> extra = {});
  void Pmt(const std::vector<TsEntry>& entries, uint16_t program = 1, uint16_t pmt_pid = 0x100);
  // A whole section (its CRC appended here) on `pid`, in as many packets as it needs.
  void Section(uint16_t pid, std::vector<uint8_t> section_without_crc);
  void Pes(uint16_t pid, std::span<const uint8_t> payload, const PesOptions& options = {});
  // A packet of payload bytes without a unit start (continuation data), or one of raw bytes.
  void Continuation(uint16_t pid, std::span<const uint8_t> payload);
  void Raw(const Packet& packet) { packets.push_back(packet); }

  // The file: 192-byte source packets (a 4-byte arrival time first) or plain 188-byte packets.
  std::vector<uint8_t> Bytes(int packet_size = 192) const;

  // The header bytes of a PES packet.
  static std::vector<uint8_t> PesHeader(const PesOptions& options, size_t payload_size);
  // The 5 timestamp bytes with the given 4-bit prefix.
  static std::array<uint8_t, 5> Timestamp(uint64_t value, uint8_t prefix);

  std::vector<Packet> packets;
  std::map<uint16_t, uint8_t> counters;

 private:
  Packet Start(uint16_t pid, bool unit_start, bool payload = true);
};

// CRC-32/MPEG-2, written out bit by bit so it does not share code with the reader.
uint32_t Crc32Mpeg2Reference(std::span<const uint8_t> data);

// Index of the n-th packet (from 0) of `pid` that begins a unit (or any packet when !start).
size_t FindPacket(const TsWriter& w, uint16_t pid, size_t n, bool start = true);

}  // namespace strev::discscanner::testing
