// DVB subtitle PES payloads: the subtitle stream id, the first page id and the positions,
// sizes and depths of the first regions, and the list texts of the reader's structured object.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "mediaanalyzer/internal/ts_stream.h"

namespace strev::mediaanalyzer {

// Reads one PES payload into the stream's lists. Does nothing for a null stream, a payload of
// fewer than 2 bytes or one whose data_identifier is not 0x20.
void ConsumeDVBSubtitle(TSStream* stream, std::span<const uint8_t> payload);

// Decimal values joined with " / "; empty for an empty list or n < 1.
std::string FormatByteList(const std::vector<uint8_t>& values);
std::string FormatUint16List(const std::vector<uint16_t>& values);
std::string FormatRepeatByte(uint8_t value, int n);
std::string FormatRepeatUint16(uint16_t value, int n);

}  // namespace strev::mediaanalyzer
