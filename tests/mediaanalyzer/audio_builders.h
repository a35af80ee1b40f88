// Hand-made audio frames for what no encoder writes: AC-3 and E-AC-3 frames with chosen bit
// stream information and correct CRCs, and the ffmpeg frame splitters the audio tests share.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "mediaanalyzer/bit_writer.h"
#include "mediaanalyzer/internal/dts.h"

namespace strev::mediaanalyzer::testing {

inline uint16_t AC3CRC(std::span<const uint8_t> bytes, uint16_t crc = 0) {
  for (const uint8_t byte : bytes) {
    crc ^= static_cast<uint16_t>(byte << 8);
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x8000) != 0 ? static_cast<uint16_t>((crc << 1) ^ 0x8005) : static_cast<uint16_t>(crc << 1);
  }
  return crc;
}

// Stores crc2 in the last two bytes (over everything after the sync word, or for an AC-3
// frame after the first 5/8) and, for AC-3 (bsid up to 9), crc1 in bytes 2 and 3 so that
// the first 5/8 checks on its own.
inline void FixAC3CRCs(Bytes& frame, bool ac3) {
  const size_t n = frame.size();
  const size_t boundary = 2 * (n / 4 + n / 16);
  size_t from = 2;
  if (ac3) {
    // crc1 = R / x^(8 × segment length) modulo the generator, R the register over the segment
    // with crc1 zeroed: the CRC is linear and x is invertible modulo x^16 + x^15 + x^2 + 1.
    frame[2] = frame[3] = 0;
    uint32_t r = AC3CRC(std::span(frame).subspan(2, boundary - 2));
    for (size_t i = 0; i < 8 * (boundary - 2); ++i) r = (r & 1) != 0 ? (r ^ 0x18005) >> 1 : r >> 1;
    frame[2] = static_cast<uint8_t>(r >> 8);
    frame[3] = static_cast<uint8_t>(r);
    from = boundary;
  }
  const uint16_t crc2 = AC3CRC(std::span(frame).subspan(from, n - 2 - from));
  frame[n - 2] = static_cast<uint8_t>(crc2 >> 8);
  frame[n - 1] = static_cast<uint8_t>(crc2);
}

// An AC-3 frame: syncinfo, bsid, bsmod and acmod, then what `body` writes (the rest of the bit
// stream information and whatever of audio block 0 the test needs), zero padding and CRCs.
// frmsizecod 0 at 48 kHz is a 128-byte frame.
inline Bytes AC3Frame(int bsid, int bsmod, int acmod, const std::function<void(BitWriter&)>& body, int fscod = 0,
                      int frmsizecod = 0, size_t frameBytes = 128) {
  BitWriter w;
  w.Bits(0x0B77, 16).Bits(0, 16).Bits(fscod, 2).Bits(frmsizecod, 6).Bits(bsid, 5).Bits(bsmod, 3).Bits(acmod, 3);
  body(w);
  Bytes frame = w.Take();
  frame.resize(frameBytes, 0);
  FixAC3CRCs(frame, true);
  return frame;
}

// The plain bit stream information after acmod for a 2/0 frame: dsurmod, lfeon, dialnorm and an
// optional compression word, no language code, no production info, no time codes, no
// additional information.
inline void AC3StereoBSI(BitWriter& w, int dialnorm, int compr = -1) {
  w.Bits(0, 2).Bit(0).Bits(dialnorm, 5).Bit(compr >= 0);
  if (compr >= 0) w.Bits(compr, 8);
  w.Bit(0).Bit(0).Bits(0, 2).Bit(0).Bit(0).Bit(0);
}

// Audio block 0 of a 2/0 frame up to its dynamic range word; -1 leaves dynrnge clear.
inline void AC3StereoBlock0(BitWriter& w, int dynrng) {
  w.Bits(0, 4).Bit(dynrng >= 0);
  if (dynrng >= 0) w.Bits(dynrng, 8);
}

