// The terminal form of a failed run: the error line, the recovery hints and the exit status.
#include "errors.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/failure.h"
#include "cli_io.h"

namespace strev::cli {
namespace errors_test {

Error failure(std::string code, std::string operation, std::string message, std::string recovery) {
  api::OperationFailure f;
  f.Code = api::OperationFailureCode(code);
  f.Operation = api::OperationKind(operation);
  f.Message = std::move(message);
  f.Recovery = api::OperationRecovery(recovery);
  return api::NewOperationError(f, Error::New("engine detail"));
}

TEST(ErrorsTest, AWorkflowFailureShowsItsMessageAndTheHintOfItsRecovery) {
  struct formatCase {
    std::string name;
    Error err;
    std::string want;
  };
  const std::vector<formatCase> cases = {
      {"client delivery", failure("client_injection_failed", "client_injection", "Client rejected it.", "retry"),
       "Client rejected it. Next step: retry only client delivery using the registered torrent; do not repeat "
       "successful tracker uploads."},
      {"generic retry", failure("internal", "media", "Screens failed.", "retry"),
       "Screens failed. Next step: resolve the reported problem before retrying the failed operation."},
      {"unknown outcome", failure("unknown_submission_outcome", "upload_execute", "Unclear.", "confirm"),
       "Unclear. Next step: Verify the outcome on the tracker, image host or torrent client before confirming it did "
       "not complete. Do not retry while its outcome is uncertain."},
      {"no hint", failure("internal", "media", "Broken.", "none"), "Broken."},
      {"wrapped in the queue summary",
       Wrap(failure("invalid_input", "preparation", "Bad input.", "edit_input"),
            "queue completed with 1 of 3 item(s) failed [\"b\"]"),
       "Bad input. Next step: correct the input options or source path before running this command again."},
      {"two failures joined",
       Wrap(Join({failure("internal", "media", "First.", "none"),
                  failure("no_eligible_trackers", "preparation", "Second.", "select_trackers")}),
            "context"),
       "First.\nSecond. Next step: select eligible trackers with --trackers before running this command again."},
      {"plain error", Wrap(Error::New("no such file"), "strev"), "strev: no such file"},
      {"secret in a plain error", Error::New("login failed: password=hunter2"), "login failed: password=[REDACTED]"},
  };
  for (const formatCase& tc : cases) {
    SCOPED_TRACE(tc.name);
    EXPECT_EQ(formatCLIError(tc.err), tc.want);
  }
}

TEST(ErrorsTest, TheErrorLineCarriesNoTerminalControlSequences) {
  const Error err = Error::New("bad \x1b[31mred\x1b[0m name\x07 \x1b]0;title\x07" "done");
  EXPECT_EQ(cliErrorLine(err), "error: bad red name done\n");
  EXPECT_EQ(cliErrorLine(std::nullopt), "");
  EXPECT_EQ(cliWarningLine("tab\tkept, bell\x07 dropped"), "warning: tab\tkept, bell dropped\n");
}

TEST(ErrorsTest, ThePrefixIsAddedOnlyToAnError) {
  EXPECT_FALSE(wrapStrevError(std::optional<Error>()).has_value());
  const Error sentinel = Error::Sentinel("gone");
  const Error wrapped = wrapStrevError(sentinel);
  EXPECT_EQ(wrapped.message(), "strev: gone");
  EXPECT_TRUE(wrapped.Is(sentinel));
}

TEST(ErrorsTest, TheExitStatusIsTheOuterExitCodeOrOne) {
  EXPECT_EQ(cliExitCode(newCLIExitError(2, newCLIExitError(1, Error::New("x")))), 2);
  EXPECT_EQ(cliExitCode(Wrap(newCLIExitError(2, Error::New("x")), "outer")), 2);
  EXPECT_EQ(cliExitCode(Error::New("plain")), 1);
}

}  // namespace errors_test
}  // namespace strev::cli
