// Object audio in Dolby Digital Plus: the decoder configuration record ("dec3") with its
// object-audio extension, and EMDF containers inside a frame whose payloads carry object audio
// metadata (OAMD) or a joint object coding (JOC) header.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "mediaanalyzer/internal/ac3.h"

namespace strev::mediaanalyzer {

struct EAC3Dec3Info {
  bool parsed = false;  // read through all substream entries
  bool hasJOC = false;
  bool hasJOCComplex = false;
  int jocComplexity = 0;
};

struct EAC3Dec3Parse {
  EAC3Dec3Info info;
  bool ok = false;  // the object-audio extension flag was found
};

// A whole box (size, "dec3", payload) or the bare payload.
EAC3Dec3Parse ParseEAC3Dec3(std::span<const uint8_t> bytes);
EAC3Dec3Parse ParseEAC3Dec3Payload(std::span<const uint8_t> payload);

// The summary of one EMDF container; field names as in AC3Info.
struct EAC3JOCInfo {
  bool hasJOC = false;
  bool hasJOCComplex = false;
  int jocComplexity = 0;
  int jocObjects = 0;
  bool hasJOCDyn = false;
  int jocDynObjects = 0;
  bool hasJOCBed = false;
  uint64_t jocBedCount = 0;
  std::string jocBedLayout;
};

struct EAC3EMDFScan {
  EAC3JOCInfo summary;
  bool found = false;
};

// Tries every bit offset of the frame for the EMDF sync word; stops at the first container
// that parses.
EAC3EMDFScan ParseEAC3EMDF(std::span<const uint8_t> frame);
bool ParseEAC3EMDFAt(std::span<const uint8_t> frame, int64_t bitPosition, EAC3JOCInfo& summary);
bool ParseEMDFPayloadConfig(AC3BitReader& reader);
bool ParseEAC3ObjectAudioMetadata(AC3BitReader& reader, EAC3JOCInfo& summary);

struct EAC3ProgramAssignment {
  bool ok = false;
  int dynamicObjects = 0;
  bool bedFound = false;
  uint32_t bedMask = 0;  // 17-bit non-standard bed mask
};
EAC3ProgramAssignment ParseEAC3ProgramAssignment(AC3BitReader& reader, int objectCount);
bool ParseEAC3JOCHeader(AC3BitReader& reader, EAC3JOCInfo& summary);

// The 10-bit standard bed mask widened to the 17-bit one.
uint32_t AC3BedChannelAssignmentMaskToNonstd(uint32_t mask);
SpeakerLayout AC3NonstdBedChannelAssignmentMaskLayout(uint32_t mask);

struct AC3JOCComplexityResult {
  int complexity = 0;
  bool ok = false;
};
// The complexity index when one was signalled, else the object count (or dynamic objects, when
// more) plus one.
AC3JOCComplexityResult AC3JOCComplexity(const AC3Info& info);

}  // namespace strev::mediaanalyzer
