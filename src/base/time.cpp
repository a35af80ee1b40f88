#include "base/time.h"

#include <fmt/format.h>

#include "base/strings.h"

#include <mutex>

namespace strev {

namespace {

constexpr int64_t kSecondsPerDay = 86400;
constexpr int64_t kNanosPerSecond = 1'000'000'000;
// Days from 0001-01-01 to 1970-01-01 in the proleptic Gregorian calendar.
constexpr int64_t kUnixEpochDays = 719162;
constexpr int64_t kUnixToInternal = kUnixEpochDays * kSecondsPerDay;

int64_t FloorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// Days since 1970-01-01 for a civil date (any year, month 1..12).
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  y -= m <= 2;
  const int64_t era = FloorDiv(y, 400);
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

struct Civil {
  int64_t year;
  int month, day, hour, minute, second;
};

Civil CivilFromUnix(int64_t unix_seconds) {
  const int64_t days = FloorDiv(unix_seconds, kSecondsPerDay);
  int64_t rem = unix_seconds - days * kSecondsPerDay;
  const int64_t z = days + 719468;
  const int64_t era = FloorDiv(z, 146097);
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  const int64_t y = yoe + era * 400 + (m <= 2);
  Civil c{y, m, d, 0, 0, 0};
  c.hour = static_cast<int>(rem / 3600);
  rem %= 3600;
  c.minute = static_cast<int>(rem / 60);
  c.second = static_cast<int>(rem % 60);
  return c;
}

std::string FormatOffset(int offset) {
  if (offset == 0) return "Z";
  const char sign = offset < 0 ? '-' : '+';
  const int abs = offset < 0 ? -offset : offset;
  return fmt::format("{}{:02}:{:02}", sign, abs / 3600, (abs / 60) % 60);
}

}  // namespace

Time Time::FromUnix(int64_t seconds, int64_t nanos) {
  seconds += FloorDiv(nanos, kNanosPerSecond);
  nanos -= FloorDiv(nanos, kNanosPerSecond) * kNanosPerSecond;
  Time t;
  t.sec_ = seconds + kUnixToInternal;
  t.nsec_ = static_cast<int32_t>(nanos);
  return t;
}

Time Time::FromUnixNano(int64_t nanos) { return FromUnix(0, nanos); }

Time Time::FromSystem(std::chrono::system_clock::time_point tp) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(tp.time_since_epoch()).count();
  return FromUnixNano(ns);
}

Time Time::Now() { return FromSystem(std::chrono::system_clock::now()); }

Time Time::FromCivil(int64_t year, int month, int day, int hour, int minute, int second, int64_t nanos,
                     int offset_seconds) {
  int64_t m0 = month - 1;
  year += FloorDiv(m0, 12);
  m0 -= FloorDiv(m0, 12) * 12;
  const int64_t days = DaysFromCivil(year, m0 + 1, 1) + (day - 1);
  const int64_t local = days * kSecondsPerDay + int64_t{hour} * 3600 + int64_t{minute} * 60 + second;
  Time t = FromUnix(local - offset_seconds, nanos);
  t.offset_ = offset_seconds;
  return t;
}

int64_t Time::Unix() const { return sec_ - kUnixToInternal; }
int64_t Time::UnixNano() const { return Unix() * kNanosPerSecond + nsec_; }

std::chrono::system_clock::time_point Time::ToSystem() const {
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::seconds(Unix()) +
                                                                      std::chrono::nanoseconds(nsec_)));
}

int64_t Time::Year() const { return CivilFromUnix(Unix() + offset_).year; }
int Time::Month() const { return CivilFromUnix(Unix() + offset_).month; }
int Time::Day() const { return CivilFromUnix(Unix() + offset_).day; }
int Time::Hour() const { return CivilFromUnix(Unix() + offset_).hour; }
int Time::Minute() const { return CivilFromUnix(Unix() + offset_).minute; }
int Time::Second() const { return CivilFromUnix(Unix() + offset_).second; }

Time Time::In(int offset_seconds) const {
  Time t = *this;
  t.offset_ = offset_seconds;
  return t;
}

Time Time::Add(Duration d) const {
  const int64_t total = d.count();
  Time t = *this;
  int64_t secs = total / kNanosPerSecond;
  int64_t nanos = nsec_ + total % kNanosPerSecond;
  if (nanos >= kNanosPerSecond) {
    ++secs;
    nanos -= kNanosPerSecond;
  } else if (nanos < 0) {
    --secs;
    nanos += kNanosPerSecond;
  }
  t.sec_ += secs;
  t.nsec_ = static_cast<int32_t>(nanos);
  return t;
}

Duration Time::Sub(const Time& earlier) const {
  return Duration((sec_ - earlier.sec_) * kNanosPerSecond + (nsec_ - earlier.nsec_));
}

