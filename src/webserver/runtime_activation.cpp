#include "webserver/runtime_activation.h"

#include <chrono>
#include <map>
#include <vector>

#include "api/active_input.h"
#include "api/external_effects.h"
#include "base/sentinels.h"
#include "config/effective.h"
#include "json/writer.h"
#include "redaction/redaction.h"
#include "releaseworkflow/config_impact.h"
#include "services/db/config_activation.h"
#include "services/db/config_sections.h"

namespace strev::webserver {

Result<json::Value> storedConfigSnapshot::LoadFullConfig(const Context &) {
  auto value = json::Parse(payload_);
  if (!value) return Wrap(value.error(), "decode stored config snapshot");
  return std::move(*value);
}

std::string formatElapsedSeconds(Duration elapsed) {
  int64_t seconds = std::chrono::duration_cast<std::chrono::seconds>(elapsed + std::chrono::milliseconds(500)).count();
  if (seconds < 0) seconds = 0;
  const int64_t hours = seconds / 3600;
  const int64_t minutes = (seconds % 3600) / 60;
  const int64_t rest = seconds % 60;
  if (hours > 0) return fmt::format("{}h{}m{}s", hours, minutes, rest);
  if (minutes > 0) return fmt::format("{}m{}s", minutes, rest);
  return fmt::format("{}s", rest);
}

namespace {

Result<std::string> runtimeActivationPayload(const std::map<std::string, std::string> &sections) {
  json::Writer w;
  w.BeginObject();
  for (const auto &[name, text] : sections) {
    w.Key(name);
    w.Raw(text);
  }
  w.EndObject();
  return w.Take();
}

Result<api::ReleaseWorkflowStateRecord> runtimeActivationTransform(const api::ReleaseWorkflowStateRecord &state,
                                                                   const api::ConfigImpactDetail &impact) {
  return releaseworkflow::ApplyConfigImpact(impact, state);
}

}  // namespace

Result<api::ConfigActivation> InitializeRuntimeConfigActivation(const Context &ctx, db::SQLiteRepository *repository,
                                                                api::Logger *logger, const config::Config &cfg) {
  return initializeRuntimeConfigActivationWithTiming(ctx, repository, logger, cfg, runtimeActivationTiming{});
}

Result<api::ConfigActivation> initializeRuntimeConfigActivationWithTiming(const Context &ctx,
                                                                          db::SQLiteRepository *repository,
                                                                          api::Logger *logger,
                                                                          const config::Config &cfg,
                                                                          const runtimeActivationTiming &timing) {
  if (repository == nullptr) return Error::New("runtime activation: repository is required");
  api::Logger &log = logger != nullptr ? *logger : api::DiscardLogger();

  if (auto valid = cfg.Validate(); !valid) return Wrap(valid.error(), "validate runtime config");
  auto fingerprint = config::EffectiveConfigFingerprint(cfg);
  if (!fingerprint) return Wrap(fingerprint.error(), "fingerprint runtime config");
  const std::string &f = *fingerprint;

  // The stored sections as the rows hold them (member order and number forms as written), so
  // that the snapshot is the very text the conditional reconcile later compares the rows with.
  auto stored = db::ConfigSectionStore(repository).LoadFullConfigSectionTexts(ctx);
  if (!stored) return Wrap(stored.error(), "load durable config");
  std::string payload = "{}";
  if (!stored->empty()) {
    auto encoded = runtimeActivationPayload(*stored);
    if (!encoded) return Wrap(encoded.error(), "snapshot durable config");
    payload = std::move(*encoded);
    storedConfigSnapshot snapshot(payload, repository->DBPath());
    auto durable = config::LoadFromDatabaseWithDefaultBackfill(ctx, &snapshot);
    if (!durable) return Wrap(durable.error(), "load durable config");
    config::Config d = std::move(durable->first);
    config::ApplyEnvOverrides(d);
    d.MainSettings.DBPath = repository->DBPath();
    if (auto valid = d.Validate(); !valid) return Wrap(valid.error(), "validate durable config");
    auto durable_fingerprint = config::EffectiveConfigFingerprint(d);
    if (!durable_fingerprint) return Wrap(durable_fingerprint.error(), "fingerprint durable config");
    if (*durable_fingerprint != f) return api::ErrConfigActivationGenerationChanged;
  }

  auto loaded = db::LoadConfigActivation(*repository, ctx);
  if (!loaded) return Wrap(loaded.error(), "load config activation");
  const api::ConfigActivation a = std::move(*loaded);

  const bool changed = !a.Fingerprint.empty() && a.Fingerprint.str() != f;
  std::vector<api::ConfigImpactDetail> impacts;
  if (changed) {
    auto legacy = config::LegacyEffectiveConfigFingerprint(cfg);
    if (!legacy) return Wrap(legacy.error(), "fingerprint legacy runtime config");
    if (*legacy != a.Fingerprint.str()) impacts.push_back(api::ConfigImpactDetail{api::ConfigImpactProvider, {}});
  }

  const auto start = std::chrono::steady_clock::now();
  const auto deadline = start + timing.budget;
  auto elapsed = [&] { return formatElapsedSeconds(std::chrono::steady_clock::now() - start); };
  const std::string_view stage = changed ? "reconcile" : "initialize";
  auto wrapped = [&](Error err) {
    return changed ? Wrap(std::move(err), "reconcile runtime config activation")
                   : Wrap(std::move(err), "initialize runtime config activation fingerprint");
  };
  if (changed) log.Debugf("config activation: startup reconcile state=started generation={}", a.ActiveGeneration);

  for (int attempt = 1;; ++attempt) {
    Result<api::ConfigActivation> done = changed
                                             ? db::ReconcileConfigActivationWithImpacts(
                                                   *repository, ctx, payload, f, runtimeActivationTransform, a, impacts)
                                             : db::InitializeConfigActivationFingerprint(*repository, ctx, f);
    if (done) {
      if (changed) {
        log.Debugf(
            "config activation: startup reconcile state=completed "
            "generation={} attempts={} elapsed={}",
            done->ActiveGeneration, attempt, elapsed());
      }
      return done;
    }
    Error err = done.error();
    const bool busy = err.Is(api::ErrActiveInputBusy);
    if (!busy || std::chrono::steady_clock::now() >= deadline) {
      log.Debugf(
          "config activation: startup reconcile state=failed stage={} "
          "attempts={} elapsed={} busy={} cause={}",
          stage, attempt, elapsed(), busy, redaction::RedactValue(err.message()));
      if (err.Is(api::ErrExternalEffectOutcomeUnknown)) {
        err = Error::Wrapping(done.error().message() +
                                  "; run 'strev recover' with the same database configuration to "
                                  "reconcile "
                                  "interrupted effects after checking their remote outcome",
                              {done.error()});
      }
      return wrapped(std::move(err));
    }
    if (attempt == 1 || attempt % 10 == 0) {
      log.Debugf(
          "config activation: startup reconcile state=waiting stage={} "
          "attempts={} elapsed={} cause={}",
          stage, attempt, elapsed(), redaction::RedactValue(err.message()));
    }
    if (auto slept = ctx.Sleep(timing.interval); !slept) {
      log.Debugf(
          "config activation: startup reconcile state=canceled "
          "attempts={} elapsed={}",
          attempt, elapsed());
      return wrapped(slept.error());
    }
  }
}

}  // namespace strev::webserver
