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
namespace request_boundary_test {

const ReleaseWorkflowCommandContext kContext{WorkflowID("workflow_1"), 3, "key-1"};

constexpr std::string_view kSource = "/media/Film.2001.mkv";

PrepareInput preparation(std::string_view source_lookup, std::string_view source = kSource) {
  PrepareInput input;
  input.SourcePath = std::string(source);
  input.Instructions.SourceLookup = std::string(source_lookup);
  return input;
}

ContinueReleaseWorkflowRequest continueWith(std::string_view source_lookup, std::string_view source = kSource) {
  ContinueReleaseWorkflowRequest r;
  r.IdempotencyKey = "key-1";
  r.Goal = WorkflowGoalPrepared;
  r.Intent.Preparation = preparation(source_lookup, source);
  return r;
}

CreateReleaseWorkflowUploadRequest oneShot(std::string_view source_lookup, std::string_view source = kSource) {
  CreateReleaseWorkflowUploadRequest r;
  r.Source.Path = std::string(source);
  r.Unattended.emplace();
  r.IdempotencyKey = "key-1";
  r.Preparation.Facts.SourceLookup = std::string(source_lookup);
  return r;
}

Result<void> mapped(std::string_view source_lookup, std::string_view source = kSource) {
  Request request;
  request.SourcePath = std::string(source);
  request.SourceLookupURL = std::string(source_lookup);
  TRY(MapPreparationRequest(request, PreparationIntentUpload));
  return Ok();
}

struct Road {
  std::string name;
  std::function<Result<void>(std::string_view source_lookup)> validate;
  // Validates a request for `source` on the same road; absent where the road names no source.
  std::function<Result<void>(std::string_view source)> validate_source;
};

const std::vector<Road>& Roads() {
  static const std::vector<Road> roads = {
      {"preparation mapping", [](std::string_view lookup) { return mapped(lookup); },
       [](std::string_view source) { return mapped("", source); }},
      {"continue with a preparation", [](std::string_view lookup) { return continueWith(lookup).Validate(); },
       [](std::string_view source) { return continueWith("", source).Validate(); }},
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
       },
       nullptr},
      {"open active input",
       [](std::string_view lookup) { return OpenActiveInputRequest{1, continueWith(lookup)}.Validate(); },
       [](std::string_view source) { return OpenActiveInputRequest{1, continueWith("", source)}.Validate(); }},
      {"one-shot upload", [](std::string_view lookup) { return oneShot(lookup).Validate(); },
       [](std::string_view source) { return oneShot("", source).Validate(); }},
      {"prepare command",
       [](std::string_view lookup) { return PrepareReleaseWorkflowRequest{kContext, preparation(lookup)}.Validate(); },
       [](std::string_view source) {
         return PrepareReleaseWorkflowRequest{kContext, preparation("", source)}.Validate();
       }},
      {"reset command",
       [](std::string_view lookup) { return ResetReleaseWorkflowRequest{kContext, preparation(lookup)}.Validate(); },
       [](std::string_view source) {
         return ResetReleaseWorkflowRequest{kContext, preparation("", source)}.Validate();
       }},
      {"replace facts command",
       [](std::string_view lookup) {
         ReleaseFactInstructions facts;
         facts.SourceLookup = std::string(lookup);
         return ReplaceReleaseWorkflowFactsRequest{kContext, facts}.Validate();
       },
       nullptr},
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

TEST_P(RequestBoundaryTest, SourcePathIsValidUTF8) {
  const Road& road = Roads()[GetParam()];
  if (!road.validate_source) GTEST_SKIP() << "no source on this road";
  // Two sources whose names differ only in bytes that are not UTF-8 would fingerprint alike,
  // so such a path is refused where it enters, named with its bytes escaped.
  struct Case {
    std::string source;
    std::string want;  // empty: accepted
  } cases[] = {
      {"/media/Am\u00e9lie (2001)/Am\u00e9lie.mkv", ""},
      {"/media/Film\xff.mkv", R"(source path "/media/Film\xff.mkv" is not valid UTF-8)"},
      {" /media/Film\xfe.mkv ", R"(source path "/media/Film\xfe.mkv" is not valid UTF-8)"},
      {"/media/\xc3(.mkv", R"(source path "/media/\xc3(.mkv" is not valid UTF-8)"},
      {"/media/\xed\xa0\x80.mkv", R"(source path "/media/\xed\xa0\x80.mkv" is not valid UTF-8)"},
  };
  for (const Case& c : cases) {
    auto got = road.validate_source(c.source);
    if (c.want.empty()) {
      EXPECT_TRUE(got) << road.name << " / " << c.source << ": " << got.error().message();
    } else {
      ASSERT_FALSE(got) << road.name << " / " << c.source;
      EXPECT_EQ(got.error().message(), c.want) << road.name;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Roads, RequestBoundaryTest, testing::Range<size_t>(0, Roads().size()),
                         [](const testing::TestParamInfo<size_t>& info) {
                           std::string name;
                           for (char c : Roads()[info.param].name) name += std::isalnum(c) ? c : '_';
                           return name;
                         });

}  // namespace request_boundary_test
}  // namespace strev::api
