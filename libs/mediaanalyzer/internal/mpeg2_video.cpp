#include "mediaanalyzer/internal/mpeg2_video.h"

#include <algorithm>
#include <cstdio>

namespace strev::mediaanalyzer {

namespace {

constexpr uint8_t kDefaultIntraMatrix[64] = {
    8,  16, 19, 22, 26, 27, 29, 34, 16, 16, 22, 24, 27, 29, 34, 37, 19, 22, 26, 27, 29, 34,
    34, 38, 22, 22, 26, 27, 29, 34, 37, 40, 22, 26, 27, 29, 32, 35, 40, 48, 26, 27, 29, 32,
    35, 40, 48, 58, 26, 27, 29, 34, 38, 46, 56, 69, 27, 29, 35, 38, 46, 56, 69, 83};
constexpr size_t kCarryTail = 4096;

bool IsDefaultIntra(const std::vector<uint8_t>& m) {
  if (std::equal(m.begin(), m.end(), kDefaultIntraMatrix)) return true;
  return m[0] == 8 && std::all_of(m.begin() + 1, m.end(), [](uint8_t v) { return v == 16; });
}

bool IsDefaultNonIntra(const std::vector<uint8_t>& m) {
  return std::all_of(m.begin(), m.end(), [](uint8_t v) { return v == 16; });
}

std::string FormatMPEG2MatrixHex(const std::vector<uint8_t>& m) {
  static const char* const kDigits = "0123456789ABCDEF";
  std::string out;
  for (const uint8_t v : m) {
    out += kDigits[v >> 4];
    out += kDigits[v & 15];
  }
  return out;
}

void RefreshMatrixData(MPEG2VideoParser& p) {
  if (!p.intraMatrixData.empty() && !p.nonIntraMatrixData.empty()) {
    p.info.MatrixData = p.intraMatrixData + " / " + p.nonIntraMatrixData;
  } else {
    p.info.MatrixData = p.intraMatrixData.empty() ? p.nonIntraMatrixData : p.intraMatrixData;
  }
}

int ReadMPEG2Field(AC3BitReader& r, int n) {
  const auto v = r.ReadBits(n);
  return v ? static_cast<int>(*v) : -1;
}

const char* MPEG2VideoFormat(int code) {
  static const char* const kFormats[5] = {"Component", "PAL", "NTSC", "SECAM", "MAC"};
  return code >= 0 && code < 5 ? kFormats[code] : "";
}

const char* MPEG2ColourPrimaries(int code) {
  switch (code) {
    case 1: return "BT.709";
    case 4: return "BT.470 M";
    case 5: return "BT.470 BG";
    case 6: return "BT.601 NTSC";
    case 7: return "SMPTE 240M";
    case 9: return "BT.2020";
    default: return "";
  }
}

const char* MPEG2TransferCharacteristics(int code) {
  switch (code) {
    case 1: return "BT.709";
    case 4: return "Gamma 2.2";
    case 5: return "Gamma 2.8";
    case 6: return "BT.601";
    case 7: return "SMPTE 240M";
    case 13: return "sRGB";
    case 14: return "BT.2020 (10-bit)";
    case 15: return "BT.2020 (12-bit)";
    default: return "";
  }
}

const char* MPEG2MatrixCoefficients(int code) {
  switch (code) {
    case 1: return "BT.709";
    case 5: return "BT.470 BG";
    case 6: return "BT.601";
    case 7: return "SMPTE 240M";
    case 9: return "BT.2020 non-constant";
    case 10: return "BT.2020 constant";
    default: return "";
  }
}

void RecordGOPMCount(MPEG2VideoParser& p) {
  if (p.lastAnchorSeen && p.framesSinceAnchor > 0) ++p.gopMCounts[p.framesSinceAnchor];
}

void ParseUserData(MPEG2VideoParser& p, std::span<const uint8_t> unit) {
  if (p.sequenceFactsFrozen || !p.info.EncodedLibrary.empty()) return;
  MPEGVideoWritingLibrary found = ParseMPEGVideoWritingLibrary(unit);
  if (found.library.empty()) return;
  p.info.EncodedLibrary = std::move(found.library);
  p.info.EncodedLibraryName = std::move(found.name);
  p.info.EncodedLibraryVersion = std::move(found.version);
}

// The position of the next 00 00 01 at or after `from` whose start code value is present.
size_t FindMPEG2StartCode(std::span<const uint8_t> data, size_t from) {
  for (size_t q = from; q + 3 < data.size(); ++q) {
    if (data[q] == 0 && data[q + 1] == 0 && data[q + 2] == 1) return q;
  }
  return data.size();
}

}  // namespace

std::string MapMPEG2Profile(int value) {
  const char* profile = nullptr;
  switch ((value >> 4) & 15) {
    case 1: profile = "High"; break;
    case 2: profile = "Spatial"; break;
    case 3: profile = "SNR"; break;
    case 4: profile = "Main"; break;
    case 5: profile = "Simple"; break;
    default: break;
  }
  const char* level = nullptr;
  switch (value & 15) {
    case 4: level = "High"; break;
    case 6: level = "High 1440"; break;
    case 8: level = "Main"; break;
    case 10: level = "Low"; break;
    default: break;
  }
  if (profile == nullptr || level == nullptr) return "";
  return std::string(profile) + "@" + level;
}

std::optional<std::vector<uint8_t>> ReadMPEG2QuantMatrix(AC3BitReader& r) {
  std::vector<uint8_t> m(64);
  for (uint8_t& v : m) {
    const auto b = r.ReadBits(8);
    if (!b) return std::nullopt;
    v = static_cast<uint8_t>(*b);
  }
  return m;
}

MPEGVideoWritingLibrary ClassifyMPEGVideoWritingLibrary(const std::string& text) {
  if (text.find("TMPGEnc") != std::string::npos) {
    std::string t = text;
    if (const size_t at = t.find("encoded by "); at != std::string::npos) t = t.substr(at);
    std::string version;
    if (const size_t at = t.find("(ver. "); at != std::string::npos) {
      version = t.substr(at + 6);
      if (!version.empty() && version.back() == ')') version.pop_back();
    }
    return {t, "TMPGEnc", version};
  }
  if (text.find("Saar Software") != std::string::npos) return {text, text, ""};
  return {};
}

MPEGVideoWritingLibrary ParseMPEGVideoWritingLibrary(std::span<const uint8_t> unit) {
  size_t i = 0;
  while (i < unit.size()) {
    while (i < unit.size() && (unit[i] < 32 || unit[i] > 126)) ++i;
    size_t j = i;
    while (j < unit.size() && unit[j] >= 32 && unit[j] <= 126) ++j;
    if (j > i) {
      std::string run(unit.begin() + static_cast<std::ptrdiff_t>(i), unit.begin() + static_cast<std::ptrdiff_t>(j));
      const size_t first = run.find_first_not_of(" \t");
      const size_t last = run.find_last_not_of(" \t");
      run = first == std::string::npos ? std::string() : run.substr(first, last - first + 1);
      MPEGVideoWritingLibrary found = ClassifyMPEGVideoWritingLibrary(run);
      if (!found.library.empty()) return found;
    }
    i = j;
  }
  return {};
}

void ParseSequenceHeader(MPEG2VideoParser& p, std::span<const uint8_t> unit) {
  if (unit.size() < 8) return;
  p.sawSequence = true;
  AC3BitReader r(unit);
  const int width = ReadMPEG2Field(r, 12);
  const int height = ReadMPEG2Field(r, 12);
  const int aspect = ReadMPEG2Field(r, 4);
  const int frameRateCode = ReadMPEG2Field(r, 4);
  const int bitRateValue = ReadMPEG2Field(r, 18);
  r.SkipBits(1);
  const int vbv = ReadMPEG2Field(r, 10);
  r.SkipBits(1);
  std::optional<std::vector<uint8_t>> intra, nonIntra;
  if (ReadMPEG2Field(r, 1) == 1) {
    intra = ReadMPEG2QuantMatrix(r);
    if (!intra) return;
  }
  if (ReadMPEG2Field(r, 1) == 1) {
    nonIntra = ReadMPEG2QuantMatrix(r);
    if (!nonIntra) return;
  }
  const bool customIntra = intra && !IsDefaultIntra(*intra);
  const bool customNonIntra = nonIntra && !IsDefaultNonIntra(*nonIntra);
  MPEG2VideoInfo& info = p.info;
  if (!p.sequenceFactsFrozen) {
    if (customIntra && p.intraMatrixData.empty()) p.intraMatrixData = FormatMPEG2MatrixHex(*intra);
    if (customNonIntra && p.nonIntraMatrixData.empty()) p.nonIntraMatrixData = FormatMPEG2MatrixHex(*nonIntra);
    RefreshMatrixData(p);
    if (width > 0 && height > 0) {
      info.Width = static_cast<uint64_t>(width);
      info.Height = static_cast<uint64_t>(height);
    }
    p.sequenceAspectCode = static_cast<uint64_t>(aspect);
  }
  if (info.FrameRate == 0) {
    static const uint32_t kRates[9][2] = {{0, 0},    {24000, 1001}, {24, 1}, {25, 1}, {30000, 1001},
                                          {30, 1},   {50, 1},       {60000, 1001}, {60, 1}};
    if (frameRateCode >= 1 && frameRateCode <= 8) {
      info.FrameRateNumer = kRates[frameRateCode][0];
      info.FrameRateDenom = kRates[frameRateCode][1];
      info.FrameRate = static_cast<double>(info.FrameRateNumer) / info.FrameRateDenom;
    }
  }
  if (info.Matrix.empty() && !p.sequenceFactsFrozen) info.Matrix = customIntra || customNonIntra ? "Custom" : "Default";
  if (vbv != 0 && info.BufferSize == 0) info.BufferSize = int64_t{vbv} * 2048;
  if (info.ColorSpace.empty()) info.ColorSpace = "YUV";
  if (info.BitDepth.empty()) info.BitDepth = "8 bits";
  if (bitRateValue != 0x3FFFF) {
    if (info.BitRate == 0) info.BitRate = int64_t{bitRateValue} * 400;
    const int64_t kbps = int64_t{bitRateValue} * 400 / 1000;
    if (!p.maxBitRateSet) {
      p.maxBitRateKbps = kbps;
      p.maxBitRateSet = true;
    } else if (kbps != p.maxBitRateKbps) {
      p.maxBitRateMixed = true;
    }
  }
  if (info.BitRateMode.empty()) info.BitRateMode = "Variable";
}

void ParseExtension(MPEG2VideoParser& p, std::span<const uint8_t> unit) {
  if (unit.size() < 2) return;
  AC3BitReader r(unit);
  const int id = ReadMPEG2Field(r, 4);
  MPEG2VideoInfo& info = p.info;
  if (id == 1) {
    const int profile = ReadMPEG2Field(r, 8);
    const int progressive = ReadMPEG2Field(r, 1);
    if (progressive < 0) return;
    const int chroma = ReadMPEG2Field(r, 2);
    info.Profile = MapMPEG2Profile(profile);
    info.Version = "Version 2";
    if (!p.sequenceFactsFrozen) p.progressiveSeq = progressive == 1;
    info.ChromaSubsampling = chroma == 1 ? "4:2:0" : chroma == 2 ? "4:2:2" : chroma == 3 ? "4:4:4" : "";
    p.gotSeqExt = true;
  } else if (id == 2) {
    const int format = ReadMPEG2Field(r, 3);
    if (format >= 0 && info.Standard.empty()) info.Standard = MPEG2VideoFormat(format);
    if (ReadMPEG2Field(r, 1) != 1) return;
    const int primaries = ReadMPEG2Field(r, 8);
    const int transfer = ReadMPEG2Field(r, 8);
    const int matrix = ReadMPEG2Field(r, 8);
    if (primaries < 0 || transfer < 0 || matrix < 0) return;
    info.ColourDescriptionPresent = true;
    info.ColourPrimaries = MPEG2ColourPrimaries(primaries);
    info.TransferCharacteristics = MPEG2TransferCharacteristics(transfer);
    info.MatrixCoefficients = MPEG2MatrixCoefficients(matrix);
  } else if (id == 3) {
    if (p.sequenceFactsFrozen || !p.sawSequence) return;
    bool custom = false;
    if (ReadMPEG2Field(r, 1) == 1) {
      const auto m = ReadMPEG2QuantMatrix(r);
      if (!m) return;
      if (p.intraMatrixData.empty() && !IsDefaultIntra(*m)) {
        p.intraMatrixData = FormatMPEG2MatrixHex(*m);
        custom = true;
      }
    }
    if (ReadMPEG2Field(r, 1) == 1) {
      const auto m = ReadMPEG2QuantMatrix(r);
      if (!m) return;
      if (p.nonIntraMatrixData.empty() && !IsDefaultNonIntra(*m)) {
        p.nonIntraMatrixData = FormatMPEG2MatrixHex(*m);
        custom = true;
      }
    }
    for (int chroma = 0; chroma < 2; ++chroma) {
      if (ReadMPEG2Field(r, 1) == 1 && !ReadMPEG2QuantMatrix(r)) return;
    }
    if (custom) info.Matrix = "Custom";
    RefreshMatrixData(p);
  } else if (id == 8) {
    if (!p.expectPictureExt) return;
    p.expectPictureExt = false;
    if (!r.SkipBits(16)) return;
    const int intraDC = ReadMPEG2Field(r, 2);
    const int structure = ReadMPEG2Field(r, 2);
    const int topFirst = ReadMPEG2Field(r, 1);
    r.SkipBits(5);
    const int repeatFirst = ReadMPEG2Field(r, 1);
    r.SkipBits(1);
    const int progressiveFrame = ReadMPEG2Field(r, 1);
    if (intraDC >= 0) {
      if (!p.firstIntraDCOk) {
        p.firstIntraDCOk = true;
        p.firstIntraDC = intraDC;
      }
      if (!p.intraFrozen) {
        p.lastIntraDCOk = true;
        p.lastIntraDC = intraDC;
        ++p.intraDCCounts[intraDC];
      }
    }
    if (structure < 0) return;
    ++p.pictureStructures[structure];
    ++p.pictureCount;
    if (progressiveFrame == 1) ++p.progressiveFrames;
    if (repeatFirst == 1) ++p.repeatFirstField;
    if (topFirst == 1) ++p.topFieldFirst;
  }
}

void ParseGOPHeader(MPEG2VideoParser& p, std::span<const uint8_t> unit) {
  if (unit.size() < 4) return;
  AC3BitReader r(unit);
  const int drop = ReadMPEG2Field(r, 1);
  const int hours = ReadMPEG2Field(r, 5);
  const int minutes = ReadMPEG2Field(r, 6);
  r.SkipBits(1);
  const int seconds = ReadMPEG2Field(r, 6);
  const int pictures = ReadMPEG2Field(r, 6);
  const int closed = ReadMPEG2Field(r, 1);
  const int broken = ReadMPEG2Field(r, 1);
  MPEG2VideoInfo& info = p.info;
  if (info.TimeCode.empty()) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d%c%02d", hours, minutes, seconds, drop == 1 ? ';' : ':', pictures);
    info.TimeCode = text;
    info.TimeCodeSource = "Group of pictures header";
  }
  if (!p.firstGOPClosed) p.firstGOPClosed = closed == 1;
  if (!info.GOPDropFrame) info.GOPDropFrame = drop == 1;
  if (!info.GOPClosed) info.GOPClosed = closed == 1;
  if (!info.GOPBrokenLink) info.GOPBrokenLink = broken == 1;
  if (closed == 1) {
    ++p.closedGOPCount;
  } else {
    ++p.openGOPCount;
    p.anyOpenGOP = true;
  }
  if (p.sawGOP && p.currentGOPCount > 0) {
    ++p.gopLengthCounts[p.currentGOPCount];
    if (p.gopLength == 0) p.gopLength = p.currentGOPCount;
  }
  p.currentGOPCount = 0;
  p.finalGOPRecorded = false;
  p.sawGOP = true;
}

