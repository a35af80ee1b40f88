// Program-specific information of a transport stream: PAT, PMT and SDT sections, the
// descriptors they carry, the stream-type table and the per-PID assembly of PMT sections that
// span packets. Every parser takes a packet payload that starts with the pointer field, reads
// nothing outside it and answers empty on a short or inconsistent section; CRCs are ignored.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "mediaanalyzer/internal/ts_stream.h"

namespace strev::mediaanalyzer {

inline constexpr uint32_t kRegistrationHDMV = 0x48444D56;  // "HDMV"
inline constexpr uint32_t kRegistrationGA94 = 0x47413934;  // "GA94"

struct PATProgram {
  uint16_t ProgramNumber = 0;
  uint16_t PMTPID = 0;
  friend bool operator==(const PATProgram&, const PATProgram&) = default;
};

struct PMTInfo {
  uint16_t pcrPID = 0;
  int pointerField = 0;
  int sectionLength = 0;
  int64_t maxBitRate = 0;           // bits per second, program-level descriptor
  bool ga94 = false;                // "GA94" registration, or a stream declares caption services
  bool hasCaptionServices = false;  // some stream declares at least one caption service
};

// The size of the section that starts after the pointer field (section_length + 3), or 0 when
// the payload is too short, the length is 0 or the section does not fit in the payload.
int PSISectionBytes(std::span<const uint8_t> payload);

// The format identifier of the first registration descriptor (tag 0x05, length ≥ 4), else 0.
uint32_t ParseRegistrationFormatID(std::span<const uint8_t> descriptors);

struct PATParse {
  std::vector<PATProgram> programs;  // network PID entries (program 0) left out
  int sectionBytes = 0;
};
PATParse ParsePAT(std::span<const uint8_t> payload);
std::optional<uint16_t> ParsePATTransportStreamID(std::span<const uint8_t> payload);

struct PMTParse {
  std::vector<TSStream> streams;  // declared streams of a known type, in table order
  PMTInfo info;
};
PMTParse ParsePMT(std::span<const uint8_t> payload, uint16_t programNumber);

// Maximum bit rate descriptor (tag 0x0E): the 22-bit rate in units of 50 bytes/s, as bits per
// second; 0 when absent.
int64_t ParseMaximumBitRateDescriptor(std::span<const uint8_t> descriptors);

// ATSC caption service descriptor (tag 0x86): service name → language. Line-21 services are
// "CC1" (field 1) or "CC3" (field 2), digital ones their service number. nullopt without the
// descriptor; an empty map when it lists no usable service.
std::optional<std::map<std::string, TSCaptionService>> ParseCaptionServiceDescriptor(
    std::span<const uint8_t> descriptors);

struct TSKindFormat {
  std::string kind;
  std::string format;
  friend bool operator==(const TSKindFormat&, const TSKindFormat&) = default;
};
// Kind and format of a PMT stream_type; Blu-ray types are only known under an "HDMV"
// registration. Both empty for a type the reader does not handle.
TSKindFormat MapTSStream(uint8_t streamType, uint32_t registrationID);

struct ServiceInfo {
  std::string name;
  std::string provider;
  std::string type;  // "digital television", "digital radio sound" or empty
  friend bool operator==(const ServiceInfo&, const ServiceInfo&) = default;
};
// The service of the SDT (actual transport stream) with the given id, or the first one when the
// id is 0. Names are raw bytes, no character-set decoding.
ServiceInfo ParseSDT(std::span<const uint8_t> payload, uint16_t serviceID);
ServiceInfo ParseServiceDescriptor(std::span<const uint8_t> descriptors);

// Gathers one PID's PMT section across packets. A section never completes when its length
// field is 0 or its start was lost; such bytes are dropped once they pass the largest section a
// PSI table can have, so a damaged stream cannot grow the buffer without bound.
struct PSIAssembly {
  static constexpr size_t kMaxSectionBytes = 4098;

  std::vector<uint8_t> buf;  // section bytes from table_id on
  int expected = 0;          // section_length + 3 once known, else 0

  // Feeds one packet payload. A complete section comes back preceded by a zero pointer byte
  // (ready for ParsePMT), and the assembly starts over; bytes after it are not used.
  std::optional<std::vector<uint8_t>> Feed(bool unitStart, std::span<const uint8_t> payload);
  void Reset();
};

struct TSScanState;

// True for the packets the table handlers take: PIDs 0x1F, 0 (PAT) and 0x11 (SDT) at a section
// start, and every packet of a PMT PID a PAT named.
bool IsTSPSIPacket(const TSScanState& state, uint16_t pid, bool unitStart);
// Handles one such packet; `offset` is the file offset of the packet.
void HandleTSPSIPacket(TSScanState& state, uint16_t pid, bool unitStart, std::span<const uint8_t> payload,
                       int64_t offset);
// Applies a complete PMT of PMT PID `pmtPID` whose last packet sat at `offset`. The first
// time the first program's PMT arrives, the timing gathered before it is discarded.
void ApplyTSPMT(TSScanState& state, uint16_t pmtPID, PMTParse parsed, int64_t offset);
// Stores or updates the record of a declared stream: a sniffed (provisional) record is
// replaced whole, any other keeps what the packet pass gathered.
void MergeTSStreamFromPMT(TSScanState& state, TSStream declared);

}  // namespace strev::mediaanalyzer
