#include "api/upload_feedback.h"

#include <gtest/gtest.h>

#include "json/codec.h"

namespace strev::api {
namespace upload_feedback_test {

// The feedback for a response body, as the API handler builds it.
ReleaseWorkflowUploadFeedback Feedback(std::string_view response) {
  ReleaseWorkflowUploadFeedback feedback;
  const std::string body =
      R"({"action":{"id":"action_1","workflowRevision":7},"response":)" + std::string(response) + "}";
  auto decoded = json::Unmarshal(body, feedback);
  EXPECT_TRUE(decoded) << decoded.error().message();
  feedback.IdempotencyKey = "api-feedback-1";
  return feedback;
}

std::string ErrorText(const Result<void>& r) { return r ? "<ok>" : r.error().message(); }

TEST(ReleaseWorkflowUploadFeedbackTest, SampleBodies) {
  struct Case {
    std::string response;
    std::string want;
  } cases[] = {
      {R"({"kind":"playlistSelection","playlistSelection":{"selected":["00001.mpls"]}})", "<ok>"},
      {R"({"kind":"metadataSelection","metadataSelection":{"selectedValues":["tmdb:1"]}})", "<ok>"},
      {R"({"kind":"metadataSelection","metadataSelection":{"facts":{"externalIds":{"mal":{"value":-4}}}}})",
       "mal ID must not be negative"},
      {R"({"kind":"rescanConfirmation","rescanConfirmation":{"confirmed":true}})", "<ok>"},
      {R"({"kind":"rescanConfirmation","rescanConfirmation":{"confirmed":false}})",
       "rescan feedback requires confirmation"},
      {R"({"kind":"trackerAuthentication","trackerAuthentication":{"trackerId":" "}})",
       "tracker authentication feedback requires tracker ID"},
      {R"({"kind":"twoFactor","twoFactor":{"trackerId":"BHD","challengeId":"c1","code":"123456"}})", "<ok>"},
      {R"({"kind":"twoFactor","twoFactor":{"trackerId":"BHD","challengeId":"c1","code":" "}})",
       "two-factor feedback requires tracker ID, challenge ID, and code"},
      {R"({"kind":"twoFactor","twoFactor":{"trackerId":"BHD"},"questionnaire":{"trackerId":"BHD"}})",
       "feedback response requires exactly one member matching kind"},
      {R"({"kind":"trackerInput","trackerInput":{"trackerId":"PTP","projection":{"uploadReleaseName":"Name"}}})",
       "<ok>"},
      {R"({"kind":"trackerInput","trackerInput":{"projection":{}}})", "tracker input feedback requires tracker ID"},
      {R"({"kind":"questionnaire","questionnaire":{"trackerId":"BHD","answers":{"source":null}}})", "<ok>"},
      {R"({"kind":"questionnaire","questionnaire":{"trackerId":"BHD","answers":{}}})",
       "questionnaire feedback requires tracker ID and answers"},
      {R"({"kind":"ruleAuthorization","ruleAuthorization":{}})",
       "tracker rule feedback requires an explicit confirmed member"},
      {R"({"kind":"ruleAuthorization","ruleAuthorization":{"confirmed":false}})", "<ok>"},
      {R"({"kind":"trackerPreparation","trackerPreparation":{"confirmed":null}})",
       "tracker preparation feedback requires an explicit confirmed member"},
      {R"({"kind":"trackerPreparation","trackerPreparation":{"confirmed":true}})", "<ok>"},
      {R"({"kind":"duplicateReview","duplicateReview":{"trackerId":"BHD","decision":"ignored",
           "staffTokenConfirmed":true}})",
       "<ok>"},
      {R"({"kind":"duplicateReview","duplicateReview":{"decision":"pending"}})",
       "duplicate feedback decision must be accepted or ignored"},
      {R"({"kind":"trackerApproval","trackerApproval":{"confirmed":true,"trackerIds":["BHD"]}})", "<ok>"},
      {R"({"kind":"trackerApproval","trackerApproval":{"confirmed":false,"trackerIds":["BHD"]}})",
       "tracker approval feedback requires confirmation"},
      {R"({"kind":"trackerApproval","trackerApproval":{"confirmed":true,"trackerIds":[]}})",
       "tracker approval feedback requires at least one tracker ID"},
      {R"({"kind":"trackerApproval","trackerApproval":{"confirmed":true,"trackerIds":["aither","BHD"," AITHER "]}})",
       "tracker approval contains duplicate tracker AITHER"},
      {R"({"kind":"trackerApproval","trackerApproval":{"confirmed":true,"trackerIds":["A","A"," "]}})",
       "tracker approval tracker IDs must not be empty"},
      {R"({"kind":"uploadApproval","uploadApproval":{"confirmed":true}})", "<ok>"},
      {R"({"kind":"uploadApproval","uploadApproval":{"confirmed":true,"trackerIds":["bhd","BHD"]}})",
       "upload approval contains duplicate tracker BHD"},
      {R"({"kind":"uploadApproval","uploadApproval":{"confirmed":true,"trackerIds":[""]}})",
       "upload approval tracker IDs must not be empty"},
      {R"({"kind":"uploadApproval","uploadApproval":{"trackerIds":["BHD"]}})",
       "upload approval feedback requires confirmation"},
      {R"({"kind":"reprepare","reprepare":{"confirmed":true,"preparation":{"force":true}}})", "<ok>"},
      {R"({"kind":"reprepare","reprepare":{"confirmed":true,
           "preparation":{"facts":{"externalIds":{"imdb":{"value":"tt12x"}}}}}})",
       "IMDb ID must use tt-prefixed numeric form"},
      {R"({"kind":"reprepare","reconciliation":{"selection":"not_completed"}})",
       "feedback response requires exactly one member matching kind"},
      {R"({"kind":"reconciliation","reconciliation":{"selection":"not_completed"}})", "<ok>"},
      {R"({"kind":"reconciliation","reconciliation":{"selection":"completed"}})",
       "reconciliation feedback must select not_completed"},
      {R"({"kind":"reconciliation"})", "feedback response requires exactly one member matching kind"},
      {R"({"kind":"unknown","reconciliation":{"selection":"not_completed"}})",
       "feedback response requires exactly one member matching kind"},
      {R"({"kind":"questionnaire","questionnaire":null,"reconciliation":{"selection":"not_completed"}})",
       "feedback response requires exactly one member matching kind"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.response);
    EXPECT_EQ(ErrorText(Feedback(c.response).Validate()), c.want);
  }
}