void ParsePictureHeader(MPEG2VideoParser& p, std::span<const uint8_t> unit) {
  if (unit.size() < 4) return;
  AC3BitReader r(unit);
  r.SkipBits(10);
  const int type = ReadMPEG2Field(r, 3);
  const int vbvDelay = ReadMPEG2Field(r, 16);
  if (vbvDelay < 0) return;
  p.vbvDelaySeen = true;
  if (vbvDelay == 0xFFFF) p.vbvDelayVariable = true;
  if (type == 3) p.info.BVOP = true;
  if (p.sawGOP) ++p.currentGOPCount;
  if (p.lastISeen) ++p.framesSinceI;
  if (p.lastAnchorSeen) ++p.framesSinceAnchor;
  if (type == 1) {
    if (p.intraFreezeAfterI > 0 && p.iFrameCount >= p.intraFreezeAfterI) p.intraFrozen = true;
    ++p.iFrameCount;
    if (p.lastISeen && p.framesSinceI > 0) ++p.gopNCounts[p.framesSinceI];
    p.framesSinceI = 0;
    p.lastISeen = true;
    RecordGOPMCount(p);
  } else if (type == 2) {
    RecordGOPMCount(p);
  }
  if (type == 1 || type == 2) {
    p.framesSinceAnchor = 0;
    p.lastAnchorSeen = true;
  }
}

