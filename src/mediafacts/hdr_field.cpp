#include <set>

#include "api/hdr_artifacts.h"
#include "api/hdr_evidence.h"
#include "base/strings.h"
#include "mediafacts/internal/fields.h"
#include "mediafacts/tracker_fields.h"

namespace strev::mediafacts {
namespace {

struct Parsed {
  std::string profile;
  std::vector<api::HDRFormat> formats;
  bool ok = false;
};

bool OneOf(std::string_view value, std::initializer_list<std::string_view> values) {
  for (std::string_view v : values) {
    if (value == v) return true;
  }
  return false;
}

Parsed parseUnit3DHDRDV(std::string_view value) {
  std::vector<std::string> words;
  for (std::string_view word : Fields(value)) words.push_back(ToUpper(word));
  const std::string v = Join(words, " ");
  if (v.empty()) return {"", {api::HDRFormatSDR}, true};
  if (v == "HLG") return {"", {api::HDRFormatHLG}, true};
  if (v == "PQ10") return {"", {api::HDRFormatPQ10}, true};
  if (v == "HDR10") return {"", {api::HDRFormatHDR10}, true};
  if (v == "HDR10+") return {"", {api::HDRFormatHDR10Plus}, true};
  if (v == "HDR VIVID") return {"", {api::HDRFormatHDRVivid}, true};
  if (words.size() < 2 || words[0] != "DV" || !words[1].starts_with('P')) return {};

  Parsed parsed;
  // Compared as written: "P08" is not profile 8.
  parsed.profile = words[1].substr(1);
  parsed.formats = {api::HDRFormatDolbyVision};
  const std::string rest = Join(std::vector<std::string>(words.begin() + 2, words.end()), " ");
  const std::string& p = parsed.profile;
  if (rest.empty() && OneOf(p, {"5", "20"})) {
    parsed.ok = true;
  } else if (rest == "HDR" && OneOf(p, {"7", "8", "10"})) {
    parsed.formats.push_back(api::HDRFormatHDR10);
    parsed.ok = true;
  } else if (rest == "HDR10+" && OneOf(p, {"7", "8", "10"})) {
    parsed.formats.push_back(api::HDRFormatHDR10Plus);
    parsed.ok = true;
  } else if (rest == "HDR VIVID" && OneOf(p, {"5", "7", "8", "10", "20"})) {
    parsed.formats.push_back(api::HDRFormatHDRVivid);
    parsed.ok = true;
  }
  return parsed;
}

// "8.1", "08.06" and "P8" all give "8"; "" for a profile the field has no word for.
std::string unit3DDolbyVisionProfile(std::string_view text) {
  std::string profile = ToUpper(TrimSpace(text));
  if (profile.starts_with('P')) profile.erase(0, 1);
  profile = profile.substr(0, profile.find('.'));
  profile.erase(0, profile.find_first_not_of('0') == std::string::npos ? profile.size() : profile.find_first_not_of('0'));
  return OneOf(profile, {"5", "7", "8", "10", "20"}) ? profile : "";
}

}  // namespace

api::HDRFacts HDRFromUnit3DHDRDV(std::string_view value) {
  Parsed parsed = parseUnit3DHDRDV(value);
  api::HDRFacts facts;
  facts.DolbyVisionProfile = parsed.ok ? parsed.profile : "";
  facts.Origin = api::HDREvidenceOriginTrackerAPI;
  facts.Status = api::HDREvidenceComplete;
  facts.SourceFields = {"hdr_dv"};
  if (parsed.ok) {
    facts.Formats = std::move(parsed.formats);
    AddHDRFallbacks(&facts);
  } else {
    facts.Status = api::HDREvidencePartial;
  }
  return facts;
}

std::optional<std::string> Unit3DHDRDVFromFacts(const api::HDRFacts& facts) {
  if (facts.Status != api::HDREvidenceComplete) return std::nullopt;
  std::vector<api::HDRFormat> formats;
  for (const api::HDRFormat& format : facts.Formats) {
    if (!internal::HasFormat(formats, format)) formats.push_back(format);
  }
  if (formats == std::vector<api::HDRFormat>{api::HDRFormatSDR}) return "";
  if (!internal::HasFormat(formats, api::HDRFormatDolbyVision)) {
    if (formats.size() != 1) return std::nullopt;
    const api::HDRFormat& only = formats.front();
    if (only == api::HDRFormatHLG) return "HLG";
    if (only == api::HDRFormatPQ10) return "PQ10";
    if (only == api::HDRFormatHDR10) return "HDR10";
    if (only == api::HDRFormatHDRVivid) return "HDR Vivid";
    if (only == api::HDRFormatHDR10Plus) return "HDR10+";
    return std::nullopt;
  }
  const std::string profile = unit3DDolbyVisionProfile(facts.DolbyVisionProfile);
  if (profile.empty()) return std::nullopt;
  std::vector<api::HDRFormat> others;
  for (const api::HDRFormat& format : formats) {
    if (format != api::HDRFormatDolbyVision) others.push_back(format);
  }
  const std::string dv = "DV P" + profile;
  if (others.empty() && OneOf(profile, {"5", "20"})) return dv;
  if (others.size() == 1 && OneOf(profile, {"7", "8", "10"})) {
    if (others[0] == api::HDRFormatHDR10) return dv + " HDR";
    if (others[0] == api::HDRFormatHDR10Plus) return dv + " HDR10+";
  }
  if (others.size() == 1 && others[0] == api::HDRFormatHDRVivid) return dv + " HDR Vivid";
  return std::nullopt;
}

bool IsDiscType(std::string_view source) {
  std::string text;
  for (char c : ToUpper(TrimSpace(source))) {
    if (c != ' ' && c != '-' && c != '_') text += c;
  }
  return OneOf(text, {"DVD", "BDMV", "HDDVD", "BLURAY"});
}

bool IsFullDisc(std::string_view source, std::string_view releaseType) {
  const std::string_view type = TrimSpace(releaseType);
  if (EqualFold(type, "REMUX")) return false;
  if (IsDiscType(source)) return true;
  return EqualFold(type, "DISC");
}

}  // namespace strev::mediafacts
