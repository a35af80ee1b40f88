// Test support for preparation runs: a scripted metadata pipeline and identity resolver, a
// logger that keeps its lines, and a module over a real database file.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "api/progress.h"
#include "base/strings.h"
#include "preparedrelease/evidence_collector.h"
#include "preparedrelease/module.h"
#include "preparedrelease/store.h"
#include "services/db/repository.h"

namespace strev::preparedrelease::testing {

// A pipeline whose working record is made from the request: one selected playlist
// "00800.mpls" per Blu-ray disc of the layout, or the source's one video file, naming a
// movie "Film" (2001). Tests change the record through `shape` before it is returned.
class ScriptedPipeline final : public EvidencePipeline, public PrivateResourcesPipeline {
 public:
  std::function<void(preparationstate::State&)> shape;
  // Runs inside CollectPreparationEvidence before the record is returned.
  std::function<void()> during_collect;
  std::atomic<int> collects{0};
  std::atomic<int> hydrations{0};

  Result<preparationstate::State> CollectPreparationEvidence(const Context&,
                                                             const preparationstate::Request& request) override {
    collects++;
    if (during_collect) during_collect();
    return Record(request);
  }
  Result<preparationstate::State> HydratePrivateResources(const Context&,
                                                          const preparationstate::Request& request) override {
    hydrations++;
    return Record(request);
  }

  preparationstate::State Record(const preparationstate::Request& request) const {
    preparationstate::State s;
    s.SourcePath = request.Manifest.SourcePath;
    s.Paths = {request.Manifest.SourcePath};
    s.DiscType = request.Layout.DiscType;
    s.ResolvedNaming.Category = api::CanonicalCategoryMovie;
    s.ResolvedNaming.Title = "Film";
    s.ResolvedNaming.Year = 2001;
    s.ResolvedNaming.Type = s.DiscType.empty() ? "ENCODE" : "DISC";
    s.ResolvedNaming.Source = "BluRay";
    s.ResolvedNaming.Resolution = "1080p";
    s.ReleaseName = "Film 2001 1080p BluRay";
    s.DudivEdodUniqueIDPresent = true;
    for (const auto& d : request.Layout.Discs) {
      preparationstate::DiscResource disc;
      disc.ID = d.ID;
      disc.Name = d.Name;
      disc.Type = d.Type;
      disc.Root = d.Root;
      if (d.Type == "BDMV") {
        api::PlaylistInfo playlist;
        playlist.ID = "00800";
        playlist.DiscID = d.ID;
        playlist.DiscName = d.Name;
        playlist.File = "00800.mpls";
        playlist.Duration = 5400;
        playlist.Score = 1;
        disc.SelectedPlaylists = {playlist};
        disc.Reports = {api::DiscReportResource{playlist, "Disc Title: Film", "", "", "", "", ""}};
      }
      s.Discs.push_back(std::move(disc));
    }
    for (const auto& entry : request.Manifest.Entries) {
      if (entry.Type.str() == "file" && s.Discs.empty() && s.VideoPath.empty()) s.VideoPath = entry.Path;
    }
    if (shape) shape(s);
    return s;
  }
};

// Resolves every request to TMDB 603 in the category `category`, with a TMDB record.
class ScriptedResolver final : public IdentityResolver {
 public:
  api::CanonicalCategory category = api::CanonicalCategoryMovie;
  std::atomic<int> calls{0};
  Result<IdentityResult> Resolve(const Context&, const IdentityRequest& request) override {
    calls++;
    IdentityResult r;
    r.Identity.SourcePath = request.SourcePath;
    r.Identity.Generation = request.Generation;
    r.Identity.TMDBID = 603;
    r.Identity.Category = category;
    r.Identity.Conflict = api::IdentityConflictStatus("none");
    r.Identity.Provenance.TMDB = api::IdentityProvenance("provider");
    r.ProviderMetadata.SourcePath = request.SourcePath;
    r.ProviderMetadata.Generation = request.Generation;
    api::TMDBMetadata tmdb;
    tmdb.TMDBID = 603;
    tmdb.Title = "Film";
    r.ProviderMetadata.TMDB = tmdb;
    return r;
  }
};

class LinesLogger final : public api::Logger {
 public:
  void Log(api::LogLevel, std::string_view message) override {
    std::lock_guard lock(mu_);
    lines_.emplace_back(message);
  }
  std::vector<std::string> Lines() const {
    std::lock_guard lock(mu_);
    return lines_;
  }
  bool Has(std::string_view part) const {
    for (const auto& line : Lines()) {
      if (line.find(part) != std::string::npos) return true;
    }
    return false;
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::string> lines_;
};

// The progress events of a run, as "phase status message".
class ProgressLog {
 public:
  Context Attach(const Context& ctx) {
    return api::WithPreparationProgressReporter(ctx, [this](api::PreparationProgressUpdate u) {
      std::lock_guard lock(mu_);
      events_.push_back(u.Phase.str() + " " + u.Status.str() + " " + u.Message);
    });
  }
  std::vector<std::string> Events() const {
    std::lock_guard lock(mu_);
    return events_;
  }
  void Clear() {
    std::lock_guard lock(mu_);
    events_.clear();
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::string> events_;
};

// A module with the scripted ports over the repository, which the caller keeps open.
struct RunModule {
  RunModule(db::SQLiteRepository& repo, std::shared_ptr<ScriptedPipeline> p = nullptr)
      : pipeline(p ? std::move(p) : std::make_shared<ScriptedPipeline>()),
        resolver(std::make_shared<ScriptedResolver>()),
        logger(std::make_shared<LinesLogger>()) {
    collector = EvidenceCollector::New(pipeline).value();
    module = Module::New(std::make_shared<RepositoryStore>(repo), resolver, collector, logger).value();
  }
  std::shared_ptr<ScriptedPipeline> pipeline;
  std::shared_ptr<ScriptedResolver> resolver;
  std::shared_ptr<LinesLogger> logger;
  std::shared_ptr<EvidenceCollector> collector;
  std::unique_ptr<Module> module;
};

// The input of a Blu-ray folder with an explicit choice of its playlist.
inline api::PrepareInput BlurayInput(const std::string& source) {
  api::PrepareInput input;
  input.SourcePath = source;
  input.Instructions.Playlist.Set = true;
  input.Instructions.Playlist.Selected = {"00800.mpls"};
  return input;
}

}  // namespace strev::preparedrelease::testing
