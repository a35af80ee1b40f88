#include "api/patch.h"

#include "json/record.h"

namespace strev::api {

void MarshalJson(json::Writer& w, const TrackerProjectionInstructions& v) {
  // Members are collected into a map and written by the canonical rules, so they come out
  // sorted by name whatever the order below.
  std::map<std::string, std::string> members;
  auto add = [&](const char* key, const auto& value) -> bool {
    auto encoded = json::Marshal(value);
    if (!encoded) {
      w.Fail(Wrap(encoded.error(), "marshal tracker projection instructions"));
      return false;
    }
    members.emplace(key, std::move(*encoded));
    return true;
  };
  bool ok = true;
  if (v.UploadReleaseName.Present) ok = ok && add("uploadReleaseName", v.UploadReleaseName);
  if (!v.ConfirmedNameFingerprint.empty()) ok = ok && add("confirmedNameFingerprint", v.ConfirmedNameFingerprint);
  if (v.ScreenshotCount) ok = ok && add("screenshotCount", *v.ScreenshotCount);
  if (v.ScreenshotCountIsDefault) ok = ok && add("screenshotCountIsDefault", true);
  if (v.AdditionalNames) ok = ok && add("additionalNames", *v.AdditionalNames);
  if (v.Questionnaire) ok = ok && add("questionnaire", *v.Questionnaire);
  if (v.TrackerConfig.AnySet()) ok = ok && add("trackerConfig", v.TrackerConfig);
  if (v.TrackerSite.TIK.AnySet()) ok = ok && add("trackerSite", v.TrackerSite);
  if (!ok) {
    w.Null();
    return;
  }
  w.BeginObject();
  for (const auto& [key, value] : members) {
    w.Key(key);
    w.Raw(value);
  }
  w.EndObject();
}

Result<void> UnmarshalJson(const json::Value& j, TrackerProjectionInstructions& v) {
  if (!j.is_null() && !j.is_object()) {
    return Wrap(json::TypeMismatch(j, "object"), "unmarshal tracker projection instructions");
  }
  v = TrackerProjectionInstructions{};
  if (j.is_null()) return Ok();
  auto step = [&](const char* key, auto& field, const char* context) -> Result<void> {
    const json::Value* raw = j.Find(key);
    if (raw == nullptr) return Ok();
    auto decoded = json::Decode(*raw, field);
    if (!decoded) return Wrap(decoded.error(), context);
    return Ok();
  };
  TRY(step("uploadReleaseName", v.UploadReleaseName, "unmarshal tracker projection upload name"));
  TRY(step("confirmedNameFingerprint", v.ConfirmedNameFingerprint,
           "unmarshal tracker projection confirmed name fingerprint"));
  TRY(step("screenshotCount", v.ScreenshotCount, "unmarshal tracker projection screenshot count"));
  TRY(step("screenshotCountIsDefault", v.ScreenshotCountIsDefault,
           "unmarshal tracker projection screenshot count origin"));
  TRY(step("additionalNames", v.AdditionalNames, "unmarshal tracker projection additional names"));
  TRY(step("questionnaire", v.Questionnaire, "unmarshal tracker projection questionnaire"));
  TRY(step("trackerConfig", v.TrackerConfig, "unmarshal tracker projection config"));
  TRY(step("trackerSite", v.TrackerSite, "unmarshal tracker projection site"));
  return Ok();
}

void MarshalJson(json::Writer& w, const ReleaseWorkflowUploadConfirmation& v) {
  w.BeginObject();
  w.Key("confirmed");
  w.Bool(v.Confirmed);
  w.EndObject();
}

Result<void> UnmarshalJson(const json::Value& j, ReleaseWorkflowUploadConfirmation& v) {
  if (!j.is_null() && !j.is_object()) {
    return Wrap(json::TypeMismatch(j, "object"), "unmarshal workflow confirmation");
  }
  v.Confirmed = false;
  v.confirmed_omitted_ = true;
  const json::Value* raw = j.Find("confirmed");
  if (raw == nullptr || raw->is_null()) return Ok();
  auto decoded = json::Decode(*raw, v.Confirmed);
  if (!decoded) return Wrap(decoded.error(), "unmarshal workflow confirmation value");
  v.confirmed_omitted_ = false;
  return Ok();
}

}  // namespace strev::api
