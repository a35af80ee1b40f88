// An input verifier for engine tests: verifies any path at the version the test set for it
// (the digest), or fails with the configured error. Like the real verifier, the record's
// canonical path is the case-folded key and the manifest keeps the path as resolved.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "api/active_input.h"
#include "base/strings.h"
#include "json/codec.h"
#include "releaseworkflow/module.h"

namespace strev::releaseworkflow::testing {

struct FakeVerifier {
  std::mutex mu;
  std::map<std::string, std::string> versions;
  std::optional<Error> failure;
  int calls = 0;

  InputVerifier Func() {
    return [this](Context&, const api::PrepareInput& input) -> Result<api::InputRecord> {
      std::lock_guard lock(mu);
      ++calls;
      if (failure) return *failure;
      api::VerifiedInputSource source;
      source.Manifest.SourcePath = input.SourcePath;
      source.Identity.Digest = versions.contains(input.SourcePath) ? versions[input.SourcePath] : std::string(64, 'a');
      api::InputRecord record;
      record.CanonicalPath = ToLower(input.SourcePath);
      record.SourceVersion = source.Identity.Digest;
      record.Manifest = json::Marshal(source).value();
      return record;
    };
  }
};

}  // namespace strev::releaseworkflow::testing
