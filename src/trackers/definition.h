// The tracker contract: what every tracker implementation is to the rest of the program.
//
// A `Definition` has a name and one operation, `Prepare`, which turns a `PreparationInput`
// for one intent into a single-use `TrackerPlan`, or into a `PreparationFailure`. Everything
// else a tracker may offer is an optional one-method capability that the registry probes
// once and flattens into the tracker's descriptor.
//
// Definitions are held by the registry and shared by every task of the process: `Prepare`
// and every capability must be safe for concurrent use.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/application.h"
#include "api/content_repository.h"
#include "api/dry_run.h"
#include "api/images.h"
#include "api/logger.h"
#include "api/named_types.h"
#include "api/preparation_input.h"
#include "api/projection.h"
#include "api/upload_subject.h"
#include "base/context.h"
#include "base/error.h"
#include "base/result.h"
#include "config/config.h"

namespace strev::trackers {

class Registry;

// Process-wide settings a preparation reads.
struct PreparationRuntime {
  std::string DBPath;  // the database file, through which trackers read their stored cookies
  config::DescriptionSettingsConfig Description;
  bool ToneMap = false;   // screenshots are tone-mapped
  bool Internal = false;  // the release counts as internal on this tracker
  std::string BTNAPIToken;  // a secret
};

// The description a description preview produces.
struct DescriptionResult {
  std::string Group;        // the tracker's description group, e.g. "unit3d"; may be empty
  std::string Description;  // BBCode; may be empty
  friend bool operator==(const DescriptionResult&, const DescriptionResult&) = default;
};

// The description material resolved for one tracker. The zero value is the empty assets
// record callers fall back to.
struct DescriptionAssets {
  std::string Description;  // BBCode
  std::vector<api::ScreenshotImage> Screenshots;  // ordered by disc
  std::vector<api::ScreenshotImage> MenuImages;   // DVD menus, ordered by disc
  std::vector<api::ScreenshotSlot> Slots;
  bool Override = false;  // a chosen description that is non-empty or final
  bool Final = false;     // used trimmed but otherwise unchanged
  friend bool operator==(const DescriptionAssets&, const DescriptionAssets&) = default;
};

// Uploads local images to the image host chosen for the tracker.
using UploadImagesFunc = std::function<Result<std::vector<api::UploadedImageLink>>(
    const Context& ctx, const std::vector<api::ScreenshotImage>& images)>;

// What a tracker's Prepare receives. A value: every holder works on its own copy.
struct PreparationInput {
  // The registry the preparation's own rule evaluation uses; set only by the preparation
  // service, absent in inputs built elsewhere.
  std::shared_ptr<const Registry> validationRegistry;
  api::PreparationIntent Intent;
  api::WorkflowExecutionMode ExecutionMode;  // empty reads "normal"
  std::string Tracker;
  api::UploadSubject Meta;  // the release as this tracker sees it
  std::optional<api::TrackerReleaseProjection> Projection;
  api::WorkflowFingerprint AuthorizedRuleFingerprint;
  std::optional<std::string> RequestedUploadName;
  api::WorkflowFingerprint ConfirmedNameFingerprint;
  std::vector<api::TrackerReleaseName> AdditionalReleaseNames;
  config::TrackerConfig TrackerConfig;
  PreparationRuntime Runtime;
  std::shared_ptr<api::Logger> Logger;  // null: log nothing
  std::optional<DescriptionAssets> Assets;
  std::string SelectedImageHost;  // lower case; empty when none
  UploadImagesFunc UploadImages;  // empty when the service cannot upload images for this tracker
};

// The one failure type of tracker preparation: a stable code, a redacted user-facing message,
// an optional cause and, when the tracker needs answers first, its questionnaire.
class PreparationFailure {
 public:
  // "trackers: <tracker>: <message>", or the message alone without a tracker.
  std::string Error() const;
  const std::optional<::strev::Error>& Unwrap() const { return cause_; }
  const std::string& Code() const { return code_; }
  const std::string& Message() const { return message_; }
  const std::string& Tracker() const { return tracker_; }
  const std::optional<api::TrackerQuestionnaire>& Questionnaire() const { return questionnaire_; }

  // The failure as an error of the system: its message is Error(), it wraps the cause, and
  // `As<PreparationFailure>()` finds the failure anywhere in a chain that holds it.
  ::strev::Error AsError() const;

 private:
  friend PreparationFailure NewPreparationFailure(std::string_view, std::string_view, std::string_view,
                                                  std::optional<::strev::Error>);
  friend PreparationFailure NewQuestionnairePreparationFailure(std::string_view, std::string_view,
                                                               std::optional<api::TrackerQuestionnaire>);
  std::string tracker_;
  std::string code_;
  std::string message_;
  std::optional<::strev::Error> cause_;
  std::optional<api::TrackerQuestionnaire> questionnaire_;
};

// The tracker trimmed and upper-cased, the code trimmed, the message redacted and trimmed
// ("tracker preparation failed" when that leaves nothing), the cause kept for unwrapping.
PreparationFailure NewPreparationFailure(std::string_view tracker, std::string_view code, std::string_view message,
                                         std::optional<::strev::Error> cause = std::nullopt);

// A "questionnaire_required" failure carrying its own copy of the questionnaire.
PreparationFailure NewQuestionnairePreparationFailure(std::string_view tracker, std::string_view message,
                                                      std::optional<api::TrackerQuestionnaire> questionnaire);

// A single-use prepared action for one tracker. This is the plan as the tracker contract
// sees it: its intent, its dry-run entry and its description. Submission, action resolution
// and release belong to the preparation service that runs the plans.
class TrackerPlan {
 public:
  const api::PreparationIntent& Intent() const { return intent_; }
  const std::string& Tracker() const { return tracker_; }
  const DescriptionResult& Description() const { return description_; }
  // A copy of the dry-run entry.
  api::TrackerDryRunEntry DryRun() const { return dryRun_; }
  const api::WorkflowExecutionMode& ExecutionMode() const { return executionMode_; }
  const std::shared_ptr<api::LiveTestPolicy>& LiveTest() const { return liveTest_; }

 private:
  friend TrackerPlan NewDescriptionPlan(std::string_view, DescriptionResult);
  std::shared_ptr<api::LiveTestPolicy> liveTest_;
  api::WorkflowExecutionMode executionMode_;
  std::string tracker_;  // upper case
  api::PreparationIntent intent_;
  DescriptionResult description_;
  api::TrackerDryRunEntry dryRun_;
};

// A "description_preview" plan for the tracker (trimmed, upper-cased) with the result and an
// empty dry-run entry.
TrackerPlan NewDescriptionPlan(std::string_view tracker, DescriptionResult description);

// What Prepare answers: the plan, or the failure (and then no plan).
using PrepareOutcome = std::expected<TrackerPlan, PreparationFailure>;

class Definition {
 public:
  virtual ~Definition() = default;
  // The tracker identifier, e.g. "BLU"; compared trimmed and without regard to case.
  virtual std::string Name() const = 0;
  // Prepares one intent for one tracker.
  virtual PrepareOutcome Prepare(const Context& ctx, const PreparationInput& input) const = 0;
};

}  // namespace strev::trackers