TEST(ReleaseWorkflowUploadFeedbackTest, ActionAndKey) {
  const std::string reconciliation = R"({"kind":"reconciliation","reconciliation":{"selection":"not_completed"}})";
  ReleaseWorkflowUploadFeedback f = Feedback(reconciliation);
  f.Action.WorkflowRevision = 0;
  EXPECT_EQ(ErrorText(f.Validate()), "exact required action identity is required");
  f = Feedback(reconciliation);
  f.Action.ID = RequiredActionID(" ");
  EXPECT_EQ(ErrorText(f.Validate()), "exact required action identity is required");
  f = Feedback(R"({"kind":"reconciliation"})");
  f.IdempotencyKey.clear();
  EXPECT_EQ(ErrorText(f.Validate()), "idempotency key is required");
}

TEST(ReleaseWorkflowUploadFeedbackTest, JsonForm) {
  const ReleaseWorkflowUploadFeedback f =
      Feedback(R"({"kind":"ruleAuthorization","ruleAuthorization":{"confirmed":false}})");
  const std::string encoded = json::Marshal(f).value();
  EXPECT_EQ(encoded,
            R"({"action":{"id":"action_1","workflowRevision":7},)"
            R"("response":{"kind":"ruleAuthorization","ruleAuthorization":{"confirmed":false}}})");
  ReleaseWorkflowUploadFeedback read_back;
  ASSERT_TRUE(json::Unmarshal(encoded, read_back));
  read_back.IdempotencyKey = f.IdempotencyKey;
  EXPECT_EQ(read_back, f);
  EXPECT_EQ(ErrorText(read_back.Validate()), "<ok>");
}

}  // namespace upload_feedback_test
}  // namespace strev::api
