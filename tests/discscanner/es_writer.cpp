#include "discscanner/es_writer.h"

namespace strev::discscanner::testing {

void BitWriter::Put(uint64_t value, int bits) {
  for (int i = bits - 1; i >= 0; --i) {
    if (bit_ == 0) bytes_.push_back(0);
    if (i < 64 && ((value >> i) & 1) != 0) bytes_.back() |= static_cast<uint8_t>(0x80 >> bit_);
    bit_ = (bit_ + 1) % 8;
  }
}

void BitWriter::UE(uint64_t value) {
  const uint64_t v = value + 1;
  int bits = 0;
  while ((v >> bits) > 1) ++bits;
  Put(0, bits);
  Put(v, bits + 1);
}

void BitWriter::SE(int64_t value) { UE(value > 0 ? static_cast<uint64_t>(2 * value - 1) : static_cast<uint64_t>(-2 * value)); }

void BitWriter::Align() {
  if (bit_ != 0) Put(0, 8 - bit_);
}

void BitWriter::Trailing() {
  Put(1, 1);
  Align();
}

std::vector<uint8_t> AnnexB(const std::vector<uint8_t>& header, const std::vector<uint8_t>& rbsp, bool four_byte_start) {
  std::vector<uint8_t> out;
  if (four_byte_start) out.push_back(0);
  out.insert(out.end(), {0, 0, 1});
  out.insert(out.end(), header.begin(), header.end());
  int zeros = 0;
  for (const uint8_t b : rbsp) {
    if (zeros >= 2 && b <= 3) {
      out.push_back(3);
      zeros = 0;
    }
    out.push_back(b);
    zeros = b == 0 ? zeros + 1 : 0;
  }
  return out;
}

std::vector<uint8_t> HevcSpsNal(const HevcSps& s) {
  BitWriter w;
  w.Put(0, 4);
  w.Put(static_cast<uint64_t>(s.maxSubLayersMinus1), 3);
  w.Put(1, 1);
  // profile_tier_level
  w.Put(0, 2);
  w.Put(static_cast<uint64_t>(s.tier), 1);
  w.Put(static_cast<uint64_t>(s.profileIdc), 5);
  w.Put(s.profileIdc < 32 ? (uint64_t{1} << (31 - s.profileIdc)) : 0, 32);
  w.Put(uint64_t{0xB} << 44, 48);  // progressive, interlaced, non-packed, frame-only flags
  w.Put(static_cast<uint64_t>(s.levelIdc), 8);
  const int n = s.maxSubLayersMinus1;
  for (int i = 0; i < n; ++i) {
    const auto flags = i < static_cast<int>(s.subLayerFlags.size()) ? s.subLayerFlags[i] : std::pair{false, false};
    w.Put(flags.first, 1);
    w.Put(flags.second, 1);
  }
  if (n > 0) {
    for (int i = n; i < 8; ++i) w.Put(0, 2);
  }
  for (int i = 0; i < n; ++i) {
    const auto flags = i < static_cast<int>(s.subLayerFlags.size()) ? s.subLayerFlags[i] : std::pair{false, false};
    if (flags.first) {
      w.Put(0x2A, 8);  // a sub-layer profile that is not zero, to catch a skipped count that is off
      w.Put(0, 80);
    }
    if (flags.second) w.Put(0x5D, 8);
  }
  w.UE(static_cast<uint64_t>(s.spsId));
  w.UE(static_cast<uint64_t>(s.chromaFormatIdc));
  if (s.chromaFormatIdc == 3) w.Put(0, 1);
  w.UE(static_cast<uint64_t>(s.width));
  w.UE(static_cast<uint64_t>(s.height));
  w.Put(s.conformance ? 1 : 0, 1);
  if (s.conformance) {
    for (const int v : *s.conformance) w.UE(static_cast<uint64_t>(v));
  }
  w.UE(static_cast<uint64_t>(s.bitDepthLumaMinus8));
  w.UE(static_cast<uint64_t>(s.bitDepthChromaMinus8));
  w.UE(4);  // log2_max_pic_order_cnt_lsb_minus4
  w.Put(1, 1);  // sub-layer ordering info for every sub-layer
  for (int i = 0; i <= n; ++i) {
    w.UE(4);
    w.UE(2);
    w.UE(0);
  }
  for (const int v : {0, 3, 0, 3, 1, 1}) w.UE(static_cast<uint64_t>(v));
  w.Put(s.scalingList ? 1 : 0, 1);
  if (s.scalingList) {
    w.Put(1, 1);  // sps_scaling_list_data_present_flag
    for (int size_id = 0; size_id < 4; ++size_id) {
      for (int m = 0; m < (size_id == 3 ? 2 : 6); ++m) {
        const bool explicit_coefficients = (m % 2 == 0);
        w.Put(explicit_coefficients ? 1 : 0, 1);
        if (!explicit_coefficients) {
          w.UE(static_cast<uint64_t>(m > 0 ? 1 : 0));
          continue;
        }
        const int coefficients = std::min(64, 1 << (4 + 2 * size_id));
        if (size_id > 1) w.SE(-3);
        for (int k = 0; k < coefficients; ++k) w.SE(k % 5 - 2);
      }
    }
  }
  w.Put(1, 1);  // amp
  w.Put(1, 1);  // sao
  w.Put(0, 1);  // pcm
  if (s.shortTermSets) {
    w.UE(3);
    // Set 0: two negative and one positive picture.
    w.UE(2);
    w.UE(1);
    for (int k = 0; k < 3; ++k) {
      w.UE(static_cast<uint64_t>(k));
      w.Put(1, 1);
    }
    // Set 1, predicted from set 0 (3 deltas, so j = 0 … 3): three entries kept.
    w.Put(1, 1);
    w.Put(0, 1);
    w.UE(0);
    w.Put(1, 1);             // j0 used
    w.Put(0, 1), w.Put(1, 1);  // j1 not used, delta used
    w.Put(0, 1), w.Put(0, 1);  // j2 neither
    w.Put(1, 1);             // j3 used
    // Set 2, predicted from set 1 (3 deltas): j = 0 … 3.
    w.Put(1, 1);
    w.Put(1, 1);
    w.UE(1);
    for (int j = 0; j < 4; ++j) w.Put(1, 1);
  } else {
    w.UE(0);
  }
  w.Put(s.longTerm ? 1 : 0, 1);
  if (s.longTerm) {
    w.UE(2);
    w.Put(0xA5, 8);
    w.Put(1, 1);
    w.Put(0x5A, 8);
    w.Put(0, 1);
  }
  w.Put(1, 1);  // temporal mvp
  w.Put(1, 1);  // strong intra smoothing
  w.Put(s.vui ? 1 : 0, 1);
  if (s.vui) {
    w.Put(1, 1);    // aspect_ratio_info_present_flag
    w.Put(255, 8);  // extended SAR
    w.Put(4, 16);
    w.Put(3, 16);
    w.Put(0, 1);  // overscan
    w.Put(s.videoSignal ? 1 : 0, 1);
    if (s.videoSignal) {
      w.Put(5, 3);
      w.Put(s.fullRange ? 1 : 0, 1);
      w.Put(s.colourDescription ? 1 : 0, 1);
      if (s.colourDescription) {
        w.Put(static_cast<uint64_t>(s.primaries), 8);
        w.Put(static_cast<uint64_t>(s.transfer), 8);
        w.Put(static_cast<uint64_t>(s.matrix), 8);
      }
    }
    w.Put(0, 8);  // the rest of the VUI: no chroma location, timing or restrictions
  }
  w.Put(0, 1);  // sps_extension_present_flag
  w.Trailing();
  return AnnexB({0x42, 0x01}, w.Bytes());
}

std::vector<uint8_t> HevcPpsNal(int pps_id, int sps_id, bool dependent_slices, int extra_slice_bits) {
  BitWriter w;
  w.UE(static_cast<uint64_t>(pps_id));
  w.UE(static_cast<uint64_t>(sps_id));
  w.Put(dependent_slices ? 1 : 0, 1);
  w.Put(0, 1);
  w.Put(static_cast<uint64_t>(extra_slice_bits), 3);
  w.Put(0, 8);
  w.Trailing();
  return AnnexB({0x44, 0x01}, w.Bytes());
}

std::vector<uint8_t> HevcSliceNal(int nal_type, int pps_id, int slice_type, bool first, int extra_bits) {
  BitWriter w;
  w.Put(first ? 1 : 0, 1);
  if (nal_type >= 16 && nal_type <= 23) w.Put(0, 1);
  w.UE(static_cast<uint64_t>(pps_id));
  if (first) {
    w.Put((uint64_t{1} << extra_bits) - 1, extra_bits);  // reserved bits set, to catch a skip that is off
    w.UE(static_cast<uint64_t>(slice_type));
  }
  w.Put(0x35, 8);
  w.Trailing();
  return AnnexB({static_cast<uint8_t>(nal_type << 1), 0x01}, w.Bytes(), false);
}

std::vector<uint8_t> HevcSeiNal(const std::vector<std::pair<int, std::vector<uint8_t>>>& messages) {
  std::vector<uint8_t> rbsp;
  for (const auto& [type, payload] : messages) {
    int t = type;
    while (t >= 255) {
      rbsp.push_back(255);
      t -= 255;
    }
    rbsp.push_back(static_cast<uint8_t>(t));
    size_t size = payload.size();
    while (size >= 255) {
      rbsp.push_back(255);
      size -= 255;
    }
    rbsp.push_back(static_cast<uint8_t>(size));
    rbsp.insert(rbsp.end(), payload.begin(), payload.end());
  }
  rbsp.push_back(0x80);
  return AnnexB({0x4E, 0x01}, rbsp);
}

std::vector<uint8_t> MasteringDisplayPayload(const MasteringDisplay& md) {
  BitWriter w;
  for (const uint16_t v : md.primaries) w.Put(v, 16);
  w.Put(md.maxLuminance, 32);
  w.Put(md.minLuminance, 32);
  return w.Bytes();
}

std::vector<uint8_t> ContentLightPayload(uint16_t max_cll, uint16_t max_fall) {
  return {static_cast<uint8_t>(max_cll >> 8), static_cast<uint8_t>(max_cll), static_cast<uint8_t>(max_fall >> 8),
          static_cast<uint8_t>(max_fall)};
}

std::vector<uint8_t> Hdr10PlusPayload() {
  BitWriter w;
  w.Put(0xB5, 8);
  w.Put(0x003C, 16);
  w.Put(0x0001, 16);
  w.Put(4, 8);
  w.Put(1, 8);
  w.Put(1, 2);
  w.Put(0, 6);
  w.Put(0x12345678, 32);
  return w.Bytes();
}

std::vector<uint8_t> AvcAud(int primary_pic_type) {
  return {0, 0, 0, 1, 0x09, static_cast<uint8_t>(primary_pic_type << 5 | 0x10)};
}

std::vector<uint8_t> AvcSpsStart(int profile_idc, uint8_t constraints, int level_idc, uint8_t nal_header) {
  return {0, 0, 0, 1, nal_header, static_cast<uint8_t>(profile_idc), constraints, static_cast<uint8_t>(level_idc),
          0xAC, 0xD9, 0x40};
}

namespace {

constexpr int kRates[19] = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 448, 512, 576, 640};
constexpr int kWords441[19] = {69, 87, 104, 121, 139, 174, 208, 243, 278, 348, 417, 487, 557, 696, 835, 975, 1114, 1253, 1393};

// A/52 Table 5.18: 16-bit words per syncframe.
int Ac3Words(int fscod, int frmsizecod) {
  const int r = kRates[frmsizecod / 2];
  if (fscod == 0) return 2 * r;
  if (fscod == 2) return 3 * r;
  return kWords441[frmsizecod / 2] + (frmsizecod & 1);
}

void PadTo(BitWriter& w, size_t bytes) {
  w.Align();
  while (w.Bytes().size() < bytes) w.Put(0, 8);
}

}  // namespace

