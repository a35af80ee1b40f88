// A small tracker registry for tests of imported-image provenance: BLU is of the UNIT3D
// family, PTP declares that its imported images need provenance, HDB neither.
#pragma once

#include <memory>

#include "trackers/registry.h"

namespace provenance_fixtures {

class Site : public strev::trackers::Definition {
 public:
  explicit Site(std::string name) : name_(std::move(name)) {}
  std::string Name() const override { return name_; }
  strev::trackers::PrepareOutcome Prepare(const strev::Context&, const strev::trackers::PreparationInput&) const override {
    return std::unexpected(strev::trackers::NewPreparationFailure(name_, "fake", "not used"));
  }

 private:
  std::string name_;
};

inline std::shared_ptr<strev::trackers::Registry> TestRegistry() {
  using namespace strev::trackers;
  auto reg = Registry::New();
  auto add = [&](std::string name, Family family, std::shared_ptr<DataLookupPolicy> policy) {
    Descriptor d;
    d.Name = name;
    d.Definition = std::make_shared<Site>(name);
    d.BaseURL = "https://" + name + ".example";
    d.Family = family;
    d.UploadContentMode = UploadContentNone;
    d.DataPolicy = std::move(policy);
    auto registered = reg->RegisterDescriptor(d);
    if (!registered) throw std::runtime_error(registered.error().message());
  };
  add("BLU", FamilyUNIT3D, nullptr);
  add("PTP", FamilyStandalone,
      std::make_shared<DataLookupPolicy>(DataLookupPolicy{.LegacyImageAssetsNeedProvenance = true}));
  add("HDB", FamilyStandalone, std::make_shared<DataLookupPolicy>());
  return reg;
}

}  // namespace provenance_fixtures
