// The GOP structure (M, the anchor distance; N, the intra distance) and the field structure of
// an H.264 stream, inferred from the slice headers of its first pictures, since the stream
// states neither. Picture types are letters: in decode-order lists 'K' is an IDR picture, 'I'
// another intra picture, 'P' predicted (SP and SI included) and 'B' bi-predicted; in display
// order an IDR picture is 'I' and SP and SI pictures are 'S'.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "mediaanalyzer/internal/h264.h"

namespace strev::mediaanalyzer {

// Every caller collects at most this many pictures.
inline constexpr int kH264GOPPictureLimit = 512;

struct H264GOP {
  int64_t m = 0;
  int64_t n = 0;
  friend bool operator==(const H264GOP&, const H264GOP&) = default;
};

// The GOP of an Annex B buffer: from display order (picture order counts of the slices) when
// that gives pictures, else, only when no SPS list was given, from decode-order types.
// `spsList` holds no entry or one.
std::optional<H264GOP> InferH264GOP(std::span<const uint8_t> data, const std::vector<H264SPSInfo>& spsList);

// The delimiter state a streaming caller keeps between payloads.
struct H264GOPDelimiterFlags {
  bool seenAUD = false;   // an access unit delimiter has been seen
  bool needSlice = false;  // the current access unit has not given its picture yet
};

// Appends the decode-order types of the pictures that begin in `carry` + `bytes`, up to `limit`
// types, and leaves in `carry` what the next call must see again (an unfinished NAL unit, at
// most 4 MiB of it, or up to 3 bytes of tail). With `flags`, only the first picture of each
// access unit counts once a delimiter has been seen. `sps` may be null.
void AppendH264PictureTypes(std::string& types, std::vector<uint8_t>& carry, std::span<const uint8_t> bytes,
                            int limit, const H264SPSInfo* sps, H264GOPDelimiterFlags* flags);

// The GOP of a decode-order type list of at least 16 pictures.
std::optional<H264GOP> InferH264GOPFromPics(std::string_view types);

struct H264GOPModeSupport {
  int64_t mode = 0;     // the distance counted most often (ties go to the larger distance)
  int64_t support = 0;  // how often it was counted
  int64_t total = 0;    // how many distances were counted
};
H264GOPModeSupport InferH264GOPNModeWithSupport(std::string_view types, char marker, int64_t maxDistance);
// The mode when it is at least 1, counted at least 3 times and at least half of all; else 0.
int64_t InferH264GOPNModeConfident(std::string_view types, char marker, int64_t maxDistance);

// The display-order types of the buffer's pictures (frames and top fields with
// pic_order_cnt_type 0), grouped per IDR and sorted by picture order count.
std::string H264DisplayOrderPictureTypes(std::span<const uint8_t> data, int limit,
                                         const std::vector<H264SPSInfo>& spsList);

// The (M, N) of a display-order list: four or more equal, valid GOPs.
std::optional<H264GOP> DetectH264GOP(std::string_view types);
// DetectH264GOP on the shortest prefix, ending at an 'I' or a 'P', that gives an answer.
std::optional<H264GOP> DetectH264GOPEarliest(std::string_view types);

struct H264GOPPicture {
  uint8_t typ = 0;
  int64_t poc = 0;
  int64_t decode = 0;
  bool idr = false;
  bool ref = false;
};

// The display-order facts of a slice that starts a frame or a top field; nullopt otherwise.
std::optional<H264GOPPicture> ParseH264GOPPicture(std::span<const uint8_t> nal, int nalType, int64_t decodeIndex,
                                                  const H264SPSInfo& sps);
// The decode-order type of a slice; a slice_type that cannot be read gives 'P'.
char H264SlicePictureType(std::span<const uint8_t> nal, int nalType);
// Whether a slice counts as a picture: with field SPS facts, only the top field of a pair.
bool H264CountSliceForGOP(std::span<const uint8_t> nal, int nalType, const H264SPSInfo* sps);

struct H264FieldFlags {
  bool field = false;
  bool bottom = false;
};
std::optional<H264FieldFlags> H264SliceFieldFlags(std::span<const uint8_t> nal, const H264SPSInfo& sps);

// "TFF" or "BFF" from the first field slice; nullopt for progressive streams or without one.
std::optional<std::string> H264FirstFieldOrder(std::span<const uint8_t> data, const H264SPSInfo& sps);
// "SeparatedFields" when a field slice is found in a stream that is neither progressive nor
// MBAFF; empty otherwise.
std::string H264FieldPictureStoreMethod(std::span<const uint8_t> data, const H264SPSInfo& sps);

}  // namespace strev::mediaanalyzer
