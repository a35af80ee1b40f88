#include "api/failure.h"

#include <gtest/gtest.h>

namespace strev::api {
namespace failure_test {

TEST(RecoveryAdviceTest, OneLinePerRecoveryWord) {
  struct Case {
    std::string recovery;
    std::string operation;
    std::string code;
    std::string want;
  } cases[] = {
      {"retry", "upload_execute", "internal", "resolve the reported problem before retrying the failed operation."},
      {"retry", "client_injection", "client_injection_failed",
       "retry only client delivery using the registered torrent; do not repeat successful tracker uploads."},
      {"confirm", "preparation", "confirmation_required",
       "rerun interactively or with --unattended_confirm/--uac to review the required confirmation."},
      {"confirm", "upload_execute", "unknown_submission_outcome",
       "Verify the outcome on the tracker, image host or torrent client before confirming it did not complete. "
       "Do not retry while its outcome is uncertain."},
      {"reprepare", "preparation", "stale_result", "reopen the source and prepare it again before continuing."},
      {"refresh_release", "preparation", "stale_generation",
       "reopen the source and prepare it again before continuing."},
      {"edit_input", "preparation", "invalid_input",
       "correct the input options or source path before running this command again."},
      {"review_again", "media", "stale_review", "reload the current input and review it again before continuing."},
      {"select_trackers", "unknown", "no_eligible_trackers",
       "select eligible trackers with --trackers before running this command again."},
      {"authenticate_trackers", "duplicate_check", "tracker_auth_required",
       "authenticate the affected trackers through Tracker Auth in the WebUI before retrying."},
      {"complete_prerequisite", "preparation", "missing_prerequisite",
       "complete the reported prerequisite before retrying."},
      // Words are compared exactly; "none", empty and unknown words advise nothing.
      {"none", "upload_execute", "receipt_retention", ""},
      {"", "unknown", "internal", ""},
      {"Retry", "unknown", "internal", ""},
      {"retry_later", "unknown", "internal", ""},
  };
  for (const auto& c : cases) {
    OperationFailure failure{OperationFailureCode(c.code), OperationKind(c.operation), {}, {}, "It failed.",
                             OperationRecovery(c.recovery)};
    EXPECT_EQ(RecoveryAdvice(failure), c.want) << c.recovery << " / " << c.operation << " / " << c.code;
  }
}

}  // namespace failure_test
}  // namespace strev::api
