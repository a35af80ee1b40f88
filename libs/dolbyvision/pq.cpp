#include "dolbyvision/pq.h"

#include <cmath>

#include "dolbyvision/errors.h"

namespace strev::dolbyvision {

namespace {

constexpr double kM1 = 2610.0 / 16384.0;
constexpr double kM2 = 2523.0 / 4096.0 * 128.0;
constexpr double kC1 = 3424.0 / 4096.0;
constexpr double kC2 = 2413.0 / 4096.0 * 32.0;
constexpr double kC3 = 2392.0 / 4096.0 * 32.0;
constexpr double kPeak = 10000.0;

}  // namespace

Result<double> PQToNits(double signal) {
  // Written so that not-a-number fails the test too.
  if (!(signal >= 0.0 && signal <= 1.0)) return ErrInvalidCallerMetadata;
  const double p = std::pow(signal, 1.0 / kM2);
  const double n = std::max(p - kC1, 0.0);
  return std::pow(n / (kC2 - kC3 * p), 1.0 / kM1) * kPeak;
}

Result<double> NitsToPQ(double nits) {
  if (!(nits >= 0.0 && nits <= kPeak)) return ErrInvalidCallerMetadata;
  if (nits == 0.0) return 0.0;
  const double y = std::pow(nits / kPeak, kM1);
  return std::pow((kC1 + kC2 * y) / (1.0 + kC3 * y), kM2);
}

}  // namespace strev::dolbyvision
