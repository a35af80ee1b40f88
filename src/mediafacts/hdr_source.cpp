// Decoded-source evidence from a DudivEdod document. Pixel aspect ratios are read as exact
// rationals with big integers: a text such as "1.0000000000000000000001" must not round to 1.
#include <openssl/bn.h>

#include <charconv>
#include <memory>

#include "api/hdr_artifacts.h"
#include "base/strings.h"
#include "mediafacts/dudivedod.h"
#include "mediafacts/internal/fields.h"

namespace strev::mediafacts {

namespace internal {

std::optional<int64_t> ParseInteger(std::string_view text) {
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    if (text.starts_with('-')) return std::nullopt;
  }
  int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace internal

namespace {

using internal::dudivEdodValue;

constexpr int64_t kMaxDimension = 65536;
constexpr size_t kMaxRationalText = 64;
// A decimal exponent beyond this cannot leave a numerator and denominator of at most 65536:
// the mantissa has at most 64 digits.
constexpr int64_t kMaxExponent = 128;

struct BNFree {
  void operator()(BIGNUM* bn) const { BN_free(bn); }
  void operator()(BN_CTX* ctx) const { BN_CTX_free(ctx); }
};
using BN = std::unique_ptr<BIGNUM, BNFree>;

// 0 when the text does not read as a decimal integer from 0 to 65536.
int64_t Dimension(std::string_view text) {
  const auto value = internal::ParseInteger(text);
  return value && *value >= 0 && *value <= kMaxDimension ? *value : 0;
}

bool AllDigits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

bool SetDecimal(BIGNUM* bn, std::string_view digits) {
  BIGNUM* out = bn;
  const std::string text(digits);
  return BN_dec2bn(&out, text.c_str()) == static_cast<int>(text.size());
}

// The pixel aspect ratio in lowest terms when the text is a decimal ("1.000", "1e0") or a
// fraction ("4/3") whose reduced numerator lies in 1..65536 and denominator in 1..65536.
std::optional<std::pair<int64_t, int64_t>> PixelAspect(std::string_view text) {
  if (text.empty() || text.size() > kMaxRationalText) return std::nullopt;
  bool negative = false;
  if (text.front() == '+' || text.front() == '-') {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  std::unique_ptr<BN_CTX, BNFree> ctx(BN_CTX_new());
  BN num(BN_new()), den(BN_new()), gcd(BN_new()), scale(BN_new()), ten(BN_new());
  if (!ctx || !num || !den || !gcd || !scale || !ten) return std::nullopt;

  if (const size_t slash = text.find('/'); slash != std::string_view::npos) {
    const std::string_view a = text.substr(0, slash);
    const std::string_view b = text.substr(slash + 1);
    if (!AllDigits(a) || !AllDigits(b) || !SetDecimal(num.get(), a) || !SetDecimal(den.get(), b)) return std::nullopt;
  } else {
    std::string_view mantissa = text;
    int64_t exponent = 0;
    if (const size_t e = text.find_first_of("eE"); e != std::string_view::npos) {
      mantissa = text.substr(0, e);
      const auto exp = internal::ParseInteger(text.substr(e + 1));
      if (!exp || *exp < -kMaxExponent || *exp > kMaxExponent) return std::nullopt;
      exponent = *exp;
    }
    const size_t dot = mantissa.find('.');
    const std::string_view whole = mantissa.substr(0, dot);
    const std::string_view fraction = dot == std::string_view::npos ? std::string_view{} : mantissa.substr(dot + 1);
    if ((whole.empty() && fraction.empty()) || (!whole.empty() && !AllDigits(whole)) ||
        (!fraction.empty() && !AllDigits(fraction))) {
      return std::nullopt;
    }
    if (!SetDecimal(num.get(), std::string(whole) + std::string(fraction))) return std::nullopt;
    exponent -= static_cast<int64_t>(fraction.size());
    if (!BN_set_word(ten.get(), 10) || !BN_set_word(den.get(), 1)) return std::nullopt;
    if (exponent != 0) {
      BN power(BN_new());
      if (!power || !BN_set_word(power.get(), static_cast<BN_ULONG>(exponent < 0 ? -exponent : exponent)) ||
          !BN_exp(scale.get(), ten.get(), power.get(), ctx.get())) {
        return std::nullopt;
      }
      if (!BN_mul(exponent > 0 ? num.get() : den.get(), exponent > 0 ? num.get() : den.get(), scale.get(), ctx.get())) {
        return std::nullopt;
      }
    }
  }
  if (BN_is_zero(den.get()) || BN_is_zero(num.get()) || negative) return std::nullopt;
  if (!BN_gcd(gcd.get(), num.get(), den.get(), ctx.get()) ||
      !BN_div(num.get(), nullptr, num.get(), gcd.get(), ctx.get()) ||
      !BN_div(den.get(), nullptr, den.get(), gcd.get(), ctx.get())) {
    return std::nullopt;
  }
  if (BN_num_bits(num.get()) > 17 || BN_num_bits(den.get()) > 17) return std::nullopt;
  const auto n = static_cast<int64_t>(BN_get_word(num.get()));
  const auto d = static_cast<int64_t>(BN_get_word(den.get()));
  if (n < 1 || n > kMaxDimension || d < 1 || d > kMaxDimension) return std::nullopt;
  return std::pair{n, d};
}

bool IsUnsigned64(std::string_view text) {
  if (!AllDigits(text)) return false;
  uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size();
}

api::HDRDecodedSourceEvidence decodedSourceFromDudivEdod(const DudivEdodTrack& track, int64_t video_streams) {
  api::HDRDecodedSourceEvidence evidence;
  evidence.DolbyVisionProfile = internal::hdrFromDudivEdodTrack(track).DolbyVisionProfile;
  evidence.VideoStreams = video_streams;
  evidence.Codec = "hevc";
  std::string width = dudivEdodValue(track, {"Stored_Width"});
  if (width.empty()) width = dudivEdodValue(track, {"Width"});
  std::string height = dudivEdodValue(track, {"Stored_Height"});
  if (height.empty()) height = dudivEdodValue(track, {"Height"});
  evidence.Width = Dimension(width);
  evidence.Height = Dimension(height);
  evidence.BitDepth = Dimension(dudivEdodValue(track, {"BitDepth"}));
  if (const auto par = PixelAspect(dudivEdodValue(track, {"PixelAspectRatio"}))) {
    evidence.PixelAspectNumerator = par->first;
    evidence.PixelAspectDenominator = par->second;
  }
  const std::string range = dudivEdodValue(track, {"colour_range"});
  if (EqualFold(range, "full") || EqualFold(range, "limited")) evidence.Range = ToLower(range);
  if (EqualFold(dudivEdodValue(track, {"colour_primaries"}), "BT.2020")) evidence.Primaries = "bt2020";
  const std::string transfer = dudivEdodValue(track, {"transfer_characteristics"});
  if (EqualFold(transfer, "pq") || EqualFold(transfer, "smpte st 2084")) evidence.Transfer = "smpte2084";
  const std::string matrix = dudivEdodValue(track, {"matrix_coefficients"});
  if (EqualFold(matrix, "bt.2020 non-constant") || EqualFold(matrix, "bt.2020 non-constant luminance")) {
    evidence.Matrix = "bt2020nc";
  }
  const std::string rate_num = dudivEdodValue(track, {"FrameRate_Num"});
  const std::string rate_den = dudivEdodValue(track, {"FrameRate_Den"});
  if (IsUnsigned64(rate_num) && IsUnsigned64(rate_den) && rate_num.find_first_not_of('0') != std::string::npos &&
      rate_den.find_first_not_of('0') != std::string::npos) {
    evidence.FrameRateNumerator = rate_num;
    evidence.FrameRateDenominator = rate_den;
  }
  return evidence;
}

}  // namespace

api::HDRSourceEvidence HDRSourceFromDudivEdod(const std::vector<DudivEdodTrack>& tracks) {
  api::HDRSourceEvidence out;
  bool raw_hevc = false;
  int64_t video_streams = 0;
  int hevc_tracks = 0;
  const DudivEdodTrack* hevc = nullptr;
  int64_t hevc_ordinal = 0;
  for (const DudivEdodTrack& track : tracks) {
    if (internal::IsTrackType(track, "general") && EqualFold(dudivEdodValue(track, {"Format"}), "HEVC")) {
      raw_hevc = true;
    }
    if (!internal::IsTrackType(track, "video")) continue;
    const int64_t ordinal = video_streams++;
    if (!EqualFold(dudivEdodValue(track, {"Format"}), "HEVC")) continue;
    ++hevc_tracks;
    const api::HDRFacts facts = internal::hdrFromDudivEdodTrack(track);
    hevc = &track;
    hevc_ordinal = ordinal;
    out.HDR10Plus = internal::HasFormat(facts.Formats, api::HDRFormatHDR10Plus);
    out.DolbyVision = internal::HasFormat(facts.Formats, api::HDRFormatDolbyVision);
  }
  out.UniqueHEVC = hevc_tracks == 1;
  if (out.UniqueHEVC) {
    out.Decoded = decodedSourceFromDudivEdod(*hevc, video_streams);
    out.Decoded->VideoStreamOrdinal = hevc_ordinal;
    out.Decoded->RawHEVC = raw_hevc;
  }
  return out;
}

HEVCHDR10Plus HDR10PlusTrackFromDudivEdod(const std::vector<DudivEdodTrack>& tracks) {
  const api::HDRSourceEvidence source = HDRSourceFromDudivEdod(tracks);
  return {source.UniqueHEVC, source.HDR10Plus};
}

}  // namespace strev::mediafacts
