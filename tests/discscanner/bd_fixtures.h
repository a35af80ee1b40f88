// Writers of Blu-ray clip information (CLPI) and playlist (MPLS) files from declarative
// descriptions, with the offsets of their sections so a test can damage one field.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace strev::discscanner::testing {

// One stream of a clip's program: PID, coding type and the attribute bytes after the type.
struct ClpiStream {
  uint16_t pid = 0;
  uint8_t type = 0;
  std::vector<uint8_t> attrs;
  std::optional<uint8_t> codingLength;  // the declared coding-information length (default 1 + attrs)
};

// Attribute bytes by kind, as clip information and playlists carry them.
std::vector<uint8_t> VideoAttrs(uint8_t format, uint8_t rate, uint8_t aspect);
std::vector<uint8_t> AudioAttrs(uint8_t layout, uint8_t rate_code, const std::string& language);
std::vector<uint8_t> GraphicsAttrs(const std::string& language);
std::vector<uint8_t> TextAttrs(const std::string& language);

struct ClpiStc {
  uint16_t pcrPid = 0x1001;
  uint32_t startPacket = 0;
  uint32_t presentationStart = 0;
  uint32_t presentationEnd = 0;
};

struct ClpiAtc {
  uint32_t startPacket = 0;
  uint8_t offsetId = 0;
  std::vector<ClpiStc> stc;
  std::optional<uint8_t> stcCount;  // the declared count (default: the list's size)
};

struct ClpiSpec {
  std::string typeIndicator = "HDMV0200";
  uint32_t sourcePackets = 0;  // number of source packets in ClipInfo
  std::vector<ClpiAtc> atc = {ClpiAtc{0, 0, {ClpiStc{0x1001, 0, 0, 45000 * 3600}}}};
  uint8_t programs = 1;
  uint32_t programStart = 0;
  std::vector<ClpiStream> streams;
};

struct Clpi {
  std::vector<uint8_t> bytes;
  size_t sequenceInfo = 0;  // offsets of the sections
  size_t programInfo = 0;
  size_t firstStream = 0;   // the first stream entry
};

Clpi BuildClpi(const ClpiSpec& spec);

// One stream entry of a playlist's stream table.
struct MplsStream {
  uint8_t entryType = 1;
  uint16_t pid = 0;
  uint8_t subpath = 0;
  uint8_t subclip = 0;
  uint8_t type = 0;
  std::vector<uint8_t> attrs;
  std::vector<uint8_t> refs;   // secondary audio: its reference list; secondary video: the first
  std::vector<uint8_t> refs2;  // secondary video: the second reference list
};

struct MplsStn {
  std::vector<MplsStream> video, audio, pg, ig, secondaryAudio, secondaryVideo, pip;
};

struct MplsAngle {
  std::string clip;
  std::string codec = "M2TS";
  uint8_t stcId = 0;
};

struct MplsItem {
  std::string clip;
  std::string codec = "M2TS";
  uint8_t connection = 1;
  uint8_t stcId = 0;
  uint32_t in = 0;   // 45 kHz
  uint32_t out = 0;  // 45 kHz
  bool multiAngle = false;
  uint8_t angleFlags = 0;
  std::optional<uint8_t> angleCount;  // default: 1 + angles
  std::vector<MplsAngle> angles;
  MplsStn stn;
};

struct MplsMark {
  uint8_t type = 1;
  uint16_t item = 0;
  uint32_t time = 0;  // 45 kHz
};

struct MplsSpec {
  std::string typeIndicator = "MPLS0200";
  bool mvcBaseViewRight = false;
  std::vector<MplsItem> items;
  std::vector<MplsMark> marks;
};

struct Mpls {
  std::vector<uint8_t> bytes;
  size_t playList = 0;
  size_t marks = 0;
  std::vector<size_t> items;  // each play item's start
  std::vector<size_t> stn;    // each play item's stream table
};

Mpls BuildMpls(const MplsSpec& spec);

void PutBE16(std::vector<uint8_t>& b, size_t at, uint16_t v);
void PutBE32(std::vector<uint8_t>& b, size_t at, uint32_t v);

}  // namespace strev::discscanner::testing
