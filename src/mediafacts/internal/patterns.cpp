#include "mediafacts/internal/patterns.h"

#include <fmt/format.h>
#include <re2/re2.h>

#include <cstdlib>

namespace strev::mediafacts::internal {
namespace {

// A malformed built-in pattern is a programming fault that stops the program.
const re2::RE2& Compile(const char* pattern) {
  auto* re = new re2::RE2(pattern);
  if (!re->ok()) {
    fmt::print(stderr, "mediafacts: invalid pattern {}: {}\n", pattern, re->error());
    std::abort();
  }
  return *re;
}

const re2::RE2& kSectionHeader = Compile(R"((?i)^(general|video|audio|text)(?:\s*#\d+)?$)");
const re2::RE2& kWhiteSpaceRun = Compile(R"(\s+)");
const re2::RE2& kProfile = Compile(R"((?i)\bprofile(?:\s+id)?[\s:]+(\d+(?:\.\d+)?))");
const re2::RE2& kCodecString = Compile(R"((?i)\bdvhe\.(\d{2}))");

}  // namespace

const re2::RE2& SectionHeader() { return kSectionHeader; }
const re2::RE2& WhiteSpaceRun() { return kWhiteSpaceRun; }
const re2::RE2& ProfilePattern() { return kProfile; }
const re2::RE2& CodecStringPattern() { return kCodecString; }

}  // namespace strev::mediafacts::internal