std::vector<uint8_t> BuildAc3Frame(const Ac3Frame& f) {
  BitWriter w;
  w.Put(0x0B77, 16);
  w.Put(0, 16);  // crc1
  w.Put(static_cast<uint64_t>(f.fscod), 2);
  w.Put(static_cast<uint64_t>(f.frmsizecod), 6);
  w.Put(static_cast<uint64_t>(f.bsid), 5);
  w.Put(0, 3);  // bsmod
  w.Put(static_cast<uint64_t>(f.acmod), 3);
  if ((f.acmod & 1) != 0 && f.acmod != 1) w.Put(1, 2);
  if ((f.acmod & 4) != 0) w.Put(1, 2);
  if (f.acmod == 2) w.Put(static_cast<uint64_t>(f.dsurmod), 2);
  w.Put(static_cast<uint64_t>(f.lfeon), 1);
  w.Put(static_cast<uint64_t>(f.dialnorm), 5);
  w.Put(1, 1);  // compre
  w.Put(0x55, 8);
  w.Put(0, 1);  // langcode
  w.Put(1, 1);  // audprodie
  w.Put(0x2B, 7);
  if (f.acmod == 0) {
    w.Put(20, 5);
    w.Put(0, 1);
    w.Put(1, 1);
    w.Put(0x33, 8);
    w.Put(0, 1);
  }
  w.Put(0, 2);  // copyrightb, origbs
  if (f.bsid == 6) {
    w.Put(1, 1);  // xbsi1e
    w.Put(0x2AAA, 14);
    w.Put(f.dsurexmod >= 0 ? 1 : 0, 1);
    if (f.dsurexmod >= 0) {
      w.Put(static_cast<uint64_t>(f.dsurexmod), 2);
      w.Put(1, 2);
      w.Put(0, 10);
    }
  } else {
    w.Put(0, 2);  // timecod1e, timecod2e
  }
  w.Put(0, 1);  // addbsie
  PadTo(w, static_cast<size_t>(Ac3Words(f.fscod, f.frmsizecod) * 2));
  return w.Bytes();
}

