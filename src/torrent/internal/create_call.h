// The working state of one Create call, shared by its per-tracker variant steps.
#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "api/logger.h"
#include "api/stage_subjects.h"
#include "base/context.h"
#include "base/result.h"
#include "torrent/internal/base_store.h"
#include "torrent/internal/service_record.h"
#include "torrent/internal/single.h"

namespace strev::torrent {

struct createCall {
  const serviceRecord& service;
  const Context& ctx;
  api::Logger* logger;
  const api::TorrentSubject& subject;  // the caller's subject (source path trimmed)
  bool nohash = false;

  std::vector<std::string> valid;       // candidates that passed content validation, in order
  std::vector<std::string> all;         // every candidate, taken before validation
  std::set<std::string> generated;      // staged paths produced in this call
  std::set<std::string> extracted;      // candidates already converted to a single file
  validationCache cache;
  std::shared_ptr<variantPublication> publication = std::make_shared<variantPublication>();
  std::optional<Error> recheckFailure;  // the last explicit-recheck failure seen
};

// The torrent for the one tracker of `call_subject` (or the base, for no tracker): the best
// acceptable existing, generated or extracted torrent, or an empty path when none fits.
Result<std::string> resolveTrackerVariant(createCall& call, const api::TorrentSubject& call_subject);

// One option of the variant step.
struct torrentChoice {
  std::string path;
  int64_t pieces = 0;
  bool hashTail = false;  // an extraction whose last piece must be hashed again
};
// Distance of a piece count from the band of 1,000 to 2,000 pieces (0 inside it).
int64_t pieceCountDistance(int64_t pieces);
// Options that need no hashing first, then the nearer to the band; 0 for equal options.
int compareTorrentChoices(const torrentChoice& a, const torrentChoice& b);

}  // namespace strev::torrent
