#include "mediaanalyzer/internal/mpeg_ts_video.h"

#include <algorithm>

#include "mediaanalyzer/internal/dvb_subtitle.h"
#include "mediaanalyzer/internal/h264.h"
#include "mediaanalyzer/internal/h264_annexb.h"
#include "mediaanalyzer/internal/h264_gop.h"
#include "mediaanalyzer/internal/hevc_annexb.h"
#include "mediaanalyzer/internal/mp4_codec.h"
#include "mediaanalyzer/internal/mpeg_ts_captions.h"
#include "mediaanalyzer/internal/mpeg_ts_pes.h"
#include "mediaanalyzer/internal/vc1.h"
#include "mediaanalyzer/internal/x264.h"

namespace strev::mediaanalyzer {
namespace mpeg_ts_video_detail {

constexpr int kGOPPictureLimit = 512;

bool TSAVCLevel(int level) {
  return (level >= 9 && level <= 13) || (level >= 20 && level <= 22) || (level >= 30 && level <= 32) ||
         (level >= 40 && level <= 42) || (level >= 50 && level <= 52) || (level >= 60 && level <= 62);
}

void MergeHEVCHDR(TSStream& s, const HEVCHDRInfo& h) {
  HEVCHDRInfo& d = s.hevcHDR;
  if (d.masteringPrimaries.empty()) d.masteringPrimaries = h.masteringPrimaries;
  if (!d.hasMastering && h.hasMastering) {
    d.masteringLuminanceMin = h.masteringLuminanceMin;
    d.masteringLuminanceMax = h.masteringLuminanceMax;
    d.hasMastering = true;
  }
  if (d.maxCLL == 0 && h.maxCLL != 0) d.maxCLL = h.maxCLL;
  if (d.maxFALL == 0 && h.maxFALL != 0) d.maxFALL = h.maxFALL;
  if (!d.hdr10Plus && h.hdr10Plus) {
    d.hdr10Plus = true;
    d.hdr10PlusVersion = h.hdr10PlusVersion;
    d.hdr10PlusToneMapping = h.hdr10PlusToneMapping;
  }
  if (d.timeCode.empty()) d.timeCode = h.timeCode;
  if (s.writingLibrary.empty()) s.writingLibrary = h.x265Library;
  if (s.encoding.empty()) s.encoding = h.x265Settings;
}

void ProcessH264(TSStream& s) {
  const std::span<const uint8_t> data(s.pesData);
  if (!s.hasH264SPS) {
    const H264PESMeta meta = ParseH264AnnexBMeta(data);
    if (meta.ok) {
      s.h264SPS = meta.sps;
      s.hasH264SPS = true;
      if (s.width == 0 && meta.sps.Width != 0) s.width = meta.sps.Width;
      if (s.height == 0 && meta.sps.Height != 0) s.height = meta.sps.Height;
      if (s.storedHeight == 0 && meta.sps.CodedHeight != 0) s.storedHeight = meta.sps.CodedHeight;
      if (s.videoFrameRate == 0 && meta.sps.FrameRate > 0) s.videoFrameRate = meta.sps.FrameRate;
    }
  }
  if (!s.hasVideoFields) {
    H264PESMeta meta = ParseH264FromPES(data);
    if (meta.ok && !meta.fields.empty()) {
      s.videoFields = std::move(meta.fields);
      s.hasVideoFields = true;
      s.h264SPS = meta.sps;
      s.hasH264SPS = true;
      s.width = meta.sps.Width;
      s.height = meta.sps.Height;
      if (meta.sps.FrameRate > 0) s.videoFrameRate = meta.sps.FrameRate;
    }
  }
  RecordH264SliceCount(s, data);
  // Without pic_struct in the SPS no picture-timing message can carry a time code, so the
  // search (and the bytes it keeps) would be for nothing.
  if (s.h264TimeCode.empty() && s.hasH264SPS && s.h264SPS.PicStructPresent) {
    s.h264SEIPending.insert(s.h264SEIPending.end(), data.begin(), data.end());
    std::string tc = H264TimeCodeFromAnnexB(s.h264SEIPending, s.h264SPS);
    if (!tc.empty()) {
      s.h264TimeCode = std::move(tc);
      s.h264SEIPending.clear();
    } else if (s.h264SEIPending.size() > kH264TimeCodeSearchBytes) {
      s.h264SEIPending.erase(s.h264SEIPending.begin(),
                             s.h264SEIPending.end() - static_cast<std::ptrdiff_t>(kH264TimeCodeSearchBytes));
    }
  }
  const H264SPSInfo* sps = s.hasH264SPS ? &s.h264SPS : nullptr;
  if (s.h264GOPM > 0 && s.h264GOPN > 0 && !s.h264GOPUsedSPS && sps != nullptr) {
    s.h264GOPM = 0;
    s.h264GOPN = 0;
    s.h264GOPPics.clear();
    s.h264GOPPending.clear();
    s.h264GOPFlags = {};
  }
  if (s.h264GOPM == 0 || s.h264GOPN == 0) {
    AppendH264PictureTypes(s.h264GOPPics, s.h264GOPPending, data, kGOPPictureLimit, sps, &s.h264GOPFlags);
    if (const auto gop = InferH264GOPFromPics(s.h264GOPPics)) {
      int n = static_cast<int>(gop->n);
      if (sps != nullptr && sps->MBAFF && n >= 1 && n <= 11) n = 2 * n - 1;
      s.h264GOPM = static_cast<int>(gop->m);
      s.h264GOPN = n;
      s.h264GOPUsedSPS = sps != nullptr;
      s.h264GOPPending.clear();
    }
  }
}

void ApplyX264(TSStream& s) {
  if (!s.writingLibrary.empty() && !s.encoding.empty()) return;
  const bool avc = s.format == "AVC";
  const X264Info info = avc ? FindX264InfoAnnexB(s.pesData) : FindX264Info(s.pesData);
  if (!info.library.empty() && s.writingLibrary.empty()) s.writingLibrary = info.library;
  if (!info.settings.empty() && s.encoding.empty()) s.encoding = info.settings;
  if (avc && !info.settings.empty()) {
    if (const auto keyint = FindX264Keyint(info.settings)) s.h264GOPN = static_cast<int>(*keyint);
    if (const auto bframes = FindX264ParamInt(info.settings, "bframes")) s.h264GOPM = static_cast<int>(*bframes + 1);
  }
}

}  // namespace mpeg_ts_video_detail

size_t TSPESBufferCap(const TSStream& s) {
  if (s.kind == "Video" && (s.format == "AVC" || s.format == "HEVC" || s.format == "VC-1")) return kTSVideoPESCap;
  if (s.kind == "Text" && s.format == "DVB Subtitle") return kTSSubtitlePESCap;
  return 0;
}

H264PESMeta ParseH264AnnexBMeta(std::span<const uint8_t> data) {
  H264PESMeta out;
  bool haveSPS = false;
  std::optional<bool> cabac;
  ScanAnnexBNALs(data, [&](std::span<const uint8_t> nal) {
    if (nal.empty() || (nal[0] & 0x80) != 0) return true;
    const int type = nal[0] & 0x1F;
    if (type == 7) {
      out.sps = ParseH264SPS(nal);
      haveSPS = true;
    } else if (type == 8) {
      const auto [flag, ok] = ParseH264PPSCabac(nal);
      if (ok) cabac = flag;
    }
    return true;
  });
  if (!haveSPS) return {};
  // A profile without a name makes the SPS unusable here.
  const std::string name = MapAVCProfile(out.sps.ProfileID);
  if (name.empty() || out.sps.Width == 0 || out.sps.Height == 0) return {};
  if (!mpeg_ts_video_detail::TSAVCLevel(out.sps.LevelID)) return {};
  if ((name == "Baseline" || name == "Extended") && cabac.value_or(false)) return {};
  out.fields = BuildH264Fields(name, FormatAVCLevel(out.sps.LevelID), cabac, false, true, out.sps);
  out.ok = true;
  return out;
}

H264PESMeta ParseH264FromPES(std::span<const uint8_t> data) {
  H264AnnexBDetails details = ParseH264AnnexBDetails(data);
  H264PESMeta out;
  out.ok = details.ok;
  out.fields = std::move(details.fields);
  out.sps = details.sps;
  return out;
}

void ProcessPES(TSStream& s) {
  using namespace mpeg_ts_video_detail;
  if (s.pesData.empty()) return;
  const std::span<const uint8_t> data(s.pesData);
  if (s.format == "HEVC") {
    HEVCAnnexBMeta meta = ParseHEVCAnnexBMeta(data);
    MergeHEVCHDR(s, meta.hdr);
    if (meta.ok) {
      s.hevcSPS = meta.sps;
      s.hasHEVCSPS = true;
      if (meta.sps.Width != 0) s.width = meta.sps.Width;
      if (meta.sps.Height != 0) s.height = meta.sps.Height;
      if (meta.sps.FrameRate > 0) s.videoFrameRate = meta.sps.FrameRate;
      if (!s.hasVideoFields && !meta.fields.empty()) {
        s.videoFields = std::move(meta.fields);
        s.hasVideoFields = true;
      }
    }
  } else if (s.format == "VC-1" && !s.vc1Parsed) {
    if (const auto vc1 = ParseVC1AnnexBMeta(data)) {
      s.vc1Parsed = true;
      s.vc1Profile = vc1->Profile;
      s.vc1Level = static_cast<int>(vc1->Level);
      s.vc1ChromaSubsampling = vc1->ChromaSubsampling;
      s.vc1PixelAspectRatio = vc1->PixelAspectRatio;
      s.vc1ScanType = vc1->ScanType;
      s.vc1BufferSize = vc1->BufferSize;
      s.vc1FrameRateNum = static_cast<int>(vc1->FrameRateNum);
      s.vc1FrameRateDen = static_cast<int>(vc1->FrameRateDen);
      if (vc1->Width != 0) s.width = static_cast<uint64_t>(vc1->Width);
      if (vc1->Height != 0) s.height = static_cast<uint64_t>(vc1->Height);
      if (vc1->FrameRate > 0) s.videoFrameRate = vc1->FrameRate;
    }
  } else if (s.format == "AVC") {
    ProcessH264(s);
  }
  if (s.kind == "Video") ApplyX264(s);
  if (s.kind == "Text" && s.format == "DVB Subtitle") ConsumeDVBSubtitle(&s, s.pesData);
  s.pesData.clear();
}

void ConsumeMPEG2TSVideo(TSStream& s, std::span<const uint8_t> bytes, uint64_t pts, bool hasPTS) {
  if (bytes.empty()) return;
  if (!s.mpeg2Parser) {
    s.mpeg2Parser = std::make_shared<MPEG2VideoParser>();
    s.mpeg2Parser->intraFreezeAfterI = 8;
  }
  Consume(*s.mpeg2Parser, bytes);
  ConsumeMPEG2CaptionsTS(s, bytes, pts, hasPTS);
}

void TakeMPEG2PictureFacts(TSStream& s) {
  if (s.mpeg2Info.Width != 0) s.width = s.mpeg2Info.Width;
  if (s.mpeg2Info.Height != 0) s.height = s.mpeg2Info.Height;
  if (s.mpeg2Info.FrameRate > 0) s.videoFrameRate = s.mpeg2Info.FrameRate;
}

void FinishTSStreams(TSScanState& s) {
  for (auto& [pid, st] : s.streams) {
    if (!st.pesData.empty()) ProcessPES(st);
    FlushMPEG2XDSReorder(st);
  }
  for (auto& [pid, st] : s.streams) {
    if (st.kind != "Video" || st.format != "MPEG Video" || !st.mpeg2Parser || !st.mpeg2Parser->sawSequence) continue;
    const MPEG2VideoInfo info = FinalizeTS(*st.mpeg2Parser);
    if (st.hasMPEG2Info) {
      if (st.mpeg2Info.GOPMDominant == 0) st.mpeg2Info.GOPMDominant = info.GOPMDominant;
      if (st.mpeg2Info.GOPNDominant == 0) st.mpeg2Info.GOPNDominant = info.GOPNDominant;
    } else {
      st.mpeg2Info = info;
      st.hasMPEG2Info = true;
      TakeMPEG2PictureFacts(st);
    }
  }
}

}  // namespace strev::mediaanalyzer
