// Presence-aware JSON: records that tell a member that was not sent (keep), one sent as
// null (clear) and one sent with a value (set) apart.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "api/named_types.h"
#include "api/overrides.h"
#include "base/result.h"
#include "json/codec.h"

namespace strev::api {

// A three-state patch of a value: not present (keep what is stored), present and reset
// (clear it), present with a value (set it). Its JSON form is null when not present or
// reset, else the value; decoding is only reached for members that occur in the input.
template <class T>
struct WorkflowPatch {
  bool Present = false;
  bool Reset = false;
  T Value{};

  static WorkflowPatch Set(T value) { return WorkflowPatch{true, false, std::move(value)}; }
  static WorkflowPatch Clear() { return WorkflowPatch{true, true, T{}}; }

  // Zero exactly when not present; members omitted when zero consult it.
  bool IsZero() const { return !Present; }
  friend bool operator==(const WorkflowPatch&, const WorkflowPatch&) = default;
};

template <class T>
void MarshalJson(json::Writer& w, const WorkflowPatch<T>& patch) {
  if (!patch.Present || patch.Reset) {
    w.Null();
    return;
  }
  auto encoded = json::Marshal(patch.Value);
  if (!encoded) {
    w.Fail(Wrap(encoded.error(), "marshal workflow patch"));
    w.Null();
    return;
  }
  w.Raw(*encoded);
}

template <class T>
Result<void> UnmarshalJson(const json::Value& j, WorkflowPatch<T>& patch) {
  patch.Present = true;
  if (j.is_null()) {
    patch.Reset = true;
    patch.Value = T{};
    return Ok();
  }
  patch.Reset = false;
  T value{};
  auto decoded = json::Decode(j, value);
  if (!decoded) return Wrap(decoded.error(), "unmarshal workflow patch");
  patch.Value = std::move(value);
  return Ok();
}

// What the user asked for one tracker's projection; the tracker is the key of the map that
// holds the record. Its members are all presence-sensitive and matched by exact name.
struct TrackerProjectionInstructions {
  WorkflowPatch<std::string> UploadReleaseName;
  WorkflowFingerprint ConfirmedNameFingerprint;
  std::optional<int64_t> ScreenshotCount;
  bool ScreenshotCountIsDefault = false;
  std::optional<std::map<std::string, std::optional<std::string>>> AdditionalNames;
  std::optional<std::map<std::string, std::optional<std::string>>> Questionnaire;
  TrackerConfigOverrides TrackerConfig;
  TrackerSiteOverrides TrackerSite;

  friend bool operator==(const TrackerProjectionInstructions&, const TrackerProjectionInstructions&) = default;
};
STREV_JSON_DECLARE_CUSTOM(TrackerProjectionInstructions);

// A yes or no answer in upload feedback. Decoding records whether "confirmed" was given at
// all, so that feedback checks can demand an explicit answer.
struct ReleaseWorkflowUploadConfirmation {
  bool Confirmed = false;

  // True when decoded from input without a usable "confirmed" member.
  bool confirmedOmitted() const { return confirmed_omitted_; }
  friend bool operator==(const ReleaseWorkflowUploadConfirmation& a, const ReleaseWorkflowUploadConfirmation& b) {
    return a.Confirmed == b.Confirmed;
  }

 private:
  friend Result<void> UnmarshalJson(const json::Value& j, ReleaseWorkflowUploadConfirmation& v);
  bool confirmed_omitted_ = false;
};
STREV_JSON_DECLARE_CUSTOM(ReleaseWorkflowUploadConfirmation);

}  // namespace strev::api
