// Preparing and publishing a single-file extraction for the per-tracker variant step.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "api/stage_subjects.h"
#include "base/context.h"
#include "base/result.h"
#include "metainfo/metainfo.h"
#include "torrent/extraction.h"
#include "torrent/internal/policy.h"
#include "torrent/internal/single.h"

namespace strev::torrent {

struct publishedExtraction {
  std::string path;
  // Set when the last piece was hashed again: the file is still staged, the destination
  // empty for the caller to fill in.
  std::shared_ptr<generatedTorrentPublication> publication;
};

struct preparedSingleFileExtraction {
  metainfo::MetaInfo metadata;                  // the candidate's metadata with the converted info
  std::shared_ptr<singleFileExtraction> plan;
  int64_t pieceCount = 0;
  std::string encoded;                          // the converted .torrent

  // Writes the conversion to "converted-%x.torrent" (SHA-256 of its bytes) in the release
  // directory, reusing an equal file, or hands it over staged when its last piece was
  // hashed again. An empty path with a blank tmp root. Publications of the whole process
  // are serialised; a failure leaves no staging file.
  Result<publishedExtraction> publish(const Context& ctx, const std::string& tmp_root,
                                      const api::TorrentSubject& subject);
};

// The conversion of the candidate file under the policy (may be null), or nothing when it
// does not qualify; errors only from content resolution and encoding.
Result<std::optional<preparedSingleFileExtraction>> prepareSingleFileExtraction(const std::string& candidate_path,
                                                                                const trackerTorrentPolicy* policy,
                                                                                const api::TorrentSubject& subject);

}  // namespace strev::torrent