std::vector<uint8_t> BuildEac3Frame(const Eac3Frame& f) {
  BitWriter w;
  w.Put(0x0B77, 16);
  w.Put(static_cast<uint64_t>(f.strmtyp), 2);
  w.Put(static_cast<uint64_t>(f.substreamid), 3);
  w.Put(static_cast<uint64_t>(f.bytes / 2 - 1), 11);
  w.Put(static_cast<uint64_t>(f.fscod), 2);
  w.Put(static_cast<uint64_t>(f.numblkscod), 2);
  w.Put(static_cast<uint64_t>(f.acmod), 3);
  w.Put(static_cast<uint64_t>(f.lfeon), 1);
  w.Put(16, 5);
  w.Put(static_cast<uint64_t>(f.dialnorm), 5);
  w.Put(0, 1);  // compre
  if (f.acmod == 0) {
    w.Put(31, 5);
    w.Put(0, 1);
  }
  if (f.strmtyp == 1) {
    w.Put(f.chanmap ? 1 : 0, 1);
    if (f.chanmap) w.Put(*f.chanmap, 16);
  }
  w.Put(0, 16);  // mixmdate, infomdate and other flags clear
  if (f.jocObjects) {
    w.Align();
    BitWriter emdf;
    emdf.Put(static_cast<uint64_t>(f.emdfVersion), 2);
    emdf.Put(0, 3);  // key id
    if (f.emdfEndBeforeJoc) emdf.Put(0, 5);
    emdf.Put(14, 5);
    emdf.Put(0, 4);  // no sample offset, duration, group id or codec data
    emdf.Put(1, 1);  // discard_unknown_payload
    emdf.Put(3, 8);  // payload size (variable_bits(8), no continuation)
    emdf.Put(0, 1);
    emdf.Put(1, 3);  // downmix configuration index
    emdf.Put(static_cast<uint64_t>(*f.jocObjects), 6);
    emdf.Put(0, 15);
    emdf.Put(0, 5);  // payload id 0 ends the container
    emdf.Align();
    w.Put(0x5838, 16);
    w.Put(emdf.Bytes().size(), 16);
    for (const uint8_t b : emdf.Bytes()) w.Put(b, 8);
  }
  PadTo(w, static_cast<size_t>(f.bytes));
  return w.Bytes();
}

