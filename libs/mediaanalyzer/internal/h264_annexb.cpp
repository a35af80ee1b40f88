#include "mediaanalyzer/internal/h264_annexb.h"

#include <fmt/format.h>

#include <cstring>
#include <map>

#include "mediaanalyzer/internal/bit_reader.h"
#include "mediaanalyzer/internal/mp4_codec.h"

namespace strev::mediaanalyzer {

std::optional<AnnexBStartCode> FindAnnexBStartCode(std::span<const uint8_t> data, size_t from) {
  const size_t n = data.size();
  for (size_t i = from; i + 3 < n; ++i) {
    if (data[i + 1] != 0) {
      ++i;  // neither i nor i + 1 can begin a start code
      continue;
    }
    if (data[i] != 0) continue;
    if (data[i + 2] == 1) return AnnexBStartCode{i, 3};
    if (data[i + 2] == 0 && data[i + 3] == 1) return AnnexBStartCode{i, 4};
  }
  return std::nullopt;
}

void ScanAnnexBNALs(std::span<const uint8_t> data, const NALVisitor& visit) {
  size_t pos = 0;
  while (data.size() - pos >= 4) {
    const auto code = FindAnnexBStartCode(data, pos);
    if (!code) return;
    const size_t start = code->pos + code->length;
    const auto next = FindAnnexBStartCode(data, start);
    const size_t end = next ? next->pos : data.size();
    if (end > start && !visit(data.subspan(start, end - start))) return;
    if (!next) return;
    pos = next->pos;
  }
}

namespace {

// A payloadType or payloadSize: a run of 0xFF bytes (255 each) and the byte that ends it.
std::optional<uint64_t> ReadSEIValue(std::span<const uint8_t> rbsp, size_t& pos) {
  uint64_t value = 0;
  while (pos < rbsp.size()) {
    const uint8_t b = rbsp[pos++];
    value += b;
    if (b != 0xFF) return value;
  }
  return std::nullopt;
}

}  // namespace

bool ScanSEIPayloads(std::span<const uint8_t> rbsp, const SEIVisitor& visit) {
  size_t pos = 0;
  while (pos < rbsp.size()) {
    const auto type = ReadSEIValue(rbsp, pos);
    if (!type) return true;
    const auto size = ReadSEIValue(rbsp, pos);
    if (!size || *size > rbsp.size() - pos) return true;
    if (!visit(*type, rbsp.subspan(pos, static_cast<size_t>(*size)))) return false;
    pos += static_cast<size_t>(*size);
  }
  return true;
}

namespace {

int NALType(std::span<const uint8_t> nal) { return nal[0] & 0x1F; }
bool IsSlice(std::span<const uint8_t> nal) { return (nal[0] & 0x1B) == 1; }

// Visits the SEI messages of every SEI NAL unit of an Annex B buffer until the visitor stops.
void ScanAnnexBSEI(std::span<const uint8_t> data, const SEIVisitor& visit) {
  ScanAnnexBNALs(data, [&](std::span<const uint8_t> nal) {
    if (NALType(nal) != 6) return true;
    const std::vector<uint8_t> rbsp = NALToRBSP(nal);
    return ScanSEIPayloads(rbsp, visit);
  });
}

}  // namespace

H264AnnexBDetails ParseH264AnnexBDetails(std::span<const uint8_t> data) {
  std::optional<H264SPSInfo> sps;
  std::optional<bool> cabac;
  bool slice = false;
  ScanAnnexBNALs(data, [&](std::span<const uint8_t> nal) {
    if (nal[0] & 0x80) return true;
    const int type = NALType(nal);
    if (type == 7) {
      sps = ParseH264SPS(nal);
    } else if (type == 8) {
      cabac = ParseH264PPSCabac(nal).first;
    } else if (IsSlice(nal)) {
      slice = true;
    }
    return true;
  });
  H264AnnexBDetails out;
  if (!sps || !cabac || !slice) return out;
  const std::string profile = MapAVCProfile(sps->ProfileID);
  if (profile.empty() || sps->Width == 0 || sps->Height == 0 || !IsValidAVCLevel(sps->LevelID)) return out;
  if ((profile == "Baseline" || profile == "Extended") && *cabac) return out;
  const std::string level = FormatAVCLevel(sps->LevelID);
  out.fields = BuildH264Fields(profile, level, cabac, false, true, *sps);
  out.sps = *sps;
  out.config.profile = profile;
  out.config.level = level;
  out.config.cabac = cabac;
  out.ok = true;
  return out;
}

std::optional<int64_t> H264FirstMBInSlice(std::span<const uint8_t> nal) {
  const std::vector<uint8_t> rbsp = NALToRBSP(nal);
  if (rbsp.empty()) return std::nullopt;
  BitReader r(rbsp);
  const auto [first_mb, ok] = r.ReadUEWithOk();
  if (!ok) return std::nullopt;
  return first_mb;
}

int64_t H264SliceCountAnnexB(std::span<const uint8_t> data) {
  std::map<int64_t, int64_t> pictures;  // slice count -> occurrences
  int64_t running = 0;
  ScanAnnexBNALs(data, [&](std::span<const uint8_t> nal) {
    if (IsSlice(nal)) {
      if (H264FirstMBInSlice(nal) == 0 && running > 0) {
        ++pictures[running];
        running = 0;
      }
      ++running;
    } else if (NALType(nal) == 9) {
      if (running >= 1) ++pictures[running];
      running = 0;
    }
    return true;
  });
  if (running > 0) ++pictures[running];
  int64_t best = 0;
  int64_t best_count = 0;
  for (const auto& [slices, count] : pictures) {  // ascending, so ">=" lets the larger count win ties
    if (count >= best_count) {
      best = slices;
      best_count = count;
    }
  }
  return best;
}

std::string FormatTimeCode(int64_t hours, int64_t minutes, int64_t seconds, int64_t frames, int64_t counting_type) {
  return fmt::format("{:02d}:{:02d}:{:02d}{}{:02d}", hours, minutes, seconds, counting_type == 4 ? ";" : ":", frames);
}

std::optional<std::string> ParseH264PicTimingTimeCode(std::span<const uint8_t> payload, const H264SPSInfo& sps) {
  if (!sps.PicStructPresent || payload.empty()) return std::nullopt;
  BitReader r(payload);
  const auto read = [&r](int64_t n, int64_t& out) {
    out = r.ReadBitsValue(static_cast<int>(std::min<int64_t>(n, 64)));
    return out != kBitsPastEnd;
  };
  int64_t ignored = 0;
  if (sps.CpbDpbDelaysPresent) {
    if (!read(sps.CpbRemovalDelayLength, ignored) || !read(sps.DpbOutputDelayLength, ignored)) return std::nullopt;
  }
  int64_t pic_struct = 0;
  if (!read(4, pic_struct) || pic_struct > 8) return std::nullopt;
  static constexpr int kNumClockTS[] = {1, 1, 1, 2, 2, 3, 3, 2, 3};
  for (int i = 0; i < kNumClockTS[pic_struct]; ++i) {
    int64_t clock_timestamp_flag = 0;
    if (!read(1, clock_timestamp_flag)) return std::nullopt;
    if (clock_timestamp_flag == 0) continue;
    int64_t counting_type = 0, full = 0, n_frames = 0;
    if (!read(2, ignored) || !read(1, ignored) || !read(5, counting_type) || !read(1, full) || !read(1, ignored) ||
        !read(1, ignored) || !read(8, n_frames)) {
      return std::nullopt;
    }
    int64_t seconds = 0, minutes = 0, hours = 0;
    bool complete = false;
    if (full == 1) {
      if (!read(6, seconds) || !read(6, minutes) || !read(5, hours)) return std::nullopt;
      complete = true;
    } else {
      int64_t flag = 0;
      if (!read(1, flag)) return std::nullopt;
      if (flag == 1) {
        if (!read(6, seconds) || !read(1, flag)) return std::nullopt;
        if (flag == 1) {
          if (!read(6, minutes) || !read(1, flag)) return std::nullopt;
          if (flag == 1) {
            if (!read(5, hours)) return std::nullopt;
            complete = true;
          }
        }
      }
    }
    if (sps.TimeOffsetLength > 0 && !read(sps.TimeOffsetLength, ignored)) return std::nullopt;
    if (!complete) return std::nullopt;
    return FormatTimeCode(hours, minutes, seconds, n_frames, counting_type);
  }
  return std::nullopt;
}

std::string H264TimeCodeFromAnnexB(std::span<const uint8_t> data, const H264SPSInfo& sps) {
  std::string result;
  ScanAnnexBSEI(data, [&](uint64_t type, std::span<const uint8_t> payload) {
    if (type != 1) return true;
    if (auto tc = ParseH264PicTimingTimeCode(payload, sps)) {
      result = std::move(*tc);
      return false;
    }
    return true;
  });
  return result;
}

int H264ActiveFormatDescriptionFromAnnexB(std::span<const uint8_t> data) {
  static constexpr uint8_t kPrefix[] = {0xB5, 0x00, 0x31, 'D', 'T', 'G', '1'};
  int afd = 0;
  ScanAnnexBSEI(data, [&](uint64_t type, std::span<const uint8_t> payload) {
    if (type != 4 || payload.size() < 9) return true;
    if (std::memcmp(payload.data(), kPrefix, sizeof kPrefix) != 0 || !(payload[7] & 0x40)) return true;
    afd = payload[8] & 0x0F;
    return false;
  });
  return afd;
}

}  // namespace strev::mediaanalyzer
