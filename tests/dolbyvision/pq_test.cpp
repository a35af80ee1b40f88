#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "dolbyvision/errors.h"
#include "dolbyvision/pq.h"

namespace pq_test {

using namespace strev::dolbyvision;

TEST(PQ, Curve) {
  const struct {
    double signal;
    double nits;
    double tolerance;
  } rows[] = {
      {0.0, 0.0, 0.0}, {-0.0, 0.0, 0.0}, {1.0, 10000.0, 1e-9}, {0.5, 92.2457, 1e-4}, {0.508078, 100.0, 1e-3},
      {0.751827, 1000.0, 1e-2},
  };
  for (const auto& row : rows) {
    const auto nits = PQToNits(row.signal);
    ASSERT_TRUE(nits.has_value());
    EXPECT_NEAR(*nits, row.nits, row.tolerance) << row.signal;
  }
  EXPECT_EQ(*NitsToPQ(0.0), 0.0);
  EXPECT_EQ(*NitsToPQ(10000.0), 1.0);
  EXPECT_NEAR(*NitsToPQ(100.0), 0.508078, 1e-6);
  EXPECT_NEAR(*NitsToPQ(1000.0), 0.751827, 1e-6);
  for (double nits : {0.005, 1.0, 48.0, 203.0, 4000.0}) {
    EXPECT_NEAR(*PQToNits(*NitsToPQ(nits)), nits, nits * 1e-12);
  }
  EXPECT_EQ(*PQToNits(4095.0 / 4095.0), 10000.0);
}

TEST(PQ, OutOfRange) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (double signal : {1.0000001, -0.1, nan}) {
    const auto r = PQToNits(signal);
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(r.error().SameAs(ErrInvalidCallerMetadata));
  }
  for (double nits : {10000.5, -1.0, nan}) {
    const auto r = NitsToPQ(nits);
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(r.error().SameAs(ErrInvalidCallerMetadata));
  }
}

}  // namespace pq_test