int Time::Compare(const Time& o) const {
  if (sec_ != o.sec_) return sec_ < o.sec_ ? -1 : 1;
  if (nsec_ != o.nsec_) return nsec_ < o.nsec_ ? -1 : 1;
  return 0;
}

Time Time::Truncate(Duration d) const {
  if (d.count() <= 0) return *this;
  const int64_t ns = UnixNano();
  return FromUnixNano(ns - (((ns % d.count()) + d.count()) % d.count())).In(offset_);
}

bool Time::InRFC3339Range() const {
  const int64_t y = Year();
  return y >= 0 && y <= 9999;
}

std::string Time::FormatRFC3339() const {
  const Civil c = CivilFromUnix(Unix() + offset_);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}{}", c.year, c.month, c.day, c.hour, c.minute,
                     c.second, FormatOffset(offset_));
}

std::string Time::FormatRFC3339Nano() const {
  const Civil c = CivilFromUnix(Unix() + offset_);
  std::string frac;
  if (nsec_ != 0) {
    frac = fmt::format(".{:09}", nsec_);
    while (frac.back() == '0') frac.pop_back();
  }
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}{}{}", c.year, c.month, c.day, c.hour, c.minute,
                     c.second, frac, FormatOffset(offset_));
}

std::string Time::FormatRFC3339Fixed() const {
  const Civil c = CivilFromUnix(Unix());
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:09}Z", c.year, c.month, c.day, c.hour, c.minute,
                     c.second, nsec_);
}

Result<Time> Time::ParseRFC3339(std::string_view s) {
  auto fail = [&]() { return Errorf("parsing time {}: not an RFC 3339 timestamp", Quote(s)); };
  auto digits = [&](size_t pos, size_t n, int64_t& out) {
    if (pos + n > s.size()) return false;
    out = 0;
    for (size_t i = pos; i < pos + n; ++i) {
      if (s[i] < '0' || s[i] > '9') return false;
      out = out * 10 + (s[i] - '0');
    }
    return true;
  };
  int64_t year, month, day, hour, minute, second;
  if (!digits(0, 4, year) || s.size() < 19 || s[4] != '-' || !digits(5, 2, month) || s[7] != '-' ||
      !digits(8, 2, day) || (s[10] != 'T' && s[10] != 't') || !digits(11, 2, hour) || s[13] != ':' ||
      !digits(14, 2, minute) || s[16] != ':' || !digits(17, 2, second)) {
    return fail();
  }
  size_t pos = 19;
  int64_t nanos = 0;
  if (pos < s.size() && (s[pos] == '.' || s[pos] == ',')) {
    size_t start = ++pos;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') ++pos;
    const size_t n = pos - start;
    if (n == 0 || n > 9) return fail();
    int64_t frac = 0;
    digits(start, n, frac);
    for (size_t i = n; i < 9; ++i) frac *= 10;
    nanos = frac;
  }
  int offset = 0;
  if (pos < s.size() && (s[pos] == 'Z' || s[pos] == 'z')) {
    ++pos;
  } else if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
    const int sign = s[pos] == '-' ? -1 : 1;
    int64_t oh, om;
    if (!digits(pos + 1, 2, oh) || pos + 3 >= s.size() || s[pos + 3] != ':' || !digits(pos + 4, 2, om) ||
        oh > 23 || om > 59) {
      return fail();
    }
    offset = sign * static_cast<int>(oh * 3600 + om * 60);
    pos += 6;
  } else {
    return fail();
  }
  if (pos != s.size()) return fail();
  static constexpr int kDaysIn[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (month < 1 || month > 12 || day < 1 || day > kDaysIn[month - 1] || (month == 2 && day == 29 && !leap) ||
      hour > 23 || minute > 59 || second > 59) {
    return Errorf("parsing time {}: field out of range", Quote(s));
  }
  return FromCivil(year, static_cast<int>(month), static_cast<int>(day), static_cast<int>(hour),
                   static_cast<int>(minute), static_cast<int>(second), nanos, offset);
}

namespace {
class SystemClockImpl final : public Clock {
 public:
  Time Now() const override { return Time::Now(); }
};
}  // namespace

const Clock& SystemClock() {
  static const SystemClockImpl clock;
  return clock;
}

struct FakeClock::State {
  mutable std::mutex mu;
  Time now;  // guarded by mu
};

FakeClock::FakeClock(Time start) : state_(std::make_shared<State>()) { state_->now = start; }

Time FakeClock::Now() const {
  std::lock_guard lock(state_->mu);
  return state_->now;
}

void FakeClock::Set(Time t) {
  std::lock_guard lock(state_->mu);
  state_->now = t;
}

void FakeClock::Advance(Duration d) {
  std::lock_guard lock(state_->mu);
  state_->now = state_->now.Add(d);
}

}  // namespace strev
