// What a loaded configuration becomes for one run: environment overrides laid over it, and
// the fingerprint of the settings that can change the outcome of a release workflow.
#pragma once

#include <string>

#include "base/result.h"
#include "config/config.h"

namespace strev::config {

// Lays the JQX_ environment variables over the configuration, reading each once in table
// order. Unset or empty variables change nothing; integers and booleans that do not parse
// are ignored. The result is for this run only and is never stored.
void ApplyEnvOverrides(Config& config);

// A copy with the settings that cannot change a workflow's outcome cleared (notifications,
// print options, limits of presentation, the database path, storage directories of torrent
// clients and eleven tracker settings).
Config WorkflowConfigForComparison(const Config& config);
// A copy of one tracker entry with its eleven comparison-neutral settings cleared.
TrackerConfig TrackerConfigForComparison(const TrackerConfig& entry);

// 64 lower-case hexadecimal digits: the canonical fingerprint of the comparison copy.
Result<std::string> EffectiveConfigFingerprint(const Config& config);
// The older form: the canonical fingerprint of the configuration with only "db_path" blanked.
// Failure: "canonical effective config fingerprint: %w".
Result<std::string> LegacyEffectiveConfigFingerprint(const Config& config);

}  // namespace strev::config
