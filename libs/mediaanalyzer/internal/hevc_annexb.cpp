#include "mediaanalyzer/internal/hevc_annexb.h"

#include "mediaanalyzer/internal/bit_reader.h"
#include "mediaanalyzer/internal/h264_annexb.h"
#include "mediaanalyzer/internal/hevc.h"
#include "mediaanalyzer/internal/hevc_sps.h"

namespace strev::mediaanalyzer {

namespace {
int HEVCNALType(std::span<const uint8_t> nal) { return (nal[0] >> 1) & 0x3F; }
}  // namespace

void ParseHEVCConfigSEI(std::span<const uint8_t> record, HEVCHDRInfo* info) {
  if (info == nullptr) return;
  WalkHEVCConfigArrays(record, [info](int type, std::span<const uint8_t> nal) {
    if (type == 39 || type == 40) ParseHEVCNAL(nal, *info);
    return true;
  });
}

HEVCSampleSPS ParseHEVCNALUnitsLengthPrefixed(std::span<const uint8_t> sample, int nalLengthSize,
                                              HEVCHDRInfo& info) {
  HEVCSampleSPS out;
  if (nalLengthSize < 1 || nalLengthSize > 4) return out;
  const auto size = static_cast<size_t>(nalLengthSize);
  size_t pos = 0;
  while (sample.size() - pos >= size) {
    const uint32_t length = ReadNALSize(sample.subspan(pos), nalLengthSize);
    pos += size;
    if (length == 0 || length > sample.size() - pos) break;
    const auto nal = sample.subspan(pos, length);
    pos += length;
    if (!out.found && nal.size() >= 2 && HEVCNALType(nal) == 33) {
      H264SPSInfo sps = ParseHEVCSPS(nal);
      if (sps.Width != 0 && sps.Height != 0) {
        out.sps = std::move(sps);
        out.found = true;
      }
    }
    ParseHEVCNAL(nal, info);
    if (info.sampleScanDone() && out.found) return out;
  }
  return out;
}

int64_t FindAnnexBStart(std::span<const uint8_t> data, int64_t from, int64_t* codeStart) {
  const auto n = static_cast<int64_t>(data.size());
  for (int64_t p = from < 0 ? 0 : from; p + 3 <= n; ++p) {
    if (data[static_cast<size_t>(p)] != 0 || data[static_cast<size_t>(p + 1)] != 0) continue;
    const uint8_t third = data[static_cast<size_t>(p + 2)];
    int64_t unit = -1;
    if (third == 1) {
      unit = p + 3;
    } else if (third == 0 && p + 3 < n && data[static_cast<size_t>(p + 3)] == 1) {
      unit = p + 4;
    }
    if (unit >= 0) {
      if (codeStart != nullptr) *codeStart = p;
      return unit;
    }
  }
  return -1;
}

void ParseHEVCNALUnitsAnnexB(std::span<const uint8_t> data, HEVCHDRInfo& info) {
  int64_t begin = FindAnnexBStart(data, 0);
  while (begin >= 0) {
    int64_t code = 0;
    const int64_t next = FindAnnexBStart(data, begin + 3, &code);
    const int64_t end = next >= 0 ? code : static_cast<int64_t>(data.size());
    if (end > begin) ParseHEVCNAL(data.subspan(static_cast<size_t>(begin), static_cast<size_t>(end - begin)), info);
    if (info.sampleScanDone() || next < 0) return;
    begin = next;
  }
}

HEVCSampleSPS ParseHEVCSampleHDR(std::span<const uint8_t> sample, int nalLengthSize, HEVCHDRInfo* info) {
  if (info == nullptr || sample.empty()) return {};
  if (nalLengthSize >= 1 && nalLengthSize <= 4) return ParseHEVCNALUnitsLengthPrefixed(sample, nalLengthSize, *info);
  ParseHEVCNALUnitsAnnexB(sample, *info);
  return {};
}

HEVCAnnexBMeta ParseHEVCAnnexBMeta(std::span<const uint8_t> data) {
  HEVCAnnexBMeta out;
  ParseHEVCSampleHDR(data, 0, &out.hdr);
  auto code = FindAnnexBStartCode(data, 0);
  while (code) {
    const size_t start = code->pos + code->length;
    const auto next = FindAnnexBStartCode(data, start);
    const size_t end = next ? next->pos : data.size();
    if (end >= start + 3) {
      const auto nal = data.subspan(start, end - start);
      if (HEVCNALType(nal) == 33) {
        H264SPSInfo sps = ParseHEVCSPS(nal);
        if (sps.Width != 0 && sps.Height != 0) {
          out.fields = BuildHEVCFieldsFromSPS(sps);
          out.sps = std::move(sps);
          out.ok = true;
          return out;
        }
      }
    }
    code = next;
  }
  return out;
}

}  // namespace strev::mediaanalyzer
