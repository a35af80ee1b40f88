// The transport-stream audio consumers: they find the codec's own frames in the PES payload
// of an audio PID, check and count them and fill the stream record's audio members. Nothing
// here writes report fields.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "mediaanalyzer/internal/ac3.h"
#include "mediaanalyzer/internal/ts_stream.h"

namespace strev::mediaanalyzer {

// Hands one payload chunk of an audio stream to the consumer of its format; formats without
// one pass through unchanged.
void ConsumeAudio(TSStream& stream, std::span<const uint8_t> payload);

void ConsumeADTS(TSStream& stream, std::span<const uint8_t> payload);
void ConsumeTSDTS(TSStream& stream, std::span<const uint8_t> payload);
// AC-3 with its Blu-ray extensions: E-AC-3 frames inside the stream and a TrueHD major sync.
void ConsumeTSAC3(TSStream& stream, std::span<const uint8_t> payload);
void ConsumeTSEAC3(TSStream& stream, std::span<const uint8_t> payload);
void ApplyEAC3Extension(TSStream& stream, const AC3Info& frame);
void RecordTrueHDInfo(TSStream& stream, std::span<const uint8_t> data);

// The DTS-HD signature scan over bytes in stream order: XLL and XBR sync words, and within
// 509 bytes of an XLL sync the DTS:X and IMAX signatures.
void UpdateDTSHDExtensionFlags(TSStream& stream, std::span<const uint8_t> bytes);

// 96000 … 7350 Hz for indexes 0 to 12; 0 otherwise.
int ADTSSampleRate(int index);

bool HasTrueHDSync(std::span<const uint8_t> data, size_t i);
bool DTSCoreSyncAt(std::span<const uint8_t> data, size_t i);
bool HasDTSCoreSync(std::span<const uint8_t> data);
bool HasDTSHDExtension(std::span<const uint8_t> data);

struct BDAVStreamGuess {
  std::string kind;
  std::string format;
  uint8_t streamType = 0;
  bool ok = false;
};
// What an undeclared Blu-ray PID carries, from its number (0x11xx audio, 0x12xx PGS) and the
// payload of its first PES packet.
BDAVStreamGuess InferBDAVStream(uint16_t pid, std::span<const uint8_t> payload);

// True when the AC-3 record shows object audio (JOC).
bool AC3HasJOCInfo(const AC3Info& info);

struct DTSHDLabels {
  std::string format;
  std::string commercialName;
  std::string additionalFeatures;
};
DTSHDLabels DTSHDFormatLabels(const TSStream* stream);

}  // namespace strev::mediaanalyzer
