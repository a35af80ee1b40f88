#include "mediaanalyzer/internal/stream_stats.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>

#include "mediaanalyzer/internal/canonical_seed.h"
#include "mediaanalyzer/internal/field_schema.h"
#include "mediaanalyzer/internal/json_fields.h"
#include "mediaanalyzer/internal/matroska_stats.h"
#include "mediaanalyzer/internal/mpeg_ps_canonical.h"
#include "mediaanalyzer/internal/numbers.h"
#include "mediaanalyzer/internal/value_formatters.h"

namespace strev::mediaanalyzer {

namespace stream_stats_detail {

bool HasStructuredKey(const Stream& s, std::string_view key) {
  for (const FieldEntry& e : s.canonicalSeed) {
    if (e.Options.ShowStructured && e.Key() == key) return true;
  }
  return false;
}

bool HasTextLabel(const Stream& s, std::string_view label) {
  for (const FieldEntry& e : s.canonicalSeed) {
    if (e.Options.ShowText && e.TextLabel == label) return true;
  }
  return false;
}

}  // namespace stream_stats_detail

std::string NormalizedBitRateMode(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (upper == "CBR") return "Constant";
  if (upper == "VBR") return "Variable";
  return std::string(text);
}

std::string OverallBitRateModeForKind(const std::vector<Stream>& streams, std::string_view kind) {
  std::string first;
  for (const Stream& s : streams) {
    if (s.Kind != kind) continue;
    const std::string mode = StreamBitRateMode(s);
    if (mode == "Variable") return mode;
    if (first.empty()) first = mode;
  }
  return first;
}

int64_t SumCanonicalStreamSizes(const std::vector<Stream>& streams) {
  int64_t sum = 0;
  for (const Stream& s : streams) {
    const auto v = CanonicalSeedValue("StreamSize", &s);
    if (!v) continue;
    if (const auto n = ParseInt(*v)) sum += *n;
  }
  return sum;
}

std::optional<std::string> RemainingStreamSizeValue(int64_t total, int64_t sum) {
  if (sum <= 0 || total - sum < 0) return std::nullopt;
  return std::to_string(total - sum);
}

StructuredNode OverallBitRatePrecisionExtra(int64_t minimum, int64_t maximum) {
  return StructuredObjectFromKVs({{"OverallBitRate_Precision_Min", std::to_string(minimum)},
                                  {"OverallBitRate_Precision_Max", std::to_string(maximum)}});
}

std::optional<std::string> OverallBitRateValue(int64_t bytes, double seconds) {
  if (!(seconds > 0)) return std::nullopt;
  const double msf = RoundHalfAwayFromZero(seconds * 1000);
  if (!(msf >= 1) || msf > static_cast<double>(std::numeric_limits<int64_t>::max())) return std::nullopt;
  const auto ms = static_cast<__int128>(msf);
  // 128-bit: bytes × 8000 overflows 64 bits for sizes above about 1.15 EB.
  const __int128 rate = (static_cast<__int128>(bytes) * 8000 + ms / 2) / ms;
  if (rate <= 0 || rate > std::numeric_limits<int64_t>::max()) return std::nullopt;
  return std::to_string(static_cast<int64_t>(rate));
}

std::vector<Field> AddStreamDuration(std::vector<Field> fields, double seconds) {
  if (!(seconds > 0)) return fields;
  for (const Field& f : fields) {
    if (f.Name == "Duration") return fields;
  }
  fields.push_back({"Duration", FormatDuration(seconds)});
  return fields;
}

std::vector<Field> AddStreamBitrate(std::vector<Field> fields, double bits_per_second) {
  if (!(bits_per_second > 0)) return fields;
  for (const Field& f : fields) {
    if (f.Name == "Bit rate") return fields;
  }
  fields.push_back({"Bit rate", FormatBitrate(bits_per_second)});
  return fields;
}

void SortStreams(std::vector<Stream>& streams) {
  std::stable_sort(streams.begin(), streams.end(),
                   [](const Stream& a, const Stream& b) { return StreamKindRank(a.Kind) < StreamKindRank(b.Kind); });
}

void AppendGeneralDurationLines(Stream& general, const ContainerInfo& info, std::string_view format,
                                int64_t report_size) {
  if (!info.HasDuration || format == "DVD Video") return;
  const double d = info.DurationSeconds;
  general.Fields.push_back({"Duration", FormatDuration(d)});
  const double rate = static_cast<double>(report_size) * 8 / d;
  if (!(rate > 0)) return;
  static constexpr std::string_view kOwnMode[] = {"Matroska", "AVI", "MPEG Audio", "Ogg", "MPEG-4", "QuickTime"};
  if (std::find(std::begin(kOwnMode), std::end(kOwnMode), format) == std::end(kOwnMode)) {
    general.Fields.push_back({"Overall bit rate mode", info.BitRateMode.empty() ? "Variable" : info.BitRateMode});
  }
  general.Fields.push_back({"Overall bit rate", FormatBitrate(rate)});
}

void FinalizeCanonicalGeneralFields(Stream* general) {
  using namespace stream_stats_detail;
  if (general == nullptr) return;
  for (const JsonKV& kv : MapStreamFieldsToJSON("General", general->Fields)) {
    if (HasStructuredKey(*general, kv.Key)) continue;
    std::string value = kv.Val;
    if (StructuredFieldSpec("General", kv.Key).Spec.Measure == FieldMeasure::kDuration) {
      if (auto ms = DecimalSecondsToMilliseconds(value)) value = *ms;
    }
    ReplaceCanonicalSeedFill(general, kv.Key, value, "", "");
    const size_t dot = kv.Val.find('.');
    if (dot != std::string::npos && kv.Val.size() - dot - 1 > 3) {
      SetCanonicalSeedStructuredDecimals(general, kv.Key,
                                         static_cast<uint8_t>(std::min<size_t>(kv.Val.size() - dot - 1, 255)));
    }
  }
  for (const Field& f : general->Fields) {
    if (!HasTextLabel(*general, f.Name)) ReplaceCanonicalSeedText(general, f.Name, f.Value);
  }
}

}  // namespace strev::mediaanalyzer
