#include "mediaanalyzer/internal/matroska_encoders.h"

#include <algorithm>

#include "base/strings.h"
#include "mediaanalyzer/internal/canonical_seed.h"
#include "mediaanalyzer/internal/flac_metadata.h"
#include "mediaanalyzer/internal/language.h"
#include "mediaanalyzer/internal/matroska_stats.h"
#include "mediaanalyzer/internal/matroska_tag_stats_apply.h"
#include "mediaanalyzer/internal/mpeg_ts_canonical.h"
#include "mediaanalyzer/internal/numbers.h"

namespace strev::mediaanalyzer {

namespace {

// The first text line (of the stream's text view) with the label; empty when none.
std::string EncoderLine(const Stream& s, std::string_view label) {
  for (const Field& f : s.Fields) {
    if (f.Name == label) return f.Value;
  }
  return {};
}

bool HasEncoderLine(const Stream& s, std::string_view label) {
  return std::any_of(s.Fields.begin(), s.Fields.end(), [&](const Field& f) { return f.Name == label; });
}

void AddEncoderLine(Stream& s, std::string_view label, std::string_view value) {
  if (!HasEncoderLine(s, label)) s.Fields.push_back({std::string(label), std::string(value)});
}

void SetEncoderLine(Stream& s, std::string_view label, std::string_view value) {
  s.Fields = SetFieldValue(std::move(s.Fields), label, value);
}

std::string TagText(const MatroskaTagTexts& texts, uint64_t uid) {
  const auto it = texts.find(uid);
  return it == texts.end() ? std::string() : it->second;
}

bool RecognisedVideoEncoder(std::string_view encoder) {
  const std::string lower = ToLower(encoder);
  for (const char* word : {"x264", "x265", "svt-av1", "elemental h.264", "avc coding"}) {
    if (lower.find(word) != std::string::npos) return true;
  }
  return false;
}

void FillLibrary(Stream& s, std::string_view encoder) {
  ReplaceCanonicalSeedFill(&s, "Encoded_Library", CanonicalEncodedLibrary(encoder), "Writing library", encoder);
}

void FillSettings(Stream& s, std::string_view settings) {
  ReplaceCanonicalSeedFill(&s, "Encoded_Library_Settings", settings, "Encoding settings", settings);
}

}  // namespace

std::string SelectEncoder(const std::vector<std::string>& texts, std::string_view needle) {
  const std::string lowNeedle = ToLower(needle);
  for (const std::string& text : texts) {
    if (ToLower(text).find(lowNeedle) != std::string::npos) return text;
  }
  return {};
}

void NormalizeMatroskaLavcFLAC(Stream* stream, std::string_view encoder) {
  if (stream == nullptr) return;
  Stream& s = *stream;
  std::string format = EncoderLine(s, "Format");
  if (format.empty()) format = MatroskaStreamScalar("Format", s);
  if (format != "FLAC" || !encoder.starts_with("Lavc")) return;
  ClearCanonicalSeedField(&s, "BitDepth_Detected", "");
  if (s.matroskaDeferredFacts) {
    std::erase_if(s.matroskaDeferredFacts->values,
                  [](const MatroskaDeferredFact& f) { return f.name == "BitDepth_Detected"; });
  }
  const std::string channelLine = EncoderLine(s, "Channel(s)");
  const std::vector<std::string_view> words = strev::Fields(channelLine);
  const int64_t channels = words.empty() ? 0 : ParseInt(words[0]).value_or(0);
  const char* layout = nullptr;
  const char* positions = nullptr;
  if (channels == 1) layout = "M", positions = "Front: C";
  if (channels == 2) layout = "L R", positions = "Front: L R";
  if (channels == 6) layout = "L R C LFE Ls Rs", positions = "Front: L C R, Side: L R, LFE";
  if (layout == nullptr) return;
  ReplaceCanonicalSeedFill(&s, "ChannelLayout", layout, "Channel layout", layout);
  SetCanonicalSeedXMLVisibility(&s, "ChannelLayout");
  ReplaceCanonicalSeedFill(&s, "ChannelPositions", positions, "", "");
  SetCanonicalSeedXMLVisibility(&s, "ChannelPositions");
}

void ApplyMatroskaEncoders(std::vector<Stream>& streams, const MatroskaTagTexts& encoders,
                           const MatroskaTagTexts& settings) {
  for (Stream& s : streams) {
    if (s.Kind != "Audio") continue;
    std::string library = EncoderLine(s, "Writing library");
    if (library.empty()) library = MatroskaStreamDisplay("Writing library", s);
    NormalizeMatroskaLavcFLAC(&s, library);
  }
  if (encoders.empty() && settings.empty()) return;
  std::vector<std::string> texts;
  for (const auto& [uid, text] : encoders) {
    if (!text.empty()) texts.push_back(text);
  }
  for (Stream& s : streams) {
    const uint64_t uid = StreamTrackUID(s);
    std::string e = TagText(encoders, uid);
    std::string settingsText = TagText(settings, uid);
    if (s.Kind == "Video") {
      if (e.empty()) e = TagText(encoders, 0);
      if (settingsText.empty()) settingsText = TagText(settings, 0);
      const bool recognised = RecognisedVideoEncoder(e);
      if (recognised && !e.empty() && EncoderLine(s, "Writing library").empty()) {
        AddEncoderLine(s, "Writing library", e);
        FillLibrary(s, e);
      }
      if (!settingsText.empty() && (recognised || EncoderLine(s, "Format") == "AV1") &&
          EncoderLine(s, "Encoding settings").empty()) {
        AddEncoderLine(s, "Encoding settings", settingsText);
        FillSettings(s, settingsText);
      }
    } else if (s.Kind == "Audio" && !e.empty()) {
      const std::string format = EncoderLine(s, "Format");
      if (format == "FLAC" || format == "AC-3" || format == "E-AC-3") {
        if (!EncoderLine(s, "Writing library").empty()) continue;
        ReplaceCanonicalSeedFill(&s, "Encoded_Library", e, "Writing library", e);
        if (format == "AC-3" && e.find("ac3_fixed") != std::string::npos) {
          ReplaceCanonicalSeedFill(&s, "BitDepth", "16", "", "");
        }
        NormalizeMatroskaLavcFLAC(&s, e);
        const FLACEncodedLibrary split = SplitFLACEncodedLibrary(e);
        if (!split.name.empty()) {
          ReplaceCanonicalSeedFill(&s, "Encoded_Library_Name", split.name, "", "");
          ReplaceCanonicalSeedFill(&s, "Encoded_Library_Version", split.version, "", "");
          ReplaceCanonicalSeedFill(&s, "Encoded_Library_Date", split.date, "", "");
        }
      } else if (format == "Opus") {
        SetEncoderLine(s, "Writing library", e);
        FillLibrary(s, e);
        if (!settingsText.empty()) {
          SetEncoderLine(s, "Encoding settings", settingsText);
          FillSettings(s, settingsText);
        }
      }
    } else if (s.Kind == "Text" && !e.empty() && !ToLower(e).starts_with("lavf")) {
      SetEncoderLine(s, "Writing library", e);
      FillLibrary(s, e);
    }
  }
  const std::string aac = SelectEncoder(texts, "aac");
  if (aac.empty()) return;
  for (Stream& s : streams) {
    if (s.Kind != "Audio" || !EncoderLine(s, "Writing library").empty()) continue;
    // A library this walk already gave the stream (written to its seed only) is its own
    // encoder: another track's AAC encoder must not replace it.
    if (!MatroskaStreamDisplay("Writing library", s).empty()) continue;
    AddEncoderLine(s, "Writing library", aac);
    FillLibrary(s, aac);
  }
}

void ApplyMatroskaTagLanguages(std::vector<Stream>& streams, const MatroskaTagTexts& languages) {
  if (languages.empty()) return;
  for (Stream& s : streams) {
    if (s.Kind == "Video" || s.Kind == "Text") continue;
    const uint64_t uid = StreamTrackUID(s);
    if (uid == 0) continue;
    const std::string language(TrimSpace(TagText(languages, uid)));
    if (language.empty()) continue;
    if (!MatroskaStreamScalar("Language", s).empty() || !MatroskaStreamDisplay("Language", s).empty()) continue;
    ReplaceCanonicalSeedFill(&s, "Language", NormalizeLanguageCode(language), "Language", FormatLanguage(language));
  }
}

bool MatroskaHasCompleteTagLanguages(const std::vector<Stream>& streams, const MatroskaTagTexts& languages) {
  for (const Stream& s : streams) {
    if (s.Kind != "Audio" || !MatroskaStreamScalar("Language", s).empty()) continue;
    const uint64_t uid = StreamTrackUID(s);
    if (uid == 0 || TagText(languages, uid).empty()) return false;
  }
  return true;
}

bool MatroskaHasCompleteCombinedTagStats(const std::vector<Stream>& streams, const MatroskaTagStatsMap& stats,
                                         const MatroskaTagStatsMap& more) {
  MatroskaTagStatsMap combined = stats;
  for (const auto& [uid, record] : more) MergeMatroskaTagStats(combined[uid], record);
  return MatroskaHasCompleteTagStats(streams, combined);
}

bool MatroskaHasCompleteTagEncoders(const std::vector<Stream>& streams, const MatroskaTagTexts& encoders,
                                    const MatroskaTagTexts& settings) {
  for (const Stream& s : streams) {
    const uint64_t uid = StreamTrackUID(s);
    const auto lacks = [&](std::string_view label, const MatroskaTagTexts& texts) {
      return MatroskaStreamDisplay(label, s).empty() && (uid == 0 || TagText(texts, uid).empty());
    };
    const std::string format = MatroskaStreamDisplay("Format", s);
    if (s.Kind == "Video" && format == "AVC" &&
        (lacks("Writing library", encoders) || lacks("Encoding settings", settings))) {
      return false;
    }
    if (s.Kind == "Audio" && (format == "AC-3" || format == "E-AC-3" || format == "FLAC" || format == "Opus") &&
        lacks("Writing library", encoders)) {
      return false;
    }
  }
  return true;
}

}  // namespace strev::mediaanalyzer
