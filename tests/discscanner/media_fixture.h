// Transport streams made by Debian's ffmpeg from test sources, generated once per build tree
// (keyed by their command line) and reused; and Blu-ray disc trees made of them with the
// tests' own CLPI and MPLS writers, written as a folder and as a UDF image.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "discscanner/bd_fixtures.h"
#include "discscanner/udf_image.h"

namespace strev::discscanner::testing {

// The bytes of the file ffmpeg writes with `args` (everything between the program name and
// the output path); an empty result and a test failure when ffmpeg fails.
std::vector<uint8_t> FfmpegOutput(const std::vector<std::string>& args, const std::string& extension);

// Two seconds of 320x180 video at 24 frames per second on PID 0x1011 with one audio stream on
// PID 0x1100, as BDAV (192-byte packets) unless `ts` asks for 188-byte packets: AVC is High
// Profile 4.1, HEVC 10-bit Main 10 at level 5.1, high tier, with BT.2020 / PQ colour, a BT.2020
// mastering display of 0.005 to 1000 cd/m2 and light levels 1000 / 400; AC-3 is 5.1 at 448
// kbit/s, E-AC-3 5.1 at 192 kbit/s, LPCM 5.1 at 16 bits. Both videos use two B-frames in a
// fixed pattern and a key frame every 24. The first video timestamp ffmpeg writes is 1.4 s.
enum class ClipVideo { kAVC, kHEVC10 };
enum class ClipAudio { kAC3, kEAC3, kLPCM };
std::vector<uint8_t> FfmpegClip(ClipVideo video, ClipAudio audio, bool ts = false);

// The first video timestamp and the clip's length, in 45 kHz ticks, as a playlist gives them.
inline constexpr uint32_t kClipIn45 = 63000;
inline constexpr uint32_t kClipLength45 = 90000;

// The stream type and attributes a clip's declared streams carry for these clips.
ClpiSpec ClipInfoFor(ClipVideo video, ClipAudio audio);
// One play item over the whole of `clip` with its video and audio in the stream table.
MplsItem PlayItemFor(const std::string& clip, ClipVideo video, ClipAudio audio);

struct DiscClip {
  std::string name;  // "00001"
  std::vector<uint8_t> m2ts;
  ClpiSpec clpi;
};

struct DiscSpec {
  std::vector<DiscClip> clips;
  std::vector<std::pair<std::string, MplsSpec>> playlists;  // "00000" → playlist
  std::string title;         // META/DL/bdmt_eng.xml when not empty
  bool uhdIndex = false;     // index.bdmv begins "INDX0300"
  std::vector<UdfNode> extraRoot;  // more entries at the root
};

// The disc as a tree whose root holds BDMV (and the extra entries).
UdfNode DiscTree(const DiscSpec& spec);

// Writes the tree as the folder `dir` (made here) and as the image `iso`.
void WriteDisc(const UdfNode& tree, const std::string& dir, const std::string& iso);

}  // namespace strev::discscanner::testing
