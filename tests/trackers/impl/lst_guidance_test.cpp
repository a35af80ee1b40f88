#include <gtest/gtest.h>

#include "trackers/impl/catalogue.h"

namespace lst_guidance_test {

using namespace strev;
using namespace strev::trackers;
using namespace strev::trackers::impl;

const std::string kNotReported =
    "LST did not report an API key expiry. Legacy LST API keys expire on 2027-01-01. Review your LST API key "
    "handling, replace any legacy key, and update the LST API key configured in strev as needed.";
const std::string kUnreadable =
    "LST reported an unreadable API key expiry. Review your LST API key handling and update the LST API key "
    "configured in strev as needed.";

std::string expiring(std::string_view when) {
  return "LST API key expiry: " + std::string(when) +
         ". Renew or replace the key and update the LST API key configured in strev.";
}

TEST(LSTGuidance, MessageByObservation) {
  const Time now = Time::FromCivil(2026, 6, 1);
  struct Case {
    std::string name;
    APIKeyExpiry expiry;
    std::string want;
  } cases[] = {
      {"nothing reported", {}, kNotReported},
      {"unreadable header", {.Reported = true}, kUnreadable},
      // The legacy cut-off gets advice however far away it is.
      {"legacy cut-off", {.Reported = true, .ExpiresAt = Time::FromCivil(2027, 1, 1)}, expiring("2027-01-01T00:00:00Z")},
      {"cut-off at another offset",
       {.Reported = true, .ExpiresAt = Time::FromCivil(2027, 1, 1, 2, 0, 0, 0, 2 * 3600)},
       expiring("2027-01-01T00:00:00Z")},
      {"far away", {.Reported = true, .ExpiresAt = Time::FromCivil(2026, 9, 1)}, ""},
      {"just over thirty days", {.Reported = true, .ExpiresAt = Time::FromCivil(2026, 7, 1, 0, 0, 1)}, ""},
      {"exactly thirty days", {.Reported = true, .ExpiresAt = Time::FromCivil(2026, 7, 1)}, expiring("2026-07-01T00:00:00Z")},
      {"soon, in UTC with its fraction",
       {.Reported = true, .ExpiresAt = Time::FromCivil(2026, 6, 10, 14, 30, 0, 500000000, 3600)},
       expiring("2026-06-10T13:30:00.5Z")},
      {"already expired", {.Reported = true, .ExpiresAt = Time::FromCivil(2026, 5, 1)}, expiring("2026-05-01T00:00:00Z")},
  };
  for (const auto& c : cases) EXPECT_EQ(lstAPIKeyGuidanceMessage(c.expiry, now), c.want) << c.name;
}

TEST(LSTGuidance, RegistryCarriesItsOwnGuidancePerRegistry) {
  auto a = *NewRegistry();
  auto b = *NewRegistry();
  auto policy = a->LookupAuthPolicy("lst");
  ASSERT_TRUE(policy);
  ASSERT_TRUE(policy->APIKeyGuidance);
  EXPECT_EQ(policy->APIKeyGuidance->Header, "X-Api-Key-Expires-At");

  // What one registry's tracker observes, the other registry does not see.
  ResponseHeaders headers{{"X-Api-Key-Expires-At", {"2026-06-10T00:00:00Z"}}};
  policy->APIKeyGuidance->Observe("key", &headers, 200);
  const Time now = Time::FromCivil(2026, 6, 1);
  EXPECT_EQ(a->LookupAuthPolicy("LST")->APIKeyGuidance->Guidance("key", now), expiring("2026-06-10T00:00:00Z"));
  EXPECT_EQ(b->LookupAuthPolicy("LST")->APIKeyGuidance->Guidance("key", now), "");
}

}  // namespace lst_guidance_test
