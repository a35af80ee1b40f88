#include "preparedrelease/module.h"

#include <mutex>

#include "preparationstate/hdr_capture.h"
#include "preparedrelease/inspection.h"

namespace strev::preparedrelease {

Result<std::unique_ptr<Module>> Module::New(std::shared_ptr<Store> store, std::shared_ptr<IdentityResolver> identity,
                                            std::shared_ptr<Collector> collector,
                                            std::shared_ptr<api::Logger> logger) {
  if (!store) return Error::New("prepared release: store is required");
  if (!identity) return Error::New("prepared release: identity resolver is required");
  if (!collector) return Error::New("prepared release: fact collector is required");
  std::unique_ptr<Module> module(new Module());
  module->store_ = std::move(store);
  module->identity_ = std::move(identity);
  module->collector_ = std::move(collector);
  module->logger_ = logger ? std::move(logger) : std::make_shared<api::NopLogger>();
  module->now_ = [] { return Time::Now().UTC(); };
  return module;
}

void Module::Invalidate(std::string_view source_path) {
  auto normalized = normalizeSourcePath(source_path);
  if (!normalized) return;
  std::optional<envelope> removed;
  {
    std::unique_lock lock(mu_);
    auto it = envelopes_.find(CanonicalSourceKey(*normalized));
    if (it == envelopes_.end()) return;
    removed = std::move(it->second);
    envelopes_.erase(it);
  }
  releaseDiscCaptures(removed->resources.discs);
}

Result<std::optional<api::PreparedRelease>> Module::loadCurrent(const Context& ctx, std::string_view source_path) {
  auto loaded = store_->LoadPreparedRelease(ctx, source_path);
  if (!loaded) {
    if (loaded.error().Is(ErrNotFound)) return std::optional<api::PreparedRelease>();
    return Wrap(loaded.error(), "prepared release: load current");
  }
  auto cloned = loaded->Clone();
  if (!cloned) return Wrap(cloned.error(), "prepared release: clone current release");
  return std::optional<api::PreparedRelease>(std::move(*cloned));
}

namespace {

// Whether some disc of `discs` carries, under `key`, a capture in `directory`; a disc without
// the key counts as carrying one with an empty directory.
bool carriedOver(const std::vector<preparationstate::DiscResource>& discs, const std::string& key,
                 const std::string& directory) {
  for (const auto& disc : discs) {
    auto it = disc.HDRCaptures.find(key);
    const std::string& dir = it == disc.HDRCaptures.end() ? std::string() : it->second.Directory;
    if (dir == directory) return true;
  }
  return false;
}

}  // namespace

Result<void> Module::publish(const envelope& published) {
  // A copy that fails ends this run only: the map keeps the previous generation, and the
  // caller, which still owns the captures of `published`, releases them on its way out.
  auto copy = cloneEnvelope(published);
  if (!copy) return Wrap(copy.error(), "prepared release: clone validated generation for publication");
  std::string key = CanonicalSourceKey(copy->result.Release.Source.SourcePath);
  std::vector<preparationstate::DiscResource> new_discs = copy->resources.discs;
  std::optional<envelope> previous;
  {
    std::unique_lock lock(mu_);
    auto it = envelopes_.find(key);
    if (it != envelopes_.end()) previous = std::move(it->second);
    envelopes_.insert_or_assign(key, std::move(*copy));
  }
  if (!previous) return Ok();
  for (const auto& disc : previous->resources.discs) {
    for (const auto& [name, capture] : disc.HDRCaptures) {
      if (carriedOver(new_discs, name, capture.Directory)) continue;
      preparationstate::ReleaseHDRCaptures({{name, capture}});
    }
  }
  return Ok();
}

bool Module::hasPublishedGeneration(std::string_view source_path, api::PreparedGeneration generation) const {
  std::shared_lock lock(mu_);
  auto it = envelopes_.find(CanonicalSourceKey(source_path));
  return it != envelopes_.end() && it->second.result.Release.Generation == generation;
}

Result<std::optional<envelope>> Module::publishedEnvelope(std::string_view source_path) const {
  std::shared_lock lock(mu_);
  auto it = envelopes_.find(CanonicalSourceKey(source_path));
  if (it == envelopes_.end()) return std::optional<envelope>();
  auto copy = TRY(cloneEnvelope(it->second));
  return std::optional<envelope>(std::move(copy));
}

}  // namespace strev::preparedrelease