std::vector<uint8_t> BuildDtsCore(const DtsCore& d) {
  BitWriter w;
  w.Put(0x7FFE8001, 32);
  w.Put(1, 1);   // FTYPE
  w.Put(31, 5);  // SHORT
  w.Put(d.cpf ? 1 : 0, 1);
  w.Put(15, 7);  // NBLKS
  w.Put(static_cast<uint64_t>(d.fsize), 14);
  w.Put(9, 6);  // AMODE
  w.Put(static_cast<uint64_t>(d.sfreq), 4);
  w.Put(static_cast<uint64_t>(d.rate), 5);
  w.Put(0, 8);
  w.Put(static_cast<uint64_t>(d.extAudio), 1);
  w.Put(1, 1);  // ASPF
  w.Put(static_cast<uint64_t>(d.lff), 2);
  w.Put(0, 1);  // HFLAG
  if (d.cpf) w.Put(0xFFFF, 16);
  w.Put(0x35, 7);  // FILTS, VERNUM, CHIST
  w.Put(static_cast<uint64_t>(d.pcmr), 3);
  w.Put(0, 2);
  w.Put(static_cast<uint64_t>(d.dialnorm), 4);
  w.Put(0, 4);  // SUBFS
  w.Put(static_cast<uint64_t>(d.pchs), 3);
  PadTo(w, 64);
  return w.Bytes();
}

