#include "mediaanalyzer/internal/raw_text_derived.h"

#include <optional>

#include "base/strings.h"
#include "mediaanalyzer/internal/language.h"
#include "mediaanalyzer/internal/numbers.h"
#include "mediaanalyzer/internal/raw_text_formatters.h"
#include "mediaanalyzer/internal/raw_text_values.h"
#include "mediaanalyzer/internal/value_formatters.h"

namespace strev::mediaanalyzer {

namespace {

bool DerivedContains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// A stored structured value followed by a unit, when there is one.
std::string WithUnit(std::string_view value, std::string_view unit) {
  return value.empty() ? std::string() : std::string(value) + std::string(unit);
}

std::string ShortMode(std::string_view mode) {
  if (mode == "Constant") return "CBR";
  if (mode == "Variable") return "VBR";
  return std::string(mode);
}

std::string DurationOf(std::string_view kind, std::string_view stored) {
  if (kind == kKindGeneral) return {};
  if (std::optional<double> ms = ParseFloat(stored)) return FormatRawTextDuration(*ms);
  return {};
}

}  // namespace

std::string RawTextCodecIDHint(const RawTextValues& values) {
  if (const std::string_view hint = values.Get("CodecID_Hint"); !hint.empty()) return std::string(hint);
  const std::string_view id = values.Get("CodecID");
  const std::string_view library = values.Get("Encoded_Library");
  if (DerivedContains(id, "WVC1")) return "Microsoft";
  if (DerivedContains(id, "A_MPEG/L2")) return "MP2";
  if (DerivedContains(id, "DIVX")) return "DivX 4";
  if (values.Get("Format") == "MPEG Audio" && DerivedContains(values.Get("Format_Profile"), "Layer 3")) return "MP3";
  if (HasPrefix(library, "XviD") || DerivedContains(id, "XVID")) return "XviD";
  if (HasPrefix(library, "DivX") || DerivedContains(id, "DX50")) return "DivX 5";
  return {};
}

bool RawTextAV1UsesFilmGrain(const RawTextValues& values) {
  const std::string_view settings = values.Get("Encoded_Library_Settings");
  return DerivedContains(settings, "grain=") && !DerivedContains(settings, "grain=0");
}

std::vector<RawTextDerivedField> RawTextStructuredDerivations(std::string_view kind, const RawTextValues& values,
                                                              int64_t file_size) {
  std::vector<RawTextDerivedField> rows;
  auto add = [&](std::string_view label, std::string value) { rows.push_back({std::string(label), std::move(value)}); };
  auto as_is = [&](std::string_view label) { add(label, std::string(values.Get(label))); };
  const std::string_view format = values.Get("Format");
  const bool video = kind == kKindVideo;
  const bool picture = video || kind == kKindImage;

  as_is("MuxingMode");
  if (const std::string_view v = values.Get("Format_Version"); !v.empty()) {
    add("Format_Version", HasPrefix(v, "Version ") ? std::string(v) : "Version " + std::string(v));
  }
  add("Format/Info", RawTextFormatInfo(kind, values));
  as_is("Format_Commercial_IfAny");
  add("Format_Profile", FormatRawTextProfile(kind, values, values.Get("Format_Profile")));
  add("Format_Settings", FormatRawTextSettings(values));
  as_is("Format_Settings_Floor");
  if (const std::string_view n = values.Get("Format_Settings_SliceCount"); !n.empty() && n != "1") {
    add("Format_Settings_SliceCount/Strin", std::string(n) + " slice per frame");
  }
  add("BitRate_Mode/String", ShortMode(values.Get("BitRate_Mode")));
  add("BitRate/String", kind == kKindAudio && format == "PCM" ? FormatRawTextPCMBitRate(values.Get("BitRate"))
                                                              : FormatRawTextDerivedBitRate(values.Get("BitRate")));
  add("BitRate_Nominal/String", FormatRawTextDerivedBitRate(values.Get("BitRate_Nominal")));
  add("BitRate_Maximum/String", FormatRawTextDerivedBitRate(values.Get("BitRate_Maximum")));
  add("BitRate_Minimum/String", FormatRawTextDerivedBitRate(values.Get("BitRate_Minimum")));
  add("OverallBitRate_Maximum/String", FormatRawTextDerivedBitRate(values.Get("OverallBitRate_Maximum")));
  add("Duration/String", DurationOf(kind, values.Get("Duration")));
  add("Source_Duration/String", DurationOf(kind, values.Get("Source_Duration")));
  if (picture) {
    add("Width/String", WithUnit(values.Get("Width"), " pixel"));
    add("Height/String", WithUnit(values.Get("Height"), " pixel"));
  }
  if (kind == kKindImage) as_is("ChromaSubsampling");
  if (kind == kKindAudio) {
    const std::string_view rate = values.Get("FrameRate");
    const std::string_view spf = values.Get("SamplesPerFrame");
    if (!rate.empty() && !spf.empty()) {
      if (std::optional<double> f = ParseFloat(rate)) {
        add("FrameRate/String", FormatFixed(*f, 3) + " fps (" + std::string(spf) + " SPF)");
      }
    }
  }
  {
    const std::string_view original = values.Get("FrameRate_Original");
    if (RawTextAVIVisual(values) && original == "23.976") {
      add("FrameRate_Original/String", "23.976 (23976/1000) fps");
    } else {
      add("FrameRate_Original/String", WithUnit(original, " fps"));
    }
  }
  add("DisplayAspectRatio/String", FormatRawTextAspectRatio(values.Get("DisplayAspectRatio")));
  add("DisplayAspectRatio_Original/Stri", FormatRawTextAspectRatio(values.Get("DisplayAspectRatio_Original")));
  as_is("ColorSpace");
  add("Channel(s)/String", WithUnit(values.Get("Channels"), " channel"));
  as_is("ChannelLayout");
  add("Channel(s)_Original/String", WithUnit(values.Get("Channels_Original"), " channel"));
  as_is("ChannelLayout_Original");
  add("BitDepth/String", WithUnit(values.Get("BitDepth"), " bit"));
  if (const std::string_view detected = values.Get("BitDepth_Detected"); detected != values.Get("BitDepth")) {
    add("BitDepth_Detected/String", WithUnit(detected, " bit"));
  }
  add("Compression_Mode/String", std::string(values.Get("Compression_Mode")));
  as_is("Format_Compression");
  add("ScanOrder/String", std::string(values.Get("ScanOrder")));
  {
    std::string method(values.Get("ScanType_StoreMethod"));
    if (method.empty() && values.Get("ScanType") == "MBAFF") method = "InterleavedFields";
    add("ScanType_StoreMethod/String", std::move(method));
  }
  add("ActiveFormatDescription/String",
      values.Get("ActiveFormatDescription") == "10" ? "Letterbox 16:9 image" : std::string());
  as_is("Standard");
  as_is("MultiView_Count");
  as_is("MultiView_Layout");
  if (const std::string_view bpp = values.Get("Bits-(Pixel*Frame)"); !bpp.empty()) {
    add("Bits-(Pixel*Frame)", std::string(bpp));
  } else if (video) {
    const std::string_view stored = values.Get("BitRate").empty() ? values.Get("BitRate_Nominal") : values.Get("BitRate");
    add("Bits-(Pixel*Frame)",
        FormatBitsPerPixelFrame(ParseUint(values.Get("Width")).value_or(0), ParseUint(values.Get("Height")).value_or(0),
                                ParseFloat(stored).value_or(0), ParseFloat(values.Get("FrameRate")).value_or(0)));
  }
  add("Video_Delay/String", FormatRawTextDelay(values.Get("Video_Delay")));
  if (kind != kKindGeneral) {
    if (std::optional<int64_t> n = ParseInt(values.Get("StreamSize"))) {
      add("StreamSize/String", FormatRawTextByteUnits(kind, FormatStreamSize(*n, file_size), values.Get("ElementCount")));
    }
  }
  as_is("Encoded_Library_Settings");
  add("Encoded_Library/String", FormatRawTextEncodedLibraryForStream(values.Get("Encoded_Library"), values));
  for (std::string_view label : {"matrix_coefficients", "colour_range", "colour_primaries", "transfer_characteristics"}) {
    as_is(label);
  }
  add("transfer_characteristics_Origina", std::string(values.Get("transfer_characteristics_Original")));
  as_is("MasteringDisplay_ColorPrimaries");
  as_is("MasteringDisplay_Luminance");
  add("MaxCLL/String", WithUnit(values.Get("MaxCLL"), " cd/m2"));
  add("MaxFALL/String", WithUnit(values.Get("MaxFALL"), " cd/m2"));
  as_is("TimeCode_FirstFrame");
  as_is("TimeCode_Source");
  as_is("Format_Settings_GOP");
  add("Gop_OpenClosed/String", std::string(values.Get("Gop_OpenClosed")));
  add("Gop_OpenClosed_FirstFrame/String", std::string(values.Get("Gop_OpenClosed_FirstFrame")));
  add("Alignment/String", values.Get("Alignment").empty() ? std::string() : "Alignment_" + std::string(values.Get("Alignment")));
  if (std::optional<double> d = ParseFloat(values.Get("Interleave_Duration"))) {
    std::string text = FormatFixed(1000 * *d, 0) + " ms";
    if (const std::string_view frames = values.Get("Interleave_VideoFrames"); !frames.empty()) {
      text += " (" + std::string(frames) + " video frames)";
    }
    add("Interleave_Duration/String", std::move(text));
  }
  if (std::optional<double> p = ParseFloat(values.Get("Interleave_Preload"))) {
    add("Interleave_Preload/String", FormatFixed(*p * 1000, 0) + " ms");
  }
  add("CodecID/Hint", RawTextCodecIDHint(values));
  add("Type/String", std::string(values.Get("Type")));
  if (const std::string_view language = values.Get("Language"); !language.empty()) {
    add("Language/String", FormatRawTextLanguage(language, FormatLanguage(language)));
  }
  for (std::string_view label : {"Title", "Cover", "Cover_Description", "Cover_Type", "Cover_Mime", "Description",
                                 "Released_Date", "Recorded_Date", "EncodedBy", "Genre", "Performer", "ContentType",
                                 "Copyright", "OriginalSourceForm", "Synopsis", "Comment"}) {
    as_is(label);
  }
  add("OverallBitRate_Mode/String", ShortMode(values.Get("OverallBitRate_Mode")));
  const bool av1 = video && format == "AV1";
  add("Format/Info", av1 ? "AOMedia Video 1" : "");
  add("Format_Settings", av1 && RawTextAV1UsesFilmGrain(values) ? "Film Grain Synthesis" : "");
  if (video && !values.Get("HDR_Format").empty()) add("HDR_Format/String", FormatRawTextDerivedHDR(values));
  return rows;
}

}  // namespace strev::mediaanalyzer
