#include "mediaanalyzer/internal/field_finalize.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <numeric>

#include "mediaanalyzer/internal/file_times.h"
#include "mediaanalyzer/internal/json_values.h"
#include "mediaanalyzer/internal/numbers.h"
#include "mediaanalyzer/internal/value_formatters.h"

namespace strev::mediaanalyzer {

namespace {

const FieldEntry* FirstNamed(const StoredStream& s, std::string_view name) {
  for (const FieldEntry& e : s.Fields) {
    if (e.Name == name) return &e;
  }
  return nullptr;
}

// The value of the first entry of that name read as a number above 0.
std::optional<double> PositiveNumber(const StoredStream& s, std::string_view name) {
  const FieldEntry* e = FirstNamed(s, name);
  if (e == nullptr) return std::nullopt;
  std::optional<double> v = ParseFloat(e->Value);
  if (!v || !(*v > 0)) return std::nullopt;
  return v;
}

}  // namespace

void FillGeneratedStructured(FieldStore& store, StreamRef ref, std::string_view name, std::string_view value) {
  StoredStream* s = store.StreamAt(ref);
  if (s == nullptr || FirstNamed(*s, name) != nullptr) return;
  const StructuredSpecLookup lookup = StructuredFieldSpec(s->Kind, name);
  FieldEntry e;
  e.Name = name;
  e.Value = value;
  e.Dynamic = !lookup.Known;
  e.Options = {.ShowText = false, .ShowStructured = true, .ShowXML = true, .ValueType = lookup.Spec.Options.ValueType};
  e.StructuredKey = name;
  e.Generated = true;
  store.AppendEntry(*s, std::move(e));
}

void FinalizeComputedStreamFacts(FieldStore& store, StreamRef ref) {
  const StoredStream* s = store.StreamAt(ref);
  if (s == nullptr || s->Kind != kKindVideo || s->SkipComputed) return;

  if (FirstNamed(*s, "FrameCount") == nullptr) {
    const std::optional<double> duration = PositiveNumber(*s, "Duration");
    const std::optional<double> rate = PositiveNumber(*s, "FrameRate");
    if (duration && rate) {
      const int64_t frames = TruncateToInt64(RoundHalfAwayFromZero(*duration / 1000 * *rate));
      FillGeneratedStructured(store, ref, "FrameCount", std::to_string(frames));
    }
  }

  s = store.StreamAt(ref);
  const std::optional<double> width = PositiveNumber(*s, "Width");
  const std::optional<double> height = PositiveNumber(*s, "Height");
  if (!width || !height) return;
  FillGeneratedStructured(store, ref, "Sampled_Width", TrimFloat(*width));
  FillGeneratedStructured(store, ref, "Sampled_Height", TrimFloat(*height));

  s = store.StreamAt(ref);
  if (FirstNamed(*s, "PixelAspectRatio") != nullptr) return;
  const std::optional<double> dar = PositiveNumber(*s, "DisplayAspectRatio");
  if (!dar) return;
  FillGeneratedStructured(store, ref, "PixelAspectRatio", FormatFixed(*dar / (*width / *height), 3));
}

void FinalizeGeneratedReportFields(FieldStore& store) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kCounted = {{
      {kKindVideo, "VideoCount"},
      {kKindAudio, "AudioCount"},
      {kKindText, "TextCount"},
      {kKindImage, "ImageCount"},
      {kKindMenu, "MenuCount"},
  }};

  std::optional<StreamRef> general;
  std::vector<size_t> others;
  for (size_t i = 0; i < store.streams.size(); ++i) {
    if (!general && store.streams[i].Kind == kKindGeneral) {
      general = static_cast<StreamRef>(i);
    } else {
      others.push_back(i);
    }
  }
  auto count_of = [&](std::string_view kind) {
    return std::count_if(others.begin(), others.end(), [&](size_t i) { return store.streams[i].Kind == kind; });
  };

  if (general) {
    FillGeneratedStructured(store, *general, "@type", kKindGeneral);
    for (const auto& [kind, name] : kCounted) {
      if (const auto n = count_of(kind); n > 0) FillGeneratedStructured(store, *general, name, std::to_string(n));
    }
    if (!store.ref.empty()) {
      if (const std::string_view ext = FileExtensionOf(store.ref); !ext.empty()) {
        FillGeneratedStructured(store, *general, "FileExtension", ext);
      }
      if (const int64_t size = FileSizeBytes(store.ref); size > 0) {
        // A size that a reader recorded stays.
        store.Fill(*general, "FileSize", std::to_string(size), FillMode::kKeepFirst);
      }
      if (const FileTimesResult times = FileTimes(store.ref); times.ok) {
        if (!times.CreatedUTC.empty()) FillGeneratedStructured(store, *general, "File_Created_Date", times.CreatedUTC);
        if (!times.CreatedLocal.empty()) {
          FillGeneratedStructured(store, *general, "File_Created_Date_Local", times.CreatedLocal);
        }
        FillGeneratedStructured(store, *general, "File_Modified_Date", times.ModifiedUTC);
        FillGeneratedStructured(store, *general, "File_Modified_Date_Local", times.ModifiedLocal);
      }
    }
  }

