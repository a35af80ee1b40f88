// The configuration activation record: the active configuration generation with its
// fingerprint, the impact of the change that produced it and its last failed activation
// (singleton row of "config_activation"), and at most one pending activation
// ("config_activation_pending"), projected into `api::ConfigActivation`; and the generation
// guard that durable external-effect writes run inside their transactions.
#pragma once

#include <vector>

#include "api/application.h"
#include "base/context.h"
#include "base/error.h"
#include "base/result.h"
#include "services/db/repository.h"
#include "services/db/sql.h"

namespace strev::db {

// The stored configuration, its generation or its fingerprint is no longer what the caller
// works under; callers reload and retry. Matched by identity.
using api::ErrConfigActivationGenerationChanged;

// The record from both rows read through `conn` (any open transaction). Status "pending"
// while a pending row exists, else "failed" when a failure is recorded, else "active".
// Failures: "db load config activation: ...", "db parse config activation update: ...",
// "db: config activation failure code is invalid", "db parse config activation failure
// update: ...", "db load pending config activation: ...", "db: pending config activation
// generation is invalid", "db parse pending config activation update: ...", and the impact
// decoding error.
Result<api::ConfigActivation> loadConfigActivation(const Context& ctx, Conn& conn);

// loadConfigActivation in a read-only transaction that is always rolled back ("db load config
// activation begin: ..."), so both rows come from one snapshot.
Result<api::ConfigActivation> LoadConfigActivation(SQLiteRepository& repo, const Context& ctx);

// Passes when the context carries no ConfigActivationAuthority. An authority with an empty
// fingerprint, or one whose generation or fingerprint differs from the stored active ones,
// fails with ErrConfigActivationGenerationChanged; load errors pass through unwrapped.
Result<void> requireConfigActivationGeneration(const Context& ctx, Conn& tx);

// Tracker ids trimmed and upper-cased, empty and repeated ones dropped, sorted by bytes.
std::vector<api::TrackerID> normalizeConfigImpactTrackerIDs(const std::vector<api::TrackerID>& ids);
// Tracker ids normalised, details sorted by kind and then by their ids joined with ",", and
// adjacent equal details collapsed.
std::vector<api::ConfigImpactDetail> normalizeConfigImpactDetails(const std::vector<api::ConfigImpactDetail>& details);
// A JSON array of details (null is empty), normalised. Failure: "db decode config activation
// impacts: ...".
Result<std::vector<api::ConfigImpactDetail>> decodeConfigImpactDetails(std::string_view text);
// The distinct kinds of normalised details, in order.
std::vector<api::ConfigImpact> configImpactKinds(const std::vector<api::ConfigImpactDetail>& details);
bool validConfigActivationFailureCode(const api::ConfigActivationFailureCode& code);

}  // namespace strev::db
