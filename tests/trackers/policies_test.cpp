#include "trackers/policies.h"

#include <gtest/gtest.h>

namespace strev::trackers {
namespace policies_test {

TEST(UploadContentModeTest, Table) {
  struct Case {
    std::string mode;
    bool valid, images, description;
    std::string failure_code;
  } cases[] = {
      {"none", true, false, false, ""},
      {"description", true, true, true, "description_preparation_failed"},
      {"optional_description", true, true, true, "description_preparation_failed"},
      {"screenshots", true, true, false, "screenshot_preparation_failed"},
      {"", false, false, false, ""},
      {"Screenshots", false, false, false, ""},
      {" none", false, false, false, ""},
  };
  for (const auto& c : cases) {
    const UploadContentMode mode(c.mode);
    EXPECT_EQ(Valid(mode), c.valid) << c.mode;
    EXPECT_EQ(UsesImages(mode), c.images) << c.mode;
    EXPECT_EQ(UsesDescription(mode), c.description) << c.mode;
    EXPECT_EQ(FailureReasonCode(mode), c.failure_code) << c.mode;
  }
}

TEST(AuthResolutionErrorTest, MessageAndMatching) {
  const Error underlying = Error::New("login page returned 403");
  AuthResolutionError both{.Reason = "session expired", .AuthRequired = true, .Err = underlying};
  EXPECT_EQ(both.Message(), "login page returned 403");
  EXPECT_EQ(AuthResolutionError{.Reason = "session expired"}.Message(), "session expired");
  EXPECT_EQ(AuthResolutionErrorMessage(nullptr), "tracker auth resolution failed");

  const Error err = Wrap(NewAuthResolutionError(both), "resolve BLU session");
  EXPECT_EQ(err.message(), "resolve BLU session: login page returned 403");
  const AuthResolutionError* found = err.As<AuthResolutionError>();
  ASSERT_NE(found, nullptr);
  EXPECT_TRUE(found->AuthRequired);
  EXPECT_TRUE(err.Is(underlying));
}

TEST(EffectiveAuthRequirementsTest, CloneKeepsAbsentAndEmptyApart) {
  EffectiveAuthRequirements requirements;
  requirements.Mode = "api_and_upload_session";
  requirements.Alternatives = {{std::vector<AuthRequirement>{}}, {std::nullopt},
                               {std::vector<AuthRequirement>{AuthRequirement("api_key")}}};
  EffectiveAuthRequirements copy = requirements.Clone();
  ASSERT_EQ(copy.Alternatives.size(), 3u);
  ASSERT_TRUE(copy.Alternatives[0].AllOf.has_value());
  EXPECT_TRUE(copy.Alternatives[0].AllOf->empty());
  EXPECT_FALSE(copy.Alternatives[1].AllOf.has_value());
  copy.Alternatives[2].AllOf->push_back(AuthRequirement("stored_cookie"));
  EXPECT_EQ(requirements.Alternatives[2].AllOf->size(), 1u);
}

}  // namespace policies_test
}  // namespace strev::trackers