void Consume(MPEG2VideoParser& p, std::span<const uint8_t> bytes) {
  // The new bytes are appended to the carry in place, so a long unit that waits for its end is
  // neither copied again on every call nor searched again from its start.
  std::vector<uint8_t> buffer = std::move(p.carry);
  p.carry.clear();
  const size_t carried = buffer.size();
  buffer.insert(buffer.end(), bytes.begin(), bytes.end());
  const std::span<const uint8_t> data(buffer);
  const bool pending = p.rescanFromZero;
  const size_t start = pending || carried < 4 ? 0 : carried - 3;
  // A pending unit starts at 0 and was searched up to pendingSearchFrom already.
  size_t resumeEnd = pending ? std::max<size_t>(p.pendingSearchFrom, 4) : 0;
  p.rescanFromZero = false;
  p.pendingSearchFrom = 0;
  for (size_t pos = start; pos + 4 <= data.size(); ++pos) {
    if (data[pos] != 0 || data[pos + 1] != 0 || data[pos + 2] != 1) continue;
    const uint8_t code = data[pos + 3];
    if (code >= 0x01 && code <= 0xAF) p.expectPictureExt = false;
    const size_t end = FindMPEG2StartCode(data, std::max(pos + 4, pos == 0 ? resumeEnd : size_t{0}));
    resumeEnd = 0;
    if (end == data.size()) {
      if (data.size() - pos > kMPEG2CarryLimit) {
        // A unit this long is damage: it is dropped rather than carried on without bound.
        p.carry.assign(data.end() - 3, data.end());
        return;
      }
      p.rescanFromZero = true;
      p.pendingSearchFrom = data.size() - pos >= 3 ? data.size() - pos - 3 : 0;
      buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(pos));
      p.carry = std::move(buffer);
      return;
    }
    const auto unit = data.subspan(pos + 4, end - pos - 4);
    switch (code) {
      case 0x00:
        p.expectPictureExt = true;
        ParsePictureHeader(p, unit);
        break;
      case 0xB2: ParseUserData(p, unit); break;
      case 0xB3: ParseSequenceHeader(p, unit); break;
      case 0xB5: ParseExtension(p, unit); break;
      case 0xB8: ParseGOPHeader(p, unit); break;
      default: break;
    }
  }
  if (buffer.size() > kCarryTail) buffer.erase(buffer.begin(), buffer.end() - static_cast<std::ptrdiff_t>(kCarryTail));
  p.carry = std::move(buffer);
}

void StartSegment(MPEG2VideoParser& p) {
  if (p.info.Width != 0 && p.info.Height != 0) p.sequenceFactsFrozen = true;
  p.carry.clear();
  p.rescanFromZero = false;
  p.pendingSearchFrom = 0;
  p.expectPictureExt = false;
  p.currentGOPCount = 0;
  p.finalGOPRecorded = false;
  p.sawGOP = false;
  p.framesSinceI = 0;
  p.framesSinceAnchor = 0;
  p.lastISeen = false;
  p.lastAnchorSeen = false;
}

}  // namespace strev::mediaanalyzer