// An E-AC-3 frame of (frmsiz + 1) × 2 bytes: syncinfo and the fixed head of the bit stream
// information up to bsid, then what `body` writes, zero padding and crc2. fscod 3 writes
// `numblkscod` as fscod2.
inline Bytes EAC3Frame(int strmtyp, int frmsiz, int fscod, int numblkscod, int acmod, int lfeon, int bsid,
                       const std::function<void(BitWriter&)>& body) {
  BitWriter w;
  w.Bits(0x0B77, 16).Bits(strmtyp, 2).Bits(0, 3).Bits(frmsiz, 11).Bits(fscod, 2).Bits(numblkscod, 2);
  w.Bits(acmod, 3).Bit(lfeon).Bits(bsid, 5);
  body(w);
  Bytes frame = w.Take();
  frame.resize((static_cast<size_t>(frmsiz) + 1) * 2, 0);
  FixAC3CRCs(frame, false);
  return frame;
}

// The frames of a raw AC-3 / E-AC-3 stream, cut by the lengths `frameLength` gives (0 stops).
inline std::vector<std::span<const uint8_t>> SplitFrames(std::span<const uint8_t> stream,
                                                         const std::function<size_t(std::span<const uint8_t>)>& frameLength) {
  std::vector<std::span<const uint8_t>> frames;
  size_t at = 0;
  while (at < stream.size()) {
    const size_t length = frameLength(stream.subspan(at));
    if (length == 0 || at + length > stream.size()) break;
    frames.push_back(stream.subspan(at, length));
    at += length;
  }
  return frames;
}

// The fields of a DTS core frame header.
struct DTSCore {
  int cpf = 0;
  int nblks = 15;
  int fsize = 2012;
  int amode = 2;
  int sfreq = 13;
  int rate = 24;
  int extAudioID = 0;
  int extAudio = 0;
  int lff = 0;
  int pcmr = 0;
};

// A core frame header padded to `bytes`.
inline Bytes DTSCoreFrame(const DTSCore& c, size_t bytes) {
  BitWriter w;
  w.Bits(0x7FFE8001, 32).Bit(1).Bits(31, 5).Bit(c.cpf).Bits(c.nblks, 7).Bits(c.fsize, 14).Bits(c.amode, 6);
  w.Bits(c.sfreq, 4).Bits(c.rate, 5).Bits(0, 5).Bits(c.extAudioID, 3).Bit(c.extAudio).Bit(0).Bits(c.lff, 2).Bit(0);
  if (c.cpf) w.Bits(0xABCD, 16);
  w.Bit(0).Bits(7, 4).Bits(0, 2).Bits(c.pcmr, 3);
  Bytes out = w.Align().Take();
  out.resize(bytes, 0);
  return out;
}

// An extension substream header (substream index 0, short sizes) whose first asset has the
// given bit depth, rate index and channel count, and optionally a 16-bit speaker mask.
inline Bytes ExSSHeader(int depth, int rateIndex, int channels, int mask, bool staticFields = true, bool corrupt = false) {
  Bytes out;
  for (int h = 0; h < 2; ++h) {
    const int size = out.empty() ? 0 : static_cast<int>(out.size());
    BitWriter w;
    w.Bits(0x64582025, 32).Bits(0, 8).Bits(0, 2).Bit(0).Bits(size > 0 ? size - 1 : 0, 8);
    w.Bits(999, 16).Bit(staticFields);
    w.Bits(0, 2).Bits(0, 3).Bit(0).Bits(0, 3).Bits(0, 3);  // one presentation, one asset
    w.Bit(1).Bits(0, 8);                                   // its active mask, the mask's byte
    w.Bit(0).Bits(500, 16);                                // no mix metadata; the asset size
    w.Bits(20, 9).Bits(0, 3).Bit(0).Bit(0).Bit(0);
    w.Bits(depth - 1, 5).Bits(rateIndex, 4).Bits(channels - 1, 8);
    if (mask >= 0) {
      w.Bit(1);
      if (channels > 2) w.Bit(0);
      if (channels > 6) w.Bit(0);
      w.Bit(1).Bits(3, 2).Bits(mask, 16);
    } else {
      w.Bit(0);
    }
    out = w.Align().Take();
    out.resize(std::max<size_t>(out.size() + 2, 8), 0);
  }
  const uint16_t crc = DTSCRCCCITTCompute(std::span(out).subspan(5, out.size() - 7));
  out[out.size() - 2] = static_cast<uint8_t>(crc >> 8);
  out[out.size() - 1] = static_cast<uint8_t>(crc ^ (corrupt ? 1 : 0));
  return out;
}

}  // namespace strev::mediaanalyzer::testing
