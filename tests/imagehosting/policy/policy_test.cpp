#include "imagehosting/policy/policy.h"

#include <gtest/gtest.h>

namespace policy_test {

using namespace strev::imagehostpolicy;

TEST(UploadHosts, SetAndLookup) {
  auto hosts = KnownUploadHosts();
  ASSERT_EQ(hosts.size(), 16u);
  EXPECT_EQ(hosts.front(), "dalexni");
  EXPECT_EQ(hosts.back(), "zipline");
  EXPECT_TRUE(std::is_sorted(hosts.begin(), hosts.end()));
  hosts.clear();
  EXPECT_EQ(KnownUploadHosts().size(), 16u) << "a new list every call";
  EXPECT_TRUE(IsUploadHost(" ImgBB "));
  EXPECT_TRUE(IsUploadHost("seedpool_cdn"));
  EXPECT_FALSE(IsUploadHost("bhd"));
  EXPECT_FALSE(IsUploadHost(""));
}

}  // namespace policy_test
