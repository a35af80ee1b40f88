// Single-file extraction: a single-file torrent for a file that also lies, on a piece
// boundary, inside a larger multi-file torrent, derived from that torrent's piece digests
// without reading the content (only a last piece shared with the next file is hashed again).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "api/stage_subjects.h"
#include "base/context.h"
#include "base/result.h"
#include "metainfo/bencode_value.h"
#include "torrent/inventory.h"

namespace strev::torrent {

// The plan of one conversion.
struct singleFileExtraction {
  bencode::Value dictionary;      // the converted info dictionary ("pieces" mirrors `pieces`)
  SubmissionContentFile source;   // the wanted file
  std::string pieces;             // the wanted file's digests, copied out of the candidate
  int64_t tailBytes = 0;          // length of a last piece shared with the next file, else 0

  // Hashes the file's last `tailBytes` bytes from the local file and puts the digest in as
  // the last piece (in `pieces` and in the dictionary). Failures: "torrent: canceled before
  // partial piece: %w", "torrent: open source for partial piece: %w", "torrent: read final
  // partial piece: %w" (cancellation while reading included), "torrent: close partial piece
  // source: %w".
  Result<void> hashFinalPiece(const Context& ctx, const api::TorrentSubject& subject);
};

// The conversion of the candidate's raw info dictionary to the subject's one wanted file, or
// nothing when the subject is not a single file or the candidate cannot carry it: not a
// multi-file torrent, unsound piece metadata, no or two matching entries (last path
// component and length), an entry off a piece boundary or with keys beyond "length",
// "path" and "path.utf-8". Only the content resolution's error is returned.
Result<std::optional<singleFileExtraction>> planSingleFileExtraction(std::string_view info_bytes,
                                                                     const api::TorrentSubject& subject);

}  // namespace strev::torrent
