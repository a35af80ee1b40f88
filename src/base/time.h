// Time: an instant with nanosecond precision and a fixed offset from UTC.
//
// It covers the proleptic Gregorian calendar from year 1; the zero value is
// 0001-01-01T00:00:00Z and reads as "not set" (`IsZero`). Equality of instants is `Equal`;
// `operator==` also compares the offset. Stored and transmitted times are RFC 3339 text.
#pragma once

#include <chrono>
#include <compare>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"

namespace strev {

using Duration = std::chrono::nanoseconds;

class Time {
 public:
  constexpr Time() = default;

  static Time FromUnix(int64_t seconds, int64_t nanos = 0);
  static Time FromUnixNano(int64_t nanos);
  static Time FromSystem(std::chrono::system_clock::time_point tp);
  // A calendar date and time at the given offset (seconds east of UTC). Fields are normalised
  // the usual way (month 13 is January of the next year).
  static Time FromCivil(int64_t year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                        int64_t nanos = 0, int offset_seconds = 0);
  // The current system time in UTC.
  static Time Now();

  bool IsZero() const { return sec_ == 0 && nsec_ == 0; }
  int64_t Unix() const;
  int64_t UnixNano() const;
  int Nanosecond() const { return nsec_; }
  int OffsetSeconds() const { return offset_; }
  std::chrono::system_clock::time_point ToSystem() const;

  // Calendar fields in the time's own offset.
  int64_t Year() const;
  int Month() const;
  int Day() const;
  int Hour() const;
  int Minute() const;
  int Second() const;

  Time UTC() const { return In(0); }
  Time In(int offset_seconds) const;
  Time Add(Duration d) const;
  Duration Sub(const Time& earlier) const;
  bool Before(const Time& o) const { return Compare(o) < 0; }
  bool After(const Time& o) const { return Compare(o) > 0; }
  bool Equal(const Time& o) const { return Compare(o) == 0; }
  // Orders instants; the offset does not take part.
  int Compare(const Time& o) const;
  Time Truncate(Duration d) const;

  bool operator==(const Time&) const = default;

  // RFC 3339 with the fraction of a second trimmed of trailing zeros (none when zero) and
  // "Z" or a "+hh:mm" offset: 2024-05-06T07:08:09.5+02:00.
  std::string FormatRFC3339Nano() const;
  // RFC 3339 in UTC with exactly nine fraction digits, so that texts order as instants do.
  std::string FormatRFC3339Fixed() const;
  // RFC 3339 without a fraction.
  std::string FormatRFC3339() const;
  // True when the year is within 0..9999, the range RFC 3339 text can carry.
  bool InRFC3339Range() const;

  // Parses RFC 3339 with an optional fraction of up to nine digits; "Z"/"z" or "+hh:mm".
  static Result<Time> ParseRFC3339(std::string_view text);

 private:
  // Seconds since 0001-01-01T00:00:00Z.
  int64_t sec_ = 0;
  int32_t nsec_ = 0;
  int32_t offset_ = 0;
};

// A source of the current time, injectable for tests.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual Time Now() const = 0;
};

// The process-wide system clock.
const Clock& SystemClock();

// A clock that only moves when told to. Safe to use from several threads.
class FakeClock final : public Clock {
 public:
  explicit FakeClock(Time start);
  Time Now() const override;
  void Set(Time t);
  void Advance(Duration d);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace strev