std::vector<uint8_t> BuildDtsHdHeader(const DtsHdHeader& h) {
  BitWriter w;
  w.Put(0x64582025, 32);
  w.Put(0, 8);
  w.Put(static_cast<uint64_t>(h.extSSIndex), 2);
  w.Put(0, 1);  // header size type
  w.Put(40, 8);
  w.Put(2000, 16);
  w.Put(h.staticFields ? 1 : 0, 1);
  if (h.staticFields) {
    w.Put(0, 5);
    w.Put(0, 1);  // no time stamp
    w.Put(0, 3);  // one presentation
    w.Put(0, 3);  // one asset
    w.Put(1, h.extSSIndex + 1);
    for (int index = 0; index <= h.extSSIndex; index += 2) w.Put(1, 8);
    w.Put(0, 1);  // no mix metadata
  }
  w.Put(1990, 16);  // asset size
  w.Put(60, 9);
  w.Put(0, 3);
  if (h.staticFields) {
    w.Put(0, 1);
    w.Put(0, 1);
    w.Put(0, 1);
    w.Put(static_cast<uint64_t>(h.bitResolution - 1), 5);
    w.Put(static_cast<uint64_t>(h.maxSampleRate), 4);
    w.Put(static_cast<uint64_t>(h.totalChannels - 1), 8);
    w.Put(h.speakerMask ? 1 : 0, 1);
    if (h.speakerMask) {
      if (h.totalChannels > 2) w.Put(0, 1);
      if (h.totalChannels > 6) w.Put(0, 1);
      w.Put(1, 1);
      w.Put(3, 2);
      w.Put(*h.speakerMask, 16);
    }
  }
  PadTo(w, 48);
  return w.Bytes();
}

std::vector<uint8_t> BuildTrueHdSync(const TrueHdSync& t) {
  BitWriter w;
  w.Put(0xF8726FBA, 32);
  w.Put(static_cast<uint64_t>(t.rateCode), 4);
  w.Put(0, 15);
  w.Put(t.channelFlags, 13);
  w.Put(0, 49);
  w.Put(static_cast<uint64_t>(t.peakRate), 15);
  w.Put(0, 79);
  w.Put(t.extraChannelMeaning ? 1 : 0, 1);
  w.Put(static_cast<uint64_t>(t.lengthCode), 4);
  w.Put(static_cast<uint64_t>(t.value), 4);
  for (const uint8_t b : t.extra) w.Put(b, 8);
  PadTo(w, 64);
  return w.Bytes();
}

std::vector<uint8_t> PgsComposition(int width, int height, const std::vector<bool>& forced_objects, bool cropped) {
  std::vector<uint8_t> body = {static_cast<uint8_t>(width >> 8), static_cast<uint8_t>(width),
                               static_cast<uint8_t>(height >> 8), static_cast<uint8_t>(height),
                               0x10, 0, 1, 0x80, 0, 0, static_cast<uint8_t>(forced_objects.size())};
  for (const bool forced : forced_objects) {
    const uint8_t flags = static_cast<uint8_t>((forced ? 0x40 : 0) | (cropped ? 0x80 : 0));
    body.insert(body.end(), {0, 0, 0, flags, 0, 10, 0, 20});
    if (cropped) body.insert(body.end(), 8, 0);
  }
  std::vector<uint8_t> out = {0x16, static_cast<uint8_t>(body.size() >> 8), static_cast<uint8_t>(body.size())};
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

std::vector<uint8_t> PgsObject() { return {0x15, 0, 4, 0, 1, 0, 0xC0}; }

std::vector<uint8_t> PgsEnd() { return {0x80, 0, 0}; }

}  // namespace strev::discscanner::testing
