#include "torrent/extraction.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>

#include "base/crypto.h"
#include "base/strings.h"
#include "metainfo/bencode.h"
#include "metainfo/metainfo.h"
#include "metainfo/sha1.h"
#include "pathing/filepath.h"
#include "pathing/oserror.h"
#include "torrent/internal/extraction_publish.h"
#include "torrent/internal/fsutil.h"
#include "torrent/layout.h"

namespace strev::torrent {

namespace fp = pathing::filepath;

namespace {

constexpr int64_t kPartialPieceBlock = 32768;
constexpr std::string_view kFinalPieceMessage = "Hashing final partial torrent piece";

// Serialises publications of converted torrents in the process, from the existence check
// of the final file to its rename.
std::mutex& convertedPublicationLock() {
  static std::mutex mu;
  return mu;
}

bool onlyPlainFileKeys(const bencode::Value& entry) {
  if (!entry.IsDict()) return false;
  for (const auto& [key, value] : entry.AsDict()) {
    if (key != "length" && key != "path" && key != "path.utf-8") return false;
  }
  return true;
}

// Reads the last `tail` bytes of the open file into the hasher, testing the context before
// each block.
Result<void> hashTail(const Context& ctx, int fd, const std::string& path, int64_t size, int64_t tail,
                      metainfo::Sha1Hasher& hasher) {
  std::string block(static_cast<size_t>(std::min(tail, kPartialPieceBlock)), '\0');
  int64_t at = size - tail;
  while (at < size) {
    if (auto err = ctx.Err()) return *err;
    const size_t want = static_cast<size_t>(std::min(size - at, kPartialPieceBlock));
    size_t filled = 0;
    while (filled < want) {
      const ssize_t n = ::pread(fd, block.data() + filled, want - filled, static_cast<off_t>(at) + filled);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return pathing::PathErrorFromErrno("read", path, errno);
      if (n == 0) return Errorf("read {}: unexpected EOF", path);
      filled += static_cast<size_t>(n);
    }
    hasher.Update(block.data(), want);
    at += static_cast<int64_t>(want);
  }
  return Ok();
}

}  // namespace

Result<std::optional<singleFileExtraction>> planSingleFileExtraction(std::string_view info_bytes,
                                                                     const api::TorrentSubject& subject) {
  using Plan = std::optional<singleFileExtraction>;
  const ContentInventory inventory = TRY(ResolveSubmissionContentInventory(subject));
  if (!inventory.Available || inventory.Kind != api::SubmissionContentScopeSingleFile || inventory.Files.size() != 1) {
    return Plan();
  }
  const SubmissionContentFile& wanted = inventory.Files.front();

  metainfo::Info info;
  if (!bencode::Unmarshal(info_bytes, &info) || info.Files.empty() || !ValidatePieceMetadata(info)) return Plan();
  int64_t offset = 0;
  int64_t running = 0;
  std::optional<size_t> match;
  for (size_t i = 0; i < info.Files.size(); ++i) {
    const metainfo::FileInfo& f = info.Files[i];
    if (!f.BestPath().empty() && f.BestPath().back() == wanted.TorrentPath && f.Length == wanted.Size) {
      if (match) return Plan();  // ambiguous: two folders hold a file of that name and size
      match = i;
      offset = running;
    }
    running += f.Length;
  }
  const int64_t total = running;
  if (!match || offset % info.PieceLength != 0) return Plan();

  bencode::Value dictionary;
  if (!bencode::Unmarshal(info_bytes, &dictionary) || !dictionary.IsDict()) return Plan();
  bencode::Value::Dict& dict = dictionary.AsDict();
  auto files = dict.find("files");
  if (files == dict.end() || !files->second.IsList() || files->second.AsList().size() != info.Files.size()) {
    return Plan();
  }
  // Extended attributes of the entry have no place in a single-file info dictionary.
  if (!onlyPlainFileKeys(files->second.AsList()[*match])) return Plan();

  const int64_t first = offset / info.PieceLength;
  const int64_t count = wanted.Size / info.PieceLength + (wanted.Size % info.PieceLength != 0 ? 1 : 0);
  singleFileExtraction plan;
  plan.source = wanted;
  plan.pieces.assign(reinterpret_cast<const char*>(info.Pieces.data()) + first * 20, static_cast<size_t>(count * 20));
  dict.erase("files");
  dict.insert_or_assign("length", bencode::Value(wanted.Size));
  dict.insert_or_assign("name", bencode::Value(wanted.TorrentPath));
  dict.insert_or_assign("pieces", bencode::Value(plan.pieces));
  if (dict.contains("name.utf-8")) dict.insert_or_assign("name.utf-8", bencode::Value(wanted.TorrentPath));
  plan.dictionary = std::move(dictionary);
  // A last piece that the next file shares holds that file's bytes too: its digest does not
  // describe this file alone. A file that ends the torrent, or ends on a boundary, shares none.
  const int64_t remainder = wanted.Size % info.PieceLength;
  plan.tailBytes = remainder != 0 && offset + wanted.Size < total ? remainder : 0;
  return Plan(std::move(plan));
}

Result<void> singleFileExtraction::hashFinalPiece(const Context& ctx, const api::TorrentSubject& subject) {
  emitTorrentHashProgress(ctx, "running", kFinalPieceMessage, 0, 1, 0, subject);
  if (auto err = ctx.Err()) return Wrap(*err, "torrent: canceled before partial piece");
  const int fd = ::open(source.LocalPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return Wrap(pathing::PathErrorFromErrno("open", source.LocalPath, errno), "torrent: open source for partial piece");
  }
  pathing::File file(fd, source.LocalPath);
  metainfo::Sha1Hasher hasher;
  auto read = hashTail(ctx, fd, source.LocalPath, source.Size, tailBytes, hasher);
  auto closed = file.Close();
  if (!read) return Wrap(read.error(), "torrent: read final partial piece");
  if (!closed) return Wrap(closed.error(), "torrent: close partial piece source");
  metainfo::Sha1Digest digest{};
  hasher.Final(digest.data());
  pieces.replace(pieces.size() - digest.size(), digest.size(), reinterpret_cast<const char*>(digest.data()),
                 digest.size());
  dictionary.AsDict().insert_or_assign("pieces", bencode::Value(pieces));
  emitTorrentHashProgress(ctx, "running", kFinalPieceMessage, 1, 1, 0, subject);
  return Ok();
}

Result<std::optional<preparedSingleFileExtraction>> prepareSingleFileExtraction(const std::string& candidate_path,
                                                                                const trackerTorrentPolicy* policy,
                                                                                const api::TorrentSubject& subject) {
  using Prepared = std::optional<preparedSingleFileExtraction>;
  auto bytes = fsx::ReadFile(candidate_path);
  if (!bytes || !validateClientCandidateBytes(candidate_path, *bytes, subject)) return Prepared();
  auto mi = metainfo::Load(*bytes);
  if (!mi) return Prepared();
  std::optional<singleFileExtraction> plan = TRY(planSingleFileExtraction(mi->InfoBytes.view(), subject));
  if (!plan) return Prepared();
  // Encoded afresh: keys in byte order, integers in plain decimal.
  auto info_bytes = bencode::Marshal(plan->dictionary);
  if (!info_bytes) return Wrap(info_bytes.error(), "torrent: encode extracted file");
  mi->InfoBytes = bencode::Bytes(std::move(*info_bytes));
  auto info = mi->UnmarshalInfo();
  if (!info) return Prepared();
  if (policy != nullptr && !validateTorrentInfo(*policy, *info, subject)) return Prepared();
  if (!validateReusablePieceCount(*info, policy, subject)) return Prepared();
  std::string encoded;
  if (auto written = mi->Write(&encoded); !written) return Wrap(written.error(), "torrent: encode converted metainfo");
  if (policy != nullptr && policy->maxTorrentBytes > 0 && static_cast<int64_t>(encoded.size()) > policy->maxTorrentBytes) {
    return Prepared();
  }
  preparedSingleFileExtraction prepared;
  prepared.metadata = std::move(*mi);
  prepared.plan = std::make_shared<singleFileExtraction>(std::move(*plan));
  prepared.pieceCount = info->NumPieces();
  prepared.encoded = std::move(encoded);
  return Prepared(std::move(prepared));
}

Result<publishedExtraction> preparedSingleFileExtraction::publish(const Context& ctx, const std::string& tmp_root,
                                                                  const api::TorrentSubject& subject) {
  if (IsBlank(tmp_root)) return publishedExtraction{};
  if (auto err = ctx.Err()) return Wrap(*err, "torrent: canceled before extraction");
  std::string encoding = encoded;
  if (plan->tailBytes > 0) {
    TRY(plan->hashFinalPiece(ctx, subject));
    auto info_bytes = bencode::Marshal(plan->dictionary);
    if (!info_bytes) return Wrap(info_bytes.error(), "torrent: encode partial piece");
    metainfo::MetaInfo copy = metadata;
    copy.InfoBytes = bencode::Bytes(std::move(*info_bytes));
    encoding.clear();
    if (auto written = copy.Write(&encoding); !written) {
      return Wrap(written.error(), "torrent: encode extracted metainfo");
    }
  }
  if (auto err = ctx.Err()) return Wrap(*err, "torrent: canceled before extracted publication");

  const std::string release_dir = fp::Dir(TRY(TempTorrentPath(ctx, tmp_root, subject.SourcePath)));
  const std::string final_path = fp::Join({release_dir, "converted-" + Sha256Hex(encoding) + ".torrent"});
  std::lock_guard<std::mutex> lock(convertedPublicationLock());
  if (auto existing = fsx::ReadFile(final_path); existing && *existing == encoding) {
    return publishedExtraction{final_path, nullptr};
  }
  auto staged = fsx::CreateTemp(release_dir, ".converted-", ".tmp");
  if (!staged) return Wrap(staged.error(), "torrent: stage converted metainfo");
  const std::string staging = staged->name();
  scopeExit remove_staging([&] { (void)fsx::Remove(staging); });
  if (auto written = staged->WriteAll(encoding); !written) {
    (void)staged->Close();
    return Wrap(written.error(), "torrent: write converted metainfo");
  }
  if (auto closed = staged->Close(); !closed) return Wrap(closed.error(), "torrent: close converted metainfo");
  if (auto err = ctx.Err()) return Wrap(*err, "torrent: canceled after extraction");
  if (plan->tailBytes == 0) {
    if (auto moved = fsx::Rename(staging, final_path); !moved) {
      if (auto existing = fsx::ReadFile(final_path); existing && *existing == encoding) {
        return publishedExtraction{final_path, nullptr};
      }
      return Wrap(moved.error(), "torrent: publish converted metainfo");
    }
    remove_staging.release();
    return publishedExtraction{final_path, nullptr};
  }
  remove_staging.release();
  return publishedExtraction{staging, std::make_shared<generatedTorrentPublication>(staging, "")};
}

}  // namespace strev::torrent
