#include "trackers/api_key_guidance.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace strev::trackers {
namespace api_key_guidance_test {

constexpr std::string_view kHeader = "X-Api-Key-Expires-At";

// A guidance whose message describes the observation, so tests can read what was recorded.
std::shared_ptr<APIKeyGuidance> describingGuidance(std::atomic<int>* calls = nullptr) {
  return std::make_shared<APIKeyGuidance>(std::string(kHeader), [calls](const APIKeyExpiry& expiry, Time) {
    if (calls != nullptr) ++*calls;
    std::string text = expiry.Reported ? "reported" : "not reported";
    if (expiry.ExpiresAt) text += " " + expiry.ExpiresAt->UTC().FormatRFC3339Nano();
    return text;
  });
}

TEST(APIKeyGuidanceTest, RecordsWhatTheLastResponseSaid) {
  auto guidance = describingGuidance();
  const Time now = Time::FromCivil(2026, 1, 1);
  struct Case {
    std::string name;
    ResponseHeaders headers;
    std::string want;
  } cases[] = {
      {"no header", {{"Content-Type", {"application/json"}}}, "not reported"},
      {"unreadable value", {{std::string(kHeader), {"soon"}}}, "reported"},
      {"empty value", {{std::string(kHeader), {""}}}, "reported"},
      {"instant", {{std::string(kHeader), {" 2027-01-01T00:00:00Z "}}}, "reported 2027-01-01T00:00:00Z"},
      {"offset and fraction",
       {{std::string(kHeader), {"2026-03-01T12:00:00.25+02:00", "ignored"}}},
       "reported 2026-03-01T10:00:00.25Z"},
      {"header name in any case", {{"x-api-key-expires-at", {"2027-01-01T00:00:00Z"}}}, "reported 2027-01-01T00:00:00Z"},
  };
  for (const auto& c : cases) {
    guidance->Observe("key", &c.headers, 200);
    EXPECT_EQ(guidance->Guidance("key", now), c.want) << c.name;
  }
}

TEST(APIKeyGuidanceTest, StatusZeroAndBlankKeysChangeNothing) {
  std::atomic<int> calls = 0;
  auto guidance = describingGuidance(&calls);
  const Time now = Time::FromCivil(2026, 1, 1);
  guidance->Observe("key", nullptr, 0);  // before any response arrived
  guidance->Observe("   ", nullptr, 200);
  EXPECT_EQ(guidance->Guidance("key", now), "");
  EXPECT_EQ(guidance->Guidance("   ", now), "");
  EXPECT_EQ(calls.load(), 0);  // never observed: the message function is not called

  const ResponseHeaders with_expiry = {{std::string(kHeader), {"2027-01-01T00:00:00Z"}}};
  guidance->Observe("key", &with_expiry, 200);
  guidance->Observe("key", nullptr, -1);
  EXPECT_EQ(guidance->Guidance("key", now), "reported 2027-01-01T00:00:00Z");
}

TEST(APIKeyGuidanceTest, KeysAreTrimmedAndKeptApart) {
  auto guidance = describingGuidance();
  const Time now = Time::FromCivil(2026, 1, 1);
  const ResponseHeaders with_expiry = {{std::string(kHeader), {"2027-01-01T00:00:00Z"}}};
  const ResponseHeaders without = {};
  guidance->Observe("  first\t", &with_expiry, 200);
  guidance->Observe("second", &without, 200);
  EXPECT_EQ(guidance->Guidance("first", now), "reported 2027-01-01T00:00:00Z");
  EXPECT_EQ(guidance->Guidance(" first ", now), "reported 2027-01-01T00:00:00Z");
  EXPECT_EQ(guidance->Guidance("second", now), "not reported");
  EXPECT_EQ(guidance->Guidance("third", now), "");
}

TEST(APIKeyGuidanceTest, WithoutMessageFunctionNoAdvice) {
  APIKeyGuidance guidance;
  guidance.Header = std::string(kHeader);
  const ResponseHeaders with_expiry = {{std::string(kHeader), {"2027-01-01T00:00:00Z"}}};
  guidance.Observe("key", &with_expiry, 200);
  EXPECT_EQ(guidance.Guidance("key", Time::FromCivil(2026, 1, 1)), "");
}

// Message functions that call back into the guidance (observing and asking) while eight
// threads observe and ask at once: the message runs without the lock, so nothing deadlocks.
TEST(APIKeyGuidanceTest, ReentrantMessagesUnderConcurrentUse) {
  auto guidance = std::make_shared<APIKeyGuidance>();
  guidance->Header = std::string(kHeader);
  std::weak_ptr<APIKeyGuidance> weak = guidance;
  std::atomic<int> messages = 0;
  guidance->Message = [weak, &messages](const APIKeyExpiry& expiry, Time now) -> std::string {
    ++messages;
    auto self = weak.lock();
    const ResponseHeaders headers = {{std::string(kHeader), {"2027-01-01T00:00:00Z"}}};
    self->Observe("callback-key", &headers, 200);
    const std::string nested = self->Guidance("never-observed", now);
    return expiry.Reported && nested.empty() ? "renew" : "";
  };
  const Time now = Time::FromCivil(2026, 1, 1);
  std::atomic<int> advised = 0;
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < 8; ++t) {
      threads.emplace_back([&, t] {
        const ResponseHeaders headers = {{std::string(kHeader), {"2026-06-01T00:00:00Z"}}};
        for (int i = 0; i < 200; ++i) {
          const std::string key = "key-" + std::to_string((t + i) % 5);
          guidance->Observe(key, &headers, 200);
          if (guidance->Guidance(key, now) == "renew") ++advised;
          if (guidance->Guidance("callback-key", now) == "renew") ++advised;
        }
      });
    }
  }
  EXPECT_EQ(advised.load(), 8 * 200 * 2);
  EXPECT_EQ(messages.load(), 8 * 200 * 2);
}

}  // namespace api_key_guidance_test
}  // namespace strev::trackers
