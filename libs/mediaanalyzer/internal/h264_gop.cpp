#include "mediaanalyzer/internal/h264_gop.h"

#include <algorithm>
#include <map>

#include "mediaanalyzer/internal/bit_reader.h"
#include "mediaanalyzer/internal/h264_annexb.h"

namespace strev::mediaanalyzer {

namespace {

constexpr size_t kCarryLimit = 4194304;

int GopNALType(std::span<const uint8_t> nal) { return nal[0] & 0x1F; }

struct SliceHeader {
  int64_t firstMB = 0;
  int64_t sliceType = 0;
};

// first_mb_in_slice, slice_type, pic_parameter_set_id, colour_plane_id and frame_num.
std::optional<SliceHeader> ReadSliceHeader(BitReader& r, const H264SPSInfo& sps) {
  const auto [first_mb, first_ok] = r.ReadUEWithOk();
  if (!first_ok) return std::nullopt;
  const auto [slice_type, type_ok] = r.ReadUEWithOk();
  if (!type_ok) return std::nullopt;
  if (!r.ReadUEWithOk().second) return std::nullopt;
  if (sps.SeparateColourPlane && r.ReadBitsValue(2) == kBitsPastEnd) return std::nullopt;
  if (sps.Log2MaxFrameNumMinus4 > 28 || sps.Log2MaxFrameNumMinus4 < 0) return std::nullopt;
  if (r.ReadBitsValue(static_cast<int>(sps.Log2MaxFrameNumMinus4) + 4) == kBitsPastEnd) return std::nullopt;
  return SliceHeader{first_mb, slice_type};
}

}  // namespace

std::optional<H264FieldFlags> H264SliceFieldFlags(std::span<const uint8_t> nal, const H264SPSInfo& sps) {
  if (nal.empty() || sps.FrameMbsOnly) return std::nullopt;
  const std::vector<uint8_t> rbsp = NALToRBSP(nal);
  BitReader r(rbsp);
  if (!ReadSliceHeader(r, sps)) return std::nullopt;
  const int64_t field = r.ReadBitsValue(1);
  if (field == kBitsPastEnd) return std::nullopt;
  if (field == 0) return H264FieldFlags{};
  const int64_t bottom = r.ReadBitsValue(1);
  if (bottom == kBitsPastEnd) return std::nullopt;
  return H264FieldFlags{true, bottom == 1};
}

char H264SlicePictureType(std::span<const uint8_t> nal, int nalType) {
  if (nalType == 5) return 'K';
  const std::vector<uint8_t> rbsp = NALToRBSP(nal);
  BitReader r(rbsp);
  (void)r.ReadUE();
  const auto [slice_type, ok] = r.ReadUEWithOk();
  if (!ok) return 'P';
  switch (slice_type % 5) {
    case 1: return 'B';
    case 2: return 'I';
    default: return 'P';
  }
}

bool H264CountSliceForGOP(std::span<const uint8_t> nal, int /*nalType*/, const H264SPSInfo* sps) {
  if (sps == nullptr || sps->FrameMbsOnly) return true;
  const auto flags = H264SliceFieldFlags(nal, *sps);
  if (flags && flags->field) return !flags->bottom;
  return true;
}

void AppendH264PictureTypes(std::string& types, std::vector<uint8_t>& carry, std::span<const uint8_t> bytes,
                            int limit, const H264SPSInfo* sps, H264GOPDelimiterFlags* flags) {
  if (limit < 1 || types.size() >= static_cast<size_t>(limit) || bytes.empty()) return;
  std::vector<uint8_t> buffer;
  buffer.reserve(carry.size() + bytes.size());
  buffer.insert(buffer.end(), carry.begin(), carry.end());
  buffer.insert(buffer.end(), bytes.begin(), bytes.end());
  const std::span<const uint8_t> data(buffer);
  const auto tail = [&data] {
    const size_t keep = std::min<size_t>(3, data.size());
    return std::vector<uint8_t>(data.end() - static_cast<std::ptrdiff_t>(keep), data.end());
  };

  auto current = FindAnnexBStartCode(data, 0);
  if (!current) {
    carry = data.size() < 4 ? buffer : tail();
    return;
  }
  const auto examine = [&](std::span<const uint8_t> nal) {
    if (nal.empty() || (nal[0] & 0x80)) return;
    const int type = GopNALType(nal);
    if (type == 9 && flags != nullptr) {
      flags->seenAUD = true;
      flags->needSlice = true;
      return;
    }
    if (type != 1 && type != 5) return;
    if (flags != nullptr && flags->seenAUD && !flags->needSlice) return;
    if (H264FirstMBInSlice(nal) != 0 || !H264CountSliceForGOP(nal, type, sps)) return;
    types.push_back(H264SlicePictureType(nal, type));
    if (flags != nullptr && flags->seenAUD) flags->needSlice = false;
  };
  while (types.size() < static_cast<size_t>(limit)) {
    const size_t start = current->pos + current->length;
    if (start >= data.size()) break;
    const auto next = FindAnnexBStartCode(data, start);
    if (!next) {
      if (data.size() <= kCarryLimit) break;  // the unit may still grow: keep it
      examine(data.subspan(start));
      carry = tail();
      return;
    }
    examine(data.subspan(start, next->pos - start));
    current = next;
  }
  if (current->pos == 0) {
    carry = std::move(buffer);
  } else {
    carry.assign(data.begin() + static_cast<std::ptrdiff_t>(current->pos), data.end());
  }
}

H264GOPModeSupport InferH264GOPNModeWithSupport(std::string_view types, char marker, int64_t maxDistance) {
  if (maxDistance <= 0) return {};
  std::map<int64_t, int64_t> counts;
  int64_t total = 0;
  int64_t previous = -1;
  for (size_t i = 0; i < types.size(); ++i) {
    if (types[i] != marker) continue;
    const auto at = static_cast<int64_t>(i);
    if (previous >= 0) {
      const int64_t d = at - previous;
      if (d >= 1 && d <= maxDistance) {
        ++counts[d];
        ++total;
      }
    }
    previous = at;
  }
  H264GOPModeSupport out;
  out.total = total;
  for (const auto& [distance, count] : counts) {  // ascending: ">=" gives ties to the larger distance
    if (count >= out.support) {
      out.mode = distance;
      out.support = count;
    }
  }
  return out;
}

int64_t InferH264GOPNModeConfident(std::string_view types, char marker, int64_t maxDistance) {
  const H264GOPModeSupport s = InferH264GOPNModeWithSupport(types, marker, maxDistance);
  if (s.mode >= 1 && s.support >= 3 && 2 * s.support >= s.total) return s.mode;
  return 0;
}

std::optional<H264GOP> InferH264GOPFromPics(std::string_view types) {
  if (types.size() < 16) return std::nullopt;
  int64_t n = InferH264GOPNModeConfident(types, 'K', 64);
  if (n == 0) n = InferH264GOPNModeConfident(types, 'I', 64);
  std::map<int64_t, int64_t> counts;
  int64_t previous = -1;
  for (size_t i = 0; i < types.size(); ++i) {
    const char c = types[i];
    if (c != 'I' && c != 'K' && c != 'P') continue;
    const auto at = static_cast<int64_t>(i);
    if (previous >= 0) {
      const int64_t d = at - previous;
      if (d >= 1 && d <= 32) ++counts[d];
    }
    previous = at;
  }
  int64_t m = 0;
  int64_t best = 0;
  for (const auto& [distance, count] : counts) {  // ascending: ">" gives ties to the smaller distance
    if (count > best) {
      m = distance;
      best = count;
    }
  }
  if (m > 0 && n > 0) return H264GOP{m, n};
  return std::nullopt;
}

std::optional<H264GOPPicture> ParseH264GOPPicture(std::span<const uint8_t> nal, int nalType, int64_t decodeIndex,
                                                  const H264SPSInfo& sps) {
  if (nal.empty()) return std::nullopt;
  const std::vector<uint8_t> rbsp = NALToRBSP(nal);
  BitReader r(rbsp);
  const auto header = ReadSliceHeader(r, sps);
  if (!header || header->firstMB != 0) return std::nullopt;
  if (!sps.FrameMbsOnly) {
    const int64_t field = r.ReadBitsValue(1);
    if (field == kBitsPastEnd) return std::nullopt;
    if (field == 1) {
      const int64_t bottom = r.ReadBitsValue(1);
      if (bottom != 0) return std::nullopt;  // a bottom field, or unreadable
    }
  }
  if (nalType == 5 && !r.ReadUEWithOk().second) return std::nullopt;
  if (sps.PicOrderCntType != 0 || sps.Log2MaxPicOrderCntMinus4 < 0 || sps.Log2MaxPicOrderCntMinus4 > 28) {
    return std::nullopt;
  }
  const int64_t lsb = r.ReadBitsValue(static_cast<int>(sps.Log2MaxPicOrderCntMinus4) + 4);
  if (lsb == kBitsPastEnd) return std::nullopt;
  H264GOPPicture pic;
  if (nalType == 5) {
    pic.typ = 'I';
  } else {
    static constexpr char kTypes[] = {'P', 'B', 'I', 'S', 'S'};
    pic.typ = static_cast<uint8_t>(kTypes[header->sliceType % 5]);
  }
  pic.poc = lsb;
  pic.decode = decodeIndex;
  pic.idr = nalType == 5;
  pic.ref = (nal[0] & 0x60) != 0;
  return pic;
}

std::string H264DisplayOrderPictureTypes(std::span<const uint8_t> data, int limit,
                                         const std::vector<H264SPSInfo>& spsList) {
  if (limit < 1) return {};
  std::optional<H264SPSInfo> sps;
  if (!spsList.empty() && spsList.front().ProfileID != 0) sps = spsList.front();
  std::vector<std::vector<H264GOPPicture>> groups(1);
  int64_t count = 0;
  int64_t prev_msb = 0;
  int64_t prev_lsb = 0;
  ScanAnnexBNALs(data, [&](std::span<const uint8_t> nal) {
    if (nal[0] & 0x80) return true;
    const int type = GopNALType(nal);
    if (type == 7) {
      sps = ParseH264SPS(nal);
      return true;
    }
    if (!sps || (type != 1 && type != 5)) return true;
    auto pic = ParseH264GOPPicture(nal, type, count, *sps);
    if (!pic) return true;
    ++count;
    if (pic->idr && !groups.back().empty()) groups.emplace_back();
    const int64_t max_lsb = int64_t{1} << (sps->Log2MaxPicOrderCntMinus4 + 4);
    int64_t msb = 0;
    if (pic->idr) {
      prev_msb = 0;
      prev_lsb = 0;
    } else {
      msb = prev_msb;
      if (pic->poc < prev_lsb && prev_lsb - pic->poc >= max_lsb / 2) {
        msb += max_lsb;
      } else if (pic->poc > prev_lsb && pic->poc - prev_lsb > max_lsb / 2) {
        msb -= max_lsb;
      }
    }
    if (pic->ref) {
      prev_msb = msb;
      prev_lsb = pic->poc;
    }
    pic->poc += msb;
    groups.back().push_back(*pic);
    return count < limit;
  });
  std::string types;
  for (auto& group : groups) {
    std::stable_sort(group.begin(), group.end(), [](const H264GOPPicture& a, const H264GOPPicture& b) {
      return a.poc != b.poc ? a.poc < b.poc : a.decode < b.decode;
    });
    for (const auto& pic : group) types.push_back(static_cast<char>(pic.typ));
  }
  return types;
}

namespace {

struct GOPPattern {
  int64_t m = 0;
  int64_t n = 0;
  bool valid = false;
  friend bool operator==(const GOPPattern&, const GOPPattern&) = default;
};

}  // namespace

std::optional<H264GOP> DetectH264GOP(std::string_view types) {
  std::vector<GOPPattern> patterns;
  size_t i = types.find('I');
  while (i != std::string_view::npos) {
    const size_t next = types.find('I', i + 1);
    if (next == std::string_view::npos) break;
    std::vector<size_t> ps;
    for (size_t k = i + 1; k < next; ++k) {
      if (types[k] == 'P') ps.push_back(k);
    }
    if (ps.size() > 1 && ps.front() != i + 1 && ps.back() == next - 1) ps.pop_back();
    GOPPattern p;
    p.m = ps.empty() ? 0 : static_cast<int64_t>(ps.front() - i);
    p.valid = true;
    for (size_t k = 1; k < ps.size(); ++k) {
      if (static_cast<int64_t>(ps[k] - ps[k - 1]) != p.m) p.valid = false;
    }
    p.n = static_cast<int64_t>(next - i);
    patterns.push_back(p);
    i = next;
  }
  if (patterns.size() >= 4 && patterns[0] != patterns[1]) patterns.erase(patterns.begin());
  if (patterns.size() >= 4 && patterns.back() != patterns[patterns.size() - 2]) patterns.pop_back();
  if (patterns.size() < 4 || !patterns.front().valid) return std::nullopt;
  for (const auto& p : patterns) {
    if (p != patterns.front()) return std::nullopt;
  }
  return H264GOP{patterns.front().m, patterns.front().n};
}

std::optional<H264GOP> DetectH264GOPEarliest(std::string_view types) {
  for (size_t end = 1; end <= types.size(); ++end) {
    const char last = types[end - 1];
    if (last != 'I' && last != 'P') continue;
    if (auto gop = DetectH264GOP(types.substr(0, end))) return gop;
  }
  return std::nullopt;
}

std::optional<H264GOP> InferH264GOP(std::span<const uint8_t> data, const std::vector<H264SPSInfo>& spsList) {
  const std::string display = H264DisplayOrderPictureTypes(data, kH264GOPPictureLimit, spsList);
  if (!display.empty()) return DetectH264GOPEarliest(display);
  if (!spsList.empty()) return std::nullopt;
  std::string types;
  std::vector<uint8_t> carry;
  AppendH264PictureTypes(types, carry, data, kH264GOPPictureLimit, nullptr, nullptr);
  return InferH264GOPFromPics(types);
}

std::optional<std::string> H264FirstFieldOrder(std::span<const uint8_t> data, const H264SPSInfo& sps) {
  if (sps.FrameMbsOnly) return std::nullopt;
  std::optional<std::string> order;
  ScanAnnexBNALs(data, [&](std::span<const uint8_t> nal) {
    if ((nal[0] & 0x1B) != 1) return true;
    const auto flags = H264SliceFieldFlags(nal, sps);
    if (!flags || !flags->field) return true;
    order = flags->bottom ? "BFF" : "TFF";
    return false;
  });
  return order;
}

std::string H264FieldPictureStoreMethod(std::span<const uint8_t> data, const H264SPSInfo& sps) {
  if (sps.FrameMbsOnly || sps.MBAFF) return {};
  std::string method;
  ScanAnnexBNALs(data, [&](std::span<const uint8_t> nal) {
    if ((nal[0] & 0x1B) != 1) return true;
    const auto flags = H264SliceFieldFlags(nal, sps);
    if (!flags || !flags->field) return true;
    method = "SeparatedFields";
    return false;
  });
  return method;
}

}  // namespace strev::mediaanalyzer
