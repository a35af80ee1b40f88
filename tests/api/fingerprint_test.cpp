#include "api/fingerprint.h"

#include <gtest/gtest.h>

#include "api/patch.h"
#include "api/references.h"

namespace strev::api {
namespace fingerprint_test {

// Expected values are SHA-256 digests of the canonical text written out by hand.
TEST(FingerprintTest, KnownValues) {
  struct Case {
    std::string name;
    Result<WorkflowFingerprint> got;
    std::string want;
  };
  std::map<std::string, int64_t> forward{{"a", 2}, {"b", 1}};
  std::optional<std::vector<int>> absent;
  Case cases[] = {
      {"empty projection instructions",
       CanonicalWorkflowFingerprint(TrackerProjectionInstructions{}),
       "44136fa355b3678a1146ad16f7e8649e94fb4fc21fe77e8310c060f61caaff8a"},
      {"html characters are escaped", CanonicalWorkflowFingerprint(std::string("a<b")),
       "16b62e7d00f6a7239d2f0ff265ebf12aed369c2278a50883ed51a7b443858be6"},
      {"map members are sorted", CanonicalWorkflowFingerprint(forward),
       "d3626ac30a87e6f7a6428233b3c68299976865fa5508e4267c5415c76af7a772"},
      {"absent list is null", CanonicalWorkflowFingerprint(absent),
       "74234e98afe7498fb5daf1f36ac2d78acc339464f950703b8c019892f982b90b"},
      {"empty list", CanonicalWorkflowFingerprint(std::vector<int>{}),
       "4f53cda18c2baa0c0354bb5f9a3ecbe5ed12ab4d8e11ba873c2f11161202b945"},
      {"untagged record keys", CanonicalWorkflowFingerprint(ReleaseRef{"/m/x.mkv", 3}),
       "585e44728788d75c4d8874aa6abc9019a413d42dc3acf6d7346505d62789e5e7"},
      {"large float", CanonicalWorkflowFingerprint(1e21),
       "241c4643fa70b1dcde1205b71be4e3bebb17e9f880c8e1a33d0ead6c27271d3c"},
  };
  for (auto& c : cases) {
    ASSERT_TRUE(c.got) << c.name;
    EXPECT_EQ(c.got->str(), c.want) << c.name;
    EXPECT_TRUE(validateWorkflowFingerprint(*c.got)) << c.name;
  }
}

TEST(FingerprintTest, InsertionOrderDoesNotMatter) {
  std::map<std::string, int> a, b;
  a["x"] = 1;
  a["y"] = 2;
  b["y"] = 2;
  b["x"] = 1;
  EXPECT_EQ(*CanonicalWorkflowFingerprint(a), *CanonicalWorkflowFingerprint(b));
}

TEST(FingerprintTest, UnencodableValueIsAnError) {
  auto fp = CanonicalWorkflowFingerprint(std::vector<double>{1, std::nan("")});
  ASSERT_FALSE(fp);
  EXPECT_EQ(fp.error().message(), "workflow fingerprint: marshal: json: unsupported value: NaN");
  auto t = CanonicalWorkflowFingerprint(Time::FromCivil(-5, 1, 1));
  ASSERT_FALSE(t);
  EXPECT_EQ(t.error().message(), "workflow fingerprint: marshal: Time.MarshalJSON: year outside of range [0,9999]");
}

TEST(FingerprintTest, ValidationAcceptsOnly32BytesOfHex) {
  const std::string good(64, 'a');
  EXPECT_TRUE(validateWorkflowFingerprint(WorkflowFingerprint(good)));
  EXPECT_TRUE(validateWorkflowFingerprint(WorkflowFingerprint(std::string(64, 'F'))));
  for (const std::string& bad : {std::string(63, 'a'), std::string(65, 'a'), std::string(), std::string(62, 'a') + "zz",
                                 std::string(66, 'a')}) {
    auto r = validateWorkflowFingerprint(WorkflowFingerprint(bad));
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().message(), "workflow fingerprint must be a SHA-256 hex value");
  }
}

TEST(FingerprintTest, NormalizeTrackerID) {
  EXPECT_EQ(normalizeTrackerID("  bhd \t").str(), "BHD");
  EXPECT_EQ(normalizeTrackerID("   ").str(), "");
  EXPECT_EQ(normalizeTrackerID("ptp").str(), "PTP");
}

struct WithSecret {
  std::string Kept;
  std::string Dropped;  // not serialised
  std::optional<std::vector<std::string>> List;
  json::Value Any;
};
STREV_JSON_DECLARE(WithSecret);

}  // namespace fingerprint_test
}  // namespace strev::api

#include "json/record.h"

namespace strev::api {
namespace fingerprint_test {

STREV_JSON_RECORD(WithSecret,
                  STREV_JSON_FIELD(Kept, "kept"),
                  STREV_JSON_FIELD(List, "list"),
                  STREV_JSON_FIELD(Any, "any"))

TEST(CloneTest, DeepCopyDropsWhatIsNotSerialised) {
  WithSecret v{"k", "secret", std::vector<std::string>{"a"}, json::Value::Int(7)};
  auto copy = clonePreparedValue(v);
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->Kept, "k");
  EXPECT_EQ(copy->Dropped, "");
  ASSERT_TRUE(copy->List.has_value());
  copy->List->push_back("b");
  EXPECT_EQ(v.List->size(), 1u) << "nothing is shared";
  EXPECT_EQ(copy->Any.number_literal(), "7");
}

TEST(CloneTest, FailuresCarryTheirPrefix) {
  auto copy = cloneWorkflowValue(std::vector<double>{std::nan("")});
  ASSERT_FALSE(copy);
  EXPECT_EQ(copy.error().message(), "clone workflow contract: clone prepared value: marshal: json: unsupported value: NaN");
}

TEST(CloneTest, TimesKeepInstantAndOffset) {
  Time t = Time::FromCivil(2024, 2, 3, 4, 5, 6, 7, -3600);
  auto copy = clonePreparedValue(t);
  ASSERT_TRUE(copy);
  EXPECT_EQ(*copy, t);
}

}  // namespace fingerprint_test
}  // namespace strev::api