  std::stable_sort(others.begin(), others.end(), [&](size_t a, size_t b) {
    return StreamKindRank(store.streams[a].Kind) < StreamKindRank(store.streams[b].Kind);
  });
  std::vector<std::pair<std::string, int>> seen;  // kind → streams numbered so far
  for (size_t j = 0; j < others.size(); ++j) {
    const auto ref = static_cast<StreamRef>(others[j]);
    StoredStream& s = store.streams[others[j]];
    s.StructuredSequence = static_cast<int>(j) + 1;
    s.TypeOrder = 0;
    const std::string kind = s.Kind;
    FillGeneratedStructured(store, ref, "@type", kind);
    if (count_of(kind) > 1) {
      auto it = std::find_if(seen.begin(), seen.end(), [&](const auto& p) { return p.first == kind; });
      if (it == seen.end()) it = seen.insert(seen.end(), {kind, 0});
      const int n = ++it->second;
      store.streams[others[j]].TypeOrder = n;
      FillGeneratedStructured(store, ref, "@typeorder", std::to_string(n));
      StoredStream& again = store.streams[others[j]];
      if (again.HideTypeOrderXML) {
        for (FieldEntry& e : again.Fields) {
          if (e.Key() == "@typeorder") e.Options.ShowXML = false;
        }
      }
    }
    if (!store.streams[others[j]].SkipStreamOrder)
      FillGeneratedStructured(store, ref, "StreamOrder", std::to_string(j));
    FinalizeComputedStreamFacts(store, ref);
  }
}

std::string FormatCanonicalDisplay(FieldMeasure measure, std::string_view value) {
  switch (measure) {
    case FieldMeasure::kDuration:
      if (auto ms = ParseFloat(value)) return FormatDuration(*ms / 1000);
      return {};
    case FieldMeasure::kSize:
      if (auto bytes = ParseInt(value)) return FormatBytes(*bytes);
      return {};
    case FieldMeasure::kBitRate:
      if (auto bps = ParseFloat(value)) return FormatBitrate(*bps);
      return {};
    case FieldMeasure::kSamplingRate:
      if (auto hz = ParseFloat(value)) return FormatSampleRate(*hz);
      return {};
    case FieldMeasure::kChannels:
      if (auto n = ParseUint(value)) return FormatChannels(*n);
      return {};
    case FieldMeasure::kPixels:
      if (auto n = ParseUint(value)) return FormatPixels(*n);
      return {};
    case FieldMeasure::kBitDepth:
      if (auto n = ParseUint(value); n && *n > 0 && *n <= 255) return fmt::format("{} bits", *n);
      return {};
    case FieldMeasure::kNone:
      return {};
  }
  return {};
}

void FinalizeFieldStore(FieldStore* store) {
  if (store == nullptr || store->finalized) return;
  store->finalized = true;
  FinalizeGeneratedReportFields(*store);

  for (StoredStream& s : store->streams) {
    const size_t held = s.Fields.size();  // siblings appended below are not visited again
    for (size_t i = 0; i < held; ++i) {
      if (!s.Fields[i].DeriveString) continue;
      const std::optional<FieldSpec> spec = LookupFieldSpec(s.Kind, s.Fields[i].Name);
      if (!spec || spec->StringSibling.empty()) continue;
      const std::string sibling = spec->StringSibling;
      if (FirstNamed(s, sibling) != nullptr) continue;
      std::string display = FormatCanonicalDisplay(spec->Measure, s.Fields[i].Value);
      if (display.empty()) continue;
      const std::optional<FieldSpec> sibling_spec = LookupFieldSpec(s.Kind, sibling);
      FieldEntry e;
      e.Name = sibling;
      e.Value = std::move(display);
      e.Options = sibling_spec->Options;
      e.TextLabel = sibling_spec->TextLabel;
      store->AppendEntry(s, std::move(e));
    }
  }
}

}  // namespace strev::mediaanalyzer
