#include <algorithm>

#include "base/sentinels.h"
#include "metainfo/metainfo.h"
#include "torrent/internal/candidates.h"
#include "torrent/internal/create_call.h"
#include "torrent/internal/extraction_publish.h"
#include "torrent/internal/layout_checks.h"
#include "trackers/upload_torrent.h"

namespace strev::torrent {

namespace {

constexpr int64_t kBandLow = 1000;
constexpr int64_t kBandHigh = 2000;

struct option {
  torrentChoice choice;
  std::optional<preparedSingleFileExtraction> extraction;
};

}  // namespace

int64_t pieceCountDistance(int64_t pieces) { return std::max<int64_t>({kBandLow - pieces, pieces - kBandHigh, 0}); }

int compareTorrentChoices(const torrentChoice& a, const torrentChoice& b) {
  if (a.hashTail != b.hashTail) return a.hashTail ? 1 : -1;
  const int64_t da = pieceCountDistance(a.pieces);
  const int64_t db = pieceCountDistance(b.pieces);
  if (da != db) return da < db ? -1 : 1;
  return 0;
}

Result<std::string> resolveTrackerVariant(createCall& call, const api::TorrentSubject& call_subject) {
  const std::optional<trackerTorrentPolicy> policy = resolveTrackerPolicy(call.service.registry.get(), call_subject);
  const trackerTorrentPolicy* policy_ptr = policy ? &*policy : nullptr;
  const bool hashing_allowed = !call.nohash && !hasTracker(call_subject.Trackers, call.subject.SkipIfRehashTrackers);

  std::vector<option> options;
  for (const std::string& path : call.valid) {
    if (!hashing_allowed && call.generated.contains(path)) continue;
    if (!validateCandidateTorrentPolicy(path, policy_ptr, call.logger, call_subject)) continue;
    auto mi = metainfo::LoadFromFile(path);
    if (!mi) continue;
    auto info = mi->UnmarshalInfo();
    if (!info) continue;
    options.push_back({torrentChoice{path, info->NumPieces(), false}, std::nullopt});
  }
  // Converting a wrapper is deferred until something reusable exists at all.
  if (!call.service.tmpRoot.empty() && (!call.subject.DeferWrapperConversion || !options.empty())) {
    for (const std::string& path : call.all) {
      if (call.extracted.contains(path)) continue;
      std::optional<preparedSingleFileExtraction> prepared =
          TRY(prepareSingleFileExtraction(path, policy_ptr, call_subject));
      if (!prepared) continue;
      const bool hash_tail = prepared->plan->tailBytes > 0;
      if (hash_tail && !hashing_allowed) continue;
      options.push_back({torrentChoice{path, prepared->pieceCount, hash_tail}, std::move(prepared)});
    }
  }
  std::stable_sort(options.begin(), options.end(), [](const option& a, const option& b) {
    return compareTorrentChoices(a.choice, b.choice) < 0;
  });

  for (option& opt : options) {
    if (!opt.extraction) {
      const std::string found =
          TRY(findReusableTorrent(call.ctx, {opt.choice.path}, policy_ptr, call.cache, call.logger, call_subject));
      if (!found.empty()) return found;
      continue;
    }
    const publishedExtraction published = TRY(opt.extraction->publish(call.ctx, call.service.tmpRoot, call_subject));
    if (published.path.empty()) continue;
    if (published.publication) {
      call.publication->files.push_back(published.publication);
      if (auto cleaned = trackers::WriteUploadTorrent(published.path, published.path); !cleaned) {
        return Wrap(cleaned.error(), "torrent: canonicalize extracted torrent");
      }
      published.publication->destination =
          TRY(variantPath(call.ctx, call.service.tmpRoot, published.path, call.subject));
      call.generated.insert(published.path);
    }
    call.extracted.insert(opt.choice.path);
    auto found = findReusableTorrent(call.ctx, {published.path}, policy_ptr, call.cache, call.logger, call_subject);
    if ((!found || found->empty()) && published.publication) {
      if (auto discarded = published.publication->Discard(); !discarded) {
        std::vector<Error> errors;
        if (!found) errors.push_back(found.error());
        errors.push_back(discarded.error());
        return Join(std::move(errors));
      }
      auto& files = call.publication->files;
      files.erase(std::remove(files.begin(), files.end(), published.publication), files.end());
      call.generated.erase(published.path);
    }
    if (!found) {
      if (!found.error().Is(ErrExplicitClientRecheckFailed)) return found.error();
      call.recheckFailure = found.error();
      continue;
    }
    if (!found->empty()) {
      appendUniqueTorrentCandidate(call.valid, *found);
      return *found;
    }
  }
  if (call.valid.empty() && call.recheckFailure) return *call.recheckFailure;
  return std::string();
}

}  // namespace strev::torrent
