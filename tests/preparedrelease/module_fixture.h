// Test support: a prepared-release module over a given store, with ports that fail when a
// test reaches them unexpectedly.
#pragma once

#include <memory>

#include "preparedrelease/module.h"

namespace strev::preparedrelease::testing {

class UnusedIdentityResolver final : public IdentityResolver {
 public:
  Result<IdentityResult> Resolve(const Context&, const IdentityRequest&) override {
    return Error::New("test: identity resolver not expected");
  }
};

class UnusedCollector final : public Collector {
 public:
  Result<CollectedFacts> Collect(const Context&, const preparationstate::Request&) override {
    return Error::New("test: collector not expected");
  }
};

// A module over `store` (kept alive by the module).
inline std::unique_ptr<Module> NewTestModule(std::shared_ptr<Store> store) {
  auto module = Module::New(std::move(store), std::make_shared<UnusedIdentityResolver>(),
                            std::make_shared<UnusedCollector>());
  return module ? std::move(*module) : nullptr;
}

// A shared_ptr to an object the test owns.
template <class T>
std::shared_ptr<T> Borrow(T& object) {
  return std::shared_ptr<T>(&object, [](T*) {});
}

}  // namespace strev::preparedrelease::testing

namespace strev::preparedrelease::testing {

// A store that holds nothing and refuses every write.
class NoStore final : public Store {
 public:
  Result<api::ReleaseCorrectionsSnapshot> LoadReleaseCorrections(const Context&, std::string_view) override {
    return api::ReleaseCorrectionsSnapshot{api::StoredReleaseCorrectionsV1{1}, 0};
  }
  Result<api::ReleaseCorrectionsSnapshot> CompareAndSwapReleaseCorrections(const Context&, std::string_view, uint64_t,
                                                                           const api::StoredReleaseCorrectionsV1&) override {
    return Error::New("test: no writes");
  }
  Result<api::PreparedRelease> LoadPreparedRelease(const Context&, std::string_view) override { return ErrNotFound; }
  Result<api::ReleaseCorrectionsSnapshot> UpdateReleaseCorrections(const Context&, std::string_view,
                                                                   const api::ReleaseCorrectionUpdate&) override {
    return Error::New("test: no writes");
  }
  Result<uint64_t> CommitPreparedReleaseWithCorrections(const Context&, const api::PreparedRelease&,
                                                        std::optional<api::PreparedGeneration>, uint64_t,
                                                        const api::StoredReleaseCorrectionsV1&,
                                                        const CompatibilityFunc&) override {
    return Error::New("test: no writes");
  }
};

}  // namespace strev::preparedrelease::testing
