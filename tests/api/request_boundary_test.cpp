// The boundary rules of the preparation mapping hold on every road into the system: the
// command line maps its options (MapPreparationRequest), while the web API and the engine
// receive continue, open-input, one-shot upload and workflow command requests unmapped. Each
// road must refuse the same inputs with the same error.
#include <gtest/gtest.h>

#include <functional>

#include "api/active_input_requests.h"
#include "api/commands.h"
#include "api/continuation.h"
#include "api/preparation_input.h"
#include "api/upload_request.h"

namespace strev::api {
namespace {

const ReleaseWorkflowCommandContext kContext{WorkflowID("workflow_1"), 3, "key-1"};

PrepareInput preparation(std::string_view source_lookup) {
  PrepareInput input;
  input.SourcePath = "/media/Film.2001.mkv";
  input.Instructions.SourceLookup = std::string(source_lookup);
  return input;
}

ContinueReleaseWorkflowRequest continueWith(std::string_view source_lookup) {
  ContinueReleaseWorkflowRequest r;
  r.IdempotencyKey = "key-1";
  r.Goal = WorkflowGoalPrepared;
  r.Intent.Preparation = preparation(source_lookup);
  return r;
}

struct Road {
  std::string name;
  std::function<Result<void>(std::string_view source_lookup)> validate;
};

const std::vector<Road>& Roads() {
  static const std::vector<Road> roads = {
      {"preparation mapping",
       [](std::string_view lookup) -> Result<void> {
         Request request;
         request.SourcePath = "/media/Film.2001.mkv";
         request.SourceLookupURL = std::string(lookup);
         TRY(MapPreparationRequest(request, PreparationIntentUpload));
         return Ok();
       }},
      {"continue with a preparation", [](std::string_view lookup) { return continueWith(lookup).Validate(); }},
      {"continue with fact instructions",
       [](std::string_view lookup) {
         ContinueReleaseWorkflowRequest r;
         r.Authority = WorkflowAuthority{WorkflowID("workflow_1"), 4};
         r.IdempotencyKey = "key-1";
         r.Goal = WorkflowGoalPrepared;
         ReleaseFactInstructions facts;
         facts.SourceLookup = std::string(lookup);
         r.Intent.FactInstructions = facts;
         return r.Validate();
       }},
      {"open active input", [](std::string_view lookup) { return OpenActiveInputRequest{1, continueWith(lookup)}.Validate(); }},
      {"one-shot upload",
       [](std::string_view lookup) {
         CreateReleaseWorkflowUploadRequest r;
         r.Source.Path = "/media/Film.2001.mkv";
         r.Unattended.emplace();
         r.IdempotencyKey = "key-1";
         r.Preparation.Facts.SourceLookup = std::string(lookup);
         return r.Validate();
       }},
      {"prepare command",
       [](std::string_view lookup) { return PrepareReleaseWorkflowRequest{kContext, preparation(lookup)}.Validate(); }},
      {"reset command",
       [](std::string_view lookup) { return ResetReleaseWorkflowRequest{kContext, preparation(lookup)}.Validate(); }},
      {"replace facts command",
       [](std::string_view lookup) {
         ReleaseFactInstructions facts;
         facts.SourceLookup = std::string(lookup);
         return ReplaceReleaseWorkflowFactsRequest{kContext, facts}.Validate();
       }},
  };
  return roads;
}

class RequestBoundaryTest : public testing::TestWithParam<size_t> {};

TEST_P(RequestBoundaryTest, SourceLookupIsAPlainWebAddress) {
  const Road& road = Roads()[GetParam()];
  const std::string refused = "source lookup URL must be an absolute http or https URL without user info";
  struct Case {
    std::string lookup;
    std::string want;  // empty: accepted
  } cases[] = {
      {"", ""},
      {"https://tracker.example/torrents/12", ""},
      {"  http://tracker.example/details.php?id=7 ", ""},
      {"file:///etc/passwd", refused},
      {"/etc/passwd", refused},
      {"ftp://tracker.example/file", refused},
      {"https://user:secret@tracker.example/torrents/12", refused},
      {"javascript:alert(1)", refused},
  };
  for (const Case& c : cases) {
    auto got = road.validate(c.lookup);
    if (c.want.empty()) {
      EXPECT_TRUE(got) << road.name << " / " << c.lookup << ": " << got.error().message();
    } else {
      ASSERT_FALSE(got) << road.name << " / " << c.lookup;
      EXPECT_EQ(got.error().message(), c.want) << road.name << " / " << c.lookup;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Roads, RequestBoundaryTest, testing::Range<size_t>(0, Roads().size()),
                         [](const testing::TestParamInfo<size_t>& info) {
                           std::string name;
                           for (char c : Roads()[info.param].name) name += std::isalnum(c) ? c : '_';
                           return name;
                         });

}  // namespace
}  // namespace strev::api
