// Hand-built H.264 parameter sets and slice headers for the parser tests.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "mediaanalyzer/bit_writer.h"

namespace strev::mediaanalyzer::testing {

struct HRDParams {
  int bitRateScale = 0;
  int cpbSizeScale = 0;
  uint32_t bitRateValueMinus1 = 0;
  uint32_t cpbSizeValueMinus1 = 0;
  bool cbr = false;
  int cpbRemovalDelayLengthMinus1 = 23;
  int dpbOutputDelayLengthMinus1 = 23;
  int timeOffsetLength = 24;
};

struct VUIParams {
  std::optional<int> aspectRatioIdc;
  uint16_t sarWidth = 0;
  uint16_t sarHeight = 0;
  std::optional<int> videoFormat;  // video_signal_type_present_flag when set
  bool fullRange = false;
  std::optional<int> primaries;  // colour_description_present_flag when set (all three codes)
  int transfer = 0;
  int matrix = 0;
  std::optional<int> chromaLoc;
  std::optional<uint32_t> numUnitsInTick;  // timing_info_present_flag when set
  uint32_t timeScale = 0;
  bool fixedFrameRate = false;
  std::optional<HRDParams> nal;
  std::optional<HRDParams> vcl;
  bool picStruct = false;
};

struct SPSParams {
  int profile = 100;
  uint8_t constraints = 0;
  int level = 41;
  int chromaFormat = 1;
  int bitDepthLumaMinus8 = 0;
  bool separateColourPlane = false;
  bool scalingMatrix = false;
  int log2MaxFrameNumMinus4 = 0;
  int pocType = 0;
  int log2MaxPocLsbMinus4 = 2;
  int refFrames = 3;
  int widthMbsMinus1 = 119;
  int heightMapUnitsMinus1 = 67;
  bool frameMbsOnly = true;
  bool mbaff = false;
  std::optional<std::array<int, 4>> crop;  // left, right, top, bottom
  std::optional<VUIParams> vui;
};

inline void WriteHRD(BitWriter& w, const HRDParams& h) {
  w.UE(0).Bits(h.bitRateScale, 4).Bits(h.cpbSizeScale, 4);
  w.UE(h.bitRateValueMinus1).UE(h.cpbSizeValueMinus1).Flag(h.cbr);
  w.Bits(23, 5).Bits(h.cpbRemovalDelayLengthMinus1, 5).Bits(h.dpbOutputDelayLengthMinus1, 5).Bits(h.timeOffsetLength, 5);
}

inline Bytes SPSRBSP(const SPSParams& p) {
  BitWriter w;
  w.Byte(static_cast<uint8_t>(p.profile)).Byte(p.constraints).Byte(static_cast<uint8_t>(p.level)).UE(0);
  const bool high = p.profile == 100 || p.profile == 110 || p.profile == 122 || p.profile == 244;
  if (high) {
    w.UE(p.chromaFormat);
    if (p.chromaFormat == 3) w.Flag(p.separateColourPlane);
    w.UE(p.bitDepthLumaMinus8).UE(p.bitDepthLumaMinus8).Bit(0).Flag(p.scalingMatrix);
    if (p.scalingMatrix) {
      // The first list present with deltas that reach 0 early; the others absent.
      w.Bit(1).SE(-8);
      for (int i = 1; i < (p.chromaFormat == 3 ? 12 : 8); ++i) w.Bit(0);
    }
  }
  w.UE(p.log2MaxFrameNumMinus4).UE(p.pocType);
  if (p.pocType == 0) w.UE(p.log2MaxPocLsbMinus4);
  if (p.pocType == 1) w.Bit(0).SE(0).SE(0).UE(2).SE(1).SE(-1);
  w.UE(p.refFrames).Bit(0).UE(p.widthMbsMinus1).UE(p.heightMapUnitsMinus1).Flag(p.frameMbsOnly);
  if (!p.frameMbsOnly) w.Flag(p.mbaff);
  w.Bit(1).Flag(p.crop.has_value());
  if (p.crop) w.UE((*p.crop)[0]).UE((*p.crop)[1]).UE((*p.crop)[2]).UE((*p.crop)[3]);
  w.Flag(p.vui.has_value());
  if (p.vui) {
    const VUIParams& v = *p.vui;
    w.Flag(v.aspectRatioIdc.has_value());
    if (v.aspectRatioIdc) {
      w.Byte(static_cast<uint8_t>(*v.aspectRatioIdc));
      if (*v.aspectRatioIdc == 255) w.Bits(v.sarWidth, 16).Bits(v.sarHeight, 16);
    }
    w.Bit(0);  // overscan_info_present_flag
    w.Flag(v.videoFormat.has_value());
    if (v.videoFormat) {
      w.Bits(*v.videoFormat, 3).Flag(v.fullRange).Flag(v.primaries.has_value());
      if (v.primaries) w.Byte(static_cast<uint8_t>(*v.primaries)).Byte(v.transfer).Byte(v.matrix);
    }
    w.Flag(v.chromaLoc.has_value());
    if (v.chromaLoc) w.UE(*v.chromaLoc).UE(*v.chromaLoc);
    w.Flag(v.numUnitsInTick.has_value());
    if (v.numUnitsInTick) w.Bits(*v.numUnitsInTick, 32).Bits(v.timeScale, 32).Flag(v.fixedFrameRate);
    w.Flag(v.nal.has_value());
    if (v.nal) WriteHRD(w, *v.nal);
    w.Flag(v.vcl.has_value());
    if (v.vcl) WriteHRD(w, *v.vcl);
    if (v.nal || v.vcl) w.Bit(0);
    w.Flag(v.picStruct);
    w.Bit(0);  // bitstream_restriction_flag
  }
  w.Trailing();
  return w.Take();
}

inline Bytes SPSNAL(const SPSParams& p) { return H264NAL(7, SPSRBSP(p)); }

inline Bytes PPSNAL(bool cabac) {
  BitWriter w;
  w.UE(0).UE(0).Flag(cabac).Bit(0).UE(0).UE(0).UE(0).Bit(0).Bits(0, 2).SE(0).SE(0).SE(0).Bit(1).Bit(0).Bit(0).Trailing();
  return H264NAL(8, w.Take());
}

struct SliceParams {
  int nalType = 1;  // 1 or 5
  int refIdc = 2;
  int firstMB = 0;
  int sliceType = 0;  // P 0, B 1, I 2
  int log2MaxFrameNumMinus4 = 0;
  int frameNum = 0;
  std::optional<bool> bottomField;  // field_pic_flag set when given (needs a field SPS)
  bool fieldSPS = false;            // the SPS is not frame_mbs_only: field_pic_flag is written
  int log2MaxPocLsbMinus4 = 2;
  int pocLsb = 0;
};

inline Bytes SliceNAL(const SliceParams& p) {
  BitWriter w;
  w.UE(p.firstMB).UE(p.sliceType).UE(0).Bits(p.frameNum, p.log2MaxFrameNumMinus4 + 4);
  if (p.fieldSPS) {
    w.Flag(p.bottomField.has_value());
    if (p.bottomField) w.Flag(*p.bottomField);
  }
  if (p.nalType == 5) w.UE(0);
  w.Bits(p.pocLsb, p.log2MaxPocLsbMinus4 + 4);
  w.Bits(0x55, 8).Trailing();  // the rest of the slice: opaque here
  return H264NAL(p.nalType, w.Take(), p.nalType == 5 ? 3 : p.refIdc);
}

inline Bytes AUD() { return H264NAL(9, Bytes{0xF0}); }

}  // namespace strev::mediaanalyzer::testing
