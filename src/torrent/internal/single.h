// Making or accepting one torrent for a subject, and deciding whether an existing torrent
// may be reused for it, with the progress events of both.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/logger.h"
#include "api/service_ports.h"
#include "api/stage_subjects.h"
#include "base/context.h"
#include "base/result.h"
#include "metainfo/metainfo.h"
#include "plenk/progress.h"
#include "torrent/internal/policy.h"
#include "torrent/internal/service_record.h"

namespace strev::torrent {

// One generated torrent still waiting in its staging file.
class generatedTorrentPublication final : public api::TorrentPublication {
 public:
  generatedTorrentPublication(std::string stage_path, std::string destination_path)
      : stage(std::move(stage_path)), destination(std::move(destination_path)) {}

  // Renames the staging file onto the destination (replacing a file there). Failures:
  // "torrent: generation staging file is no longer available", "torrent: publish generated
  // artifact: %w".
  Result<std::string> Publish() override;
  // Removes the staging file; a file already gone is no failure, and a second call does
  // nothing. Failure: "torrent: discard generated artifact: %w" (the stage stays set).
  Result<void> Discard() override;

  std::string stage;        // empty once published or discarded
  std::string destination;  // where Publish moves it
};

// The content-validation outcome of each candidate path checked in one Create call: an
// entry without an error is a success.
using validationCache = std::map<std::string, std::optional<Error>>;

// Hashes the subject into a new torrent (or takes a provided ".torrent" source after
// checking it), validates it, writes the upload metadata and publishes it at the release
// torrent path, or leaves it staged behind PendingPublication with
// DeferGenerationPublication.
Result<api::TorrentResult> createSingle(const serviceRecord& service, const Context& ctx, api::TorrentSubject subject);
// Created-by "strev with plenk", comment "uploaded with strev", no announce URLs; the info
// dictionary is kept byte for byte.
Result<void> setUploadMetadata(const std::string& path);
Result<api::TorrentResult> resultFromExistingTorrent(const Context& ctx, const std::string& path,
                                                     std::string_view message, const api::TorrentSubject& subject);
Result<api::TorrentResult> resultFromPath(const std::string& path);

int64_t progressPercent(int64_t completed, int64_t total);
void emitTorrentHashProgress(const Context& ctx, std::string_view status, std::string_view message, int64_t completed,
                             int64_t total, double rate, const api::TorrentSubject& subject);
plenk::ProgressCallback torrentProgressCallback(const Context& ctx, const api::TorrentSubject& subject);

// The first candidate that passes the policy and content stages, or an empty path. A fresh
// explicit-recheck failure is returned as the error.
Result<std::string> findReusableTorrent(const Context& ctx, const std::vector<std::string>& candidates,
                                        const trackerTorrentPolicy* policy, validationCache& cache,
                                        api::Logger* logger, const api::TorrentSubject& subject);
Result<void> validateCandidateTorrent(const Context& ctx, const std::string& path, const trackerTorrentPolicy* policy,
                                      api::Logger* logger, const api::TorrentSubject& subject);
Result<void> validateCandidateTorrentPolicy(const std::string& path, const trackerTorrentPolicy* policy,
                                            api::Logger* logger, const api::TorrentSubject& subject);
// Layout, client bytes, then the pieces: all of them with ForceRecheck (a failure then wraps
// ErrExplicitClientRecheckFailed), else those holding each file's first and last bytes.
Result<void> validateCandidateTorrentContent(const Context& ctx, const std::string& path, api::Logger* logger,
                                             const api::TorrentSubject& subject);
Result<void> validateClientCandidateBytes(const std::string& path, std::string_view bytes,
                                          const api::TorrentSubject& subject);
Result<void> verifyCandidateTorrentData(const Context& ctx, const std::string& path,
                                        const api::TorrentSubject& subject);
// Hashes the pieces that hold the first and the last byte of every file of the torrent from
// the subject's local files and compares them with the torrent's digests: a same-size edit
// at either end of a file shows. Failures: "torrent: read candidate boundary piece %d: %w",
// "torrent: candidate boundary piece mismatch piece=%d".
Result<void> verifyBoundaryPieces(const Context& ctx, const metainfo::Info& info, const api::TorrentSubject& subject);

}  // namespace strev::torrent
