#include "trackers/definition.h"

#include <fmt/format.h>

#include "base/strings.h"
#include "redaction/redaction.h"

namespace strev::trackers {

namespace {
constexpr std::string_view kPreparationFailedMessage = "tracker preparation failed";
}  // namespace

std::string PreparationFailure::Error() const {
  if (tracker_.empty()) return message_;
  return fmt::format("trackers: {}: {}", tracker_, message_);
}

::strev::Error PreparationFailure::AsError() const {
  std::vector<::strev::Error> causes;
  if (cause_) causes.push_back(*cause_);
  return ::strev::Error::Typed(*this, Error(), std::move(causes));
}

PreparationFailure NewPreparationFailure(std::string_view tracker, std::string_view code, std::string_view message,
                                         std::optional<::strev::Error> cause) {
  PreparationFailure failure;
  failure.tracker_ = ToUpper(TrimSpace(tracker));
  failure.code_ = std::string(TrimSpace(code));
  // The message is shown to the user and stored: secrets never survive into it.
  failure.message_ = std::string(TrimSpace(redaction::RedactValue(message)));
  if (failure.message_.empty()) failure.message_ = std::string(kPreparationFailedMessage);
  failure.cause_ = std::move(cause);
  return failure;
}

PreparationFailure NewQuestionnairePreparationFailure(std::string_view tracker, std::string_view message,
                                                      std::optional<api::TrackerQuestionnaire> questionnaire) {
  PreparationFailure failure = NewPreparationFailure(tracker, "questionnaire_required", message);
  failure.questionnaire_ = std::move(questionnaire);
  return failure;
}

TrackerPlan NewDescriptionPlan(std::string_view tracker, DescriptionResult description) {
  TrackerPlan plan;
  plan.tracker_ = ToUpper(TrimSpace(tracker));
  plan.intent_ = api::PreparationIntentDescriptionPreview;
  plan.description_ = std::move(description);
  return plan;
}

}  // namespace strev::trackers
