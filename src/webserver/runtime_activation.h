// The start-up reconcile of the configuration activation record.
//
// A process about to build its first application core calls
// InitializeRuntimeConfigActivation once with the configuration it will run.
// The call checks that the configuration is what the database holds (as it
// would run, with the environment overrides) and makes the activation record
// agree with it: it records the configuration's fingerprint when none is
// recorded, or, when the configuration changed while no process ran, raises the
// generation by one and marks the change's impact on release workflows. While
// another process's work still holds the database it retries once a second, for
// up to 65 seconds. The caller binds its core to the returned record's
// generation and fingerprint.
#pragma once

#include <string>

#include "api/application.h"
#include "api/logger.h"
#include "base/context.h"
#include "base/result.h"
#include "base/time.h"
#include "config/config.h"
#include "config/store.h"
#include "json/value.h"
#include "services/db/repository.h"

namespace strev::webserver {

// Failures, in the order of the checks: "runtime activation: repository is
// required", "validate runtime config: ...", "fingerprint runtime config: ...",
// "load durable config:
// ...", "snapshot durable config: ...", "validate durable config: ...",
// "fingerprint durable config: ...", ErrConfigActivationGenerationChanged
// itself (unwrapped) when the given configuration is not the stored one, "load
// config activation: ...", "fingerprint legacy runtime config: ...", then
// "initialize runtime config activation fingerprint: ..." or "reconcile runtime
// config activation: ..." (also when the database stays busy past the deadline
// or the context ends while waiting). A null logger discards.
Result<api::ConfigActivation> InitializeRuntimeConfigActivation(const Context &ctx, db::SQLiteRepository *repository,
                                                                api::Logger *logger, const config::Config &cfg);

// How long the reconcile keeps retrying while the database is busy, and how
// long it waits between attempts.
struct runtimeActivationTiming {
  Duration budget = std::chrono::seconds(65);
  Duration interval = std::chrono::seconds(1);
};
Result<api::ConfigActivation> initializeRuntimeConfigActivationWithTiming(const Context &ctx,
                                                                          db::SQLiteRepository *repository,
                                                                          api::Logger *logger,
                                                                          const config::Config &cfg,
                                                                          const runtimeActivationTiming &timing);

// A full-configuration loader over a fixed snapshot of the stored sections
// instead of the live database: `payload` is one JSON object of section name to
// section value, `dbPath` locates the key material that opens sealed secrets.
class storedConfigSnapshot final : public config::FullConfigLoader, public config::DatabasePathProvider {
 public:
  storedConfigSnapshot(std::string payload, std::string db_path)
      : payload_(std::move(payload)), db_path_(std::move(db_path)) {}

  // "decode stored config snapshot: ..." when the payload is not JSON.
  Result<json::Value> LoadFullConfig(const Context &ctx) override;
  std::string DBPath() const override { return db_path_; }

 private:
  std::string payload_;
  std::string db_path_;
};

// Whole seconds in the form "0s", "5s", "1m5s", "1h0m2s".
std::string formatElapsedSeconds(Duration elapsed);

}  // namespace strev::webserver
