// Shared helpers of the HEVC core tests: failure-record checks, NAL collection and the
// x265 fixtures generated with ffmpeg.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"
#include "hevc/errors.h"
#include "hevc/flavour.h"

namespace hevctest {

const strev::hevc::Flavour& DV();
const strev::hevc::Flavour& HDR();

// The failure word of an ExtractError, or "" when the error carries none.
std::string field(const strev::Error& err);

// Asserts that `result` failed with the failure word `word` matching every sentinel given.
template <class T>
::testing::AssertionResult FailsWith(const strev::Result<T>& result, const std::string& word,
                                     std::initializer_list<strev::Error> sentinels) {
  if (result.has_value()) return ::testing::AssertionFailure() << "succeeded, want " << word;
  const strev::Error& err = result.error();
  if (field(err) != word) {
    return ::testing::AssertionFailure() << "failed with " << field(err) << " (" << err.message() << "), want "
                                         << word;
  }
  for (const strev::Error& sentinel : sentinels) {
    if (!err.Is(sentinel)) {
      return ::testing::AssertionFailure() << err.message() << " does not match " << sentinel.message();
    }
  }
  return ::testing::AssertionSuccess();
}

// Asserts a truncation: the word with the invalid, incomplete and unexpected-EOF causes.
template <class T>
::testing::AssertionResult Truncated(const strev::Result<T>& result, const std::string& word,
                                     const strev::hevc::Flavour& flavour) {
  return FailsWith(result, word, {flavour.invalidBitstream, flavour.incomplete, strev::hevc::ErrUnexpectedEOF});
}

// Asserts a value fault: the word with the invalid sentinel and not the incomplete one.
template <class T>
::testing::AssertionResult Invalid(const strev::Result<T>& result, const std::string& word,
                                   const strev::hevc::Flavour& flavour) {
  auto base = FailsWith(result, word, {flavour.invalidBitstream});
  if (!base) return base;
  if (result.error().Is(flavour.incomplete)) {
    return ::testing::AssertionFailure() << result.error().message() << " also matches incomplete";
  }
  return base;
}

// One NAL unit as the scanner reported it.
struct Unit {
  std::vector<uint8_t> stored;
  uint64_t offset = 0;
  uint64_t size = 0;
  friend bool operator==(const Unit&, const Unit&) = default;
};

// Splits an Annex B stream into its NAL units (header and escaped payload), as written.
std::vector<std::vector<uint8_t>> splitAnnexB(std::span<const uint8_t> stream);

// The RBSP of a whole NAL unit (after its two header bytes).
std::vector<uint8_t> rbspOf(std::span<const uint8_t> unit);

// An x265 elementary stream (Annex B) made by ffmpeg from a test pattern, generated once per
// build tree and reused (keyed by the command line). `pixelFormat` is ffmpeg's, `params` the
// x265 parameters.
std::vector<uint8_t> x265Stream(const std::string& size, int frames, const std::string& pixelFormat,
                                const std::string& params);

}  // namespace hevctest
