// Fixtures of the banned-group tests: a registry with trackers that declare banned-group
// lists and policies, and a temporary directory.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "trackers/registry.h"

namespace banned_fixtures {

class PlainTracker : public strev::trackers::Definition {
 public:
  explicit PlainTracker(std::string name) : name_(std::move(name)) {}
  std::string Name() const override { return name_; }
  strev::trackers::PrepareOutcome Prepare(const strev::Context&, const strev::trackers::PreparationInput&) const override {
    return std::unexpected(strev::trackers::NewPreparationFailure(name_, "fake", "not used"));
  }

 private:
  std::string name_;
};

struct TrackerSpec {
  std::string name;
  std::vector<std::string> statics;
  std::optional<strev::trackers::BannedGroupPolicy> policy;
};

inline std::shared_ptr<strev::trackers::Registry> registryWith(const std::vector<TrackerSpec>& specs) {
  auto reg = strev::trackers::Registry::New();
  for (const auto& spec : specs) {
    strev::trackers::Descriptor d;
    d.Name = spec.name;
    d.Definition = std::make_shared<PlainTracker>(spec.name);
    d.BaseURL = "https://" + spec.name + ".example";
    d.UploadContentMode = strev::trackers::UploadContentNone;
    d.BannedGroups = spec.statics;
    if (spec.policy) d.BannedPolicy = std::make_shared<strev::trackers::BannedGroupPolicy>(*spec.policy);
    auto ok = reg->RegisterDescriptor(d);
    EXPECT_TRUE(ok) << (ok ? "" : ok.error().message());
  }
  return reg;
}

// A fresh directory under the test's temporary directory, removed with the value.
struct TempDir {
  std::string path;
  TempDir() {
    std::string tmpl = ::testing::TempDir() + "banned-XXXXXX";
    EXPECT_NE(::mkdtemp(tmpl.data()), nullptr);
    path = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

}  // namespace banned_fixtures
