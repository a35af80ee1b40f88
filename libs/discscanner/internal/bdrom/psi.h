// Program-specific information of an MPEG-2 transport stream: the section assembler and the
// PAT and PMT parsers. They only read; no CRC is checked.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace strev::discscanner::bdrom {

struct pmtStreamEntry {
  uint16_t PID = 0;
  uint8_t StreamType = 0;
};

// Collects one table's sections from transport packet payloads.
class psiAssembler {
 public:
  // Feeds one packet's payload; a complete section (a copy of exactly section_length + 3
  // bytes) once one is in. A payload-unit start begins a new section after its pointer field;
  // bytes after the first complete section are dropped.
  std::optional<std::vector<uint8_t>> appendPayload(std::span<const uint8_t> payload, bool unit_start);

 private:
  bool collecting_ = false;
  size_t needed_ = 0;  // 0 while not yet known
  std::vector<uint8_t> data_;
};

// The PMT PID of a PAT section: program 1's, else the first non-zero program's.
std::optional<uint16_t> parsePATPMTPIDSection(std::span<const uint8_t> section);

struct pmtSection {
  uint8_t sectionNumber = 0;
  uint8_t lastSectionNumber = 0;
  std::vector<pmtStreamEntry> entries;
};

// The elementary streams of a PMT section; nothing for a section without any.
std::optional<pmtSection> parsePMTSection(std::span<const uint8_t> section);

}  // namespace strev::discscanner::bdrom
