#include "torrent/internal/single.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <set>

#include "api/progress.h"
#include "base/crypto.h"
#include "base/sentinels.h"
#include "base/strings.h"
#include "base/time.h"
#include "logging/logger.h"
#include "metainfo/sha1.h"
#include "pathing/filepath.h"
#include "pathing/oserror.h"
#include "pathing/pathing.h"
#include "plenk/create.h"
#include "plenk/verify.h"
#include "redaction/redaction.h"
#include "torrent/internal/candidates.h"
#include "torrent/internal/create_spec.h"
#include "torrent/internal/fsutil.h"
#include "torrent/internal/layout_checks.h"
#include "torrent/inventory.h"
#include "torrent/layout.h"

namespace strev::torrent {

namespace fp = pathing::filepath;

namespace {

constexpr std::string_view kRunning = "running";
constexpr std::string_view kCompleted = "completed";
constexpr std::string_view kFailed = "failed";

std::string redacted(const Error& err) { return redaction::RedactValue(err.message()); }

plenk::WarningSink warningsTo(std::shared_ptr<api::Logger> logger) {
  return [logger = std::move(logger)](std::string_view line) { logger->Warnf("{}", line); };
}

Error canceled(const Context& ctx, std::string_view prefix) { return Wrap(*ctx.Err(), prefix); }

void logRejection(api::Logger* logger, std::string_view stage, const std::string& path, const Error& err) {
  if (logger == nullptr) return;
  logger->Debugf("torrent: reusable candidate rejected path={} stage={} reason={}", path, stage, redacted(err));
}

// One content file of a torrent at its offset, with the file on disk that holds it.
struct boundaryFile {
  std::string local;
  int64_t offset = 0;
  int64_t length = 0;
};

}  // namespace

// ---- Publication of one generated torrent ----

Result<std::string> generatedTorrentPublication::Publish() {
  if (stage.empty()) return Error::New("torrent: generation staging file is no longer available");
  if (auto moved = fsx::Rename(stage, destination); !moved) {
    return Wrap(moved.error(), "torrent: publish generated artifact");
  }
  stage.clear();
  return destination;
}

Result<void> generatedTorrentPublication::Discard() {
  if (stage.empty()) return Ok();
  if (auto removed = fsx::Remove(stage); !removed && !fsx::IsNotExist(removed.error())) {
    return Wrap(removed.error(), "torrent: discard generated artifact");
  }
  stage.clear();
  return Ok();
}

// ---- Progress ----

int64_t progressPercent(int64_t completed, int64_t total) {
  if (total <= 0) return 0;
  const double percent = std::round(static_cast<double>(completed) / static_cast<double>(total) * 100.0);
  return std::clamp<int64_t>(static_cast<int64_t>(percent), 0, 100);
}

void emitTorrentHashProgress(const Context& ctx, std::string_view status, std::string_view message, int64_t completed,
                             int64_t total, double rate, const api::TorrentSubject& subject) {
  api::UploadProgressUpdate update;
  update.SourcePath = subject.SourcePath;
  if (subject.Trackers.size() == 1) update.Tracker = subject.Trackers.front();
  update.Task = "torrent";
  update.Status = std::string(status);
  update.Message = std::string(message);
  update.CompletedPieces = completed;
  update.TotalPieces = total;
  update.Percent = progressPercent(completed, total);
  update.HashRateMiB = rate;
  update.Timestamp = Time::Now().UTC().FormatRFC3339();
  api::EmitUploadProgress(ctx, update);
}

plenk::ProgressCallback torrentProgressCallback(const Context& ctx, const api::TorrentSubject& subject) {
  return [ctx, subject](int64_t completed, int64_t total, double rate) {
    if (total < 1) {
      emitTorrentHashProgress(ctx, kRunning, "Preparing torrent pieces", completed, total, rate, subject);
      return;
    }
    std::string message = "Hashing complete";
    if (completed < total) {
      const int64_t percent = progressPercent(completed, total);
      message = rate > 0 ? fmt::format("Hashing pieces... [{:.0f} MiB/s] {}% ({}/{} pieces)", rate, percent,
                                       completed, total)
                         : fmt::format("Hashing pieces... {}% ({}/{} pieces)", percent, completed, total);
    }
    emitTorrentHashProgress(ctx, kRunning, message, completed, total, rate, subject);
  };
}

// ---- Results ----

Result<api::TorrentResult> resultFromPath(const std::string& path) {
  api::TorrentResult result;
  result.InfoHash = TRY(loadInfoHash(path));
  result.Path = path;
  return result;
}

Result<api::TorrentResult> resultFromExistingTorrent(const Context& ctx, const std::string& path,
                                                     std::string_view message, const api::TorrentSubject& subject) {
  if (ctx.Err()) return canceled(ctx, "torrent: canceled before reuse");
  api::TorrentResult result = TRY(resultFromPath(path));
  emitTorrentHashProgress(ctx, kCompleted, message, 0, 0, 0, subject);
  return result;
}

Result<void> setUploadMetadata(const std::string& path) {
  auto mi = metainfo::LoadFromFile(path);
  if (!mi) return Wrap(mi.error(), "torrent: load created torrent metadata");
  mi->CreatedBy = "strev with plenk";
  mi->Comment = "uploaded with strev";
  mi->Announce.clear();
  mi->AnnounceList.clear();
  const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) {
    return Wrap(pathing::PathErrorFromErrno("open", path, errno), "torrent: open created torrent metadata");
  }
  pathing::File file(fd, path);
  auto written = mi->Write([&](std::string_view bytes) { return file.WriteAll(bytes); });
  if (!written) {
    (void)file.Close();
    return Wrap(written.error(), "torrent: write created torrent metadata");
  }
  if (auto closed = file.Close(); !closed) return Wrap(closed.error(), "torrent: close created torrent metadata");
  return Ok();
}

// ---- Creation ----

Result<api::TorrentResult> createSingle(const serviceRecord& service, const Context& ctx,
                                        api::TorrentSubject subject) {
  const std::shared_ptr<api::Logger> logger = logging::FromContext(ctx, service.logger);
  if (ctx.Err()) return canceled(ctx, "context canceled");
  subject.SourcePath = std::string(TrimSpace(subject.SourcePath));
  const std::string source = subject.SourcePath;
  if (source.empty()) return ErrInvalidInput;
  logger->Debugf("torrent: preparing for {}", source);

  const bool rehash = subject.TorrentOverrides.Rehash.value_or(false);
  bool nohash = subject.TorrentOverrides.NoHash.value_or(false);
  if (rehash && nohash) {
    logger->Debugf("torrent: ignoring nohash because rehash is enabled for {}", source);
    nohash = false;
  }
  logger->Debugf("torrent: reuse decision=scan source={} force_rehash={} reuse_only={}", source, rehash, nohash);
  emitTorrentHashProgress(ctx, kRunning, "Checking reusable torrent", 0, 0, 0, subject);

  const std::optional<trackerTorrentPolicy> policy = resolveTrackerPolicy(service.registry.get(), subject);
  const trackerTorrentPolicy* policy_ptr = policy ? &*policy : nullptr;

  if (hasTorrentExtension(source)) {
    auto st = fsx::Stat(source);
    if (!st) return Wrapf(st.error(), "torrent: path {}", Quote(source));
    if (st->isDir) return ErrInvalidInput;
    if (auto valid = validateCandidateTorrent(ctx, source, policy_ptr, logger.get(), subject); !valid) {
      return Wrapf(valid.error(), "torrent: provided torrent {}", Quote(source));
    }
    logger->Debugf("torrent: using provided torrent {}", source);
    return resultFromExistingTorrent(ctx, source, "Using provided torrent", subject);
  }

  logger->Debugf("torrent: resolving create spec for {}", source);
  const createSpec spec = TRY(resolveCreateSpec(ctx, source, service.tmpRoot, subject));
  logger->Debugf("torrent: create spec path={} name={} include_patterns={} staged={}", spec.path, Quote(spec.name),
                 spec.includePatterns.size(), !spec.stagingRoot.empty());
  scopeExit remove_staging([&] {
    if (spec.stagingRoot.empty()) return;
    if (auto removed = fsx::RemoveAll(spec.stagingRoot); !removed) {
      logger->Warnf("torrent: failed to remove staging path path={} err={}", spec.stagingRoot,
                    redacted(removed.error()));
    }
  });

  if (auto st = fsx::Stat(spec.path); !st) {
    if (fsx::IsNotExist(st.error())) return Wrapf(ErrNotFound, "torrent: path {}", Quote(spec.path));
    return Wrapf(st.error(), "torrent: path {}", Quote(spec.path));
  }
  if (ctx.Err()) return canceled(ctx, "context canceled");
  if (service.tmpRoot.empty()) return Error::New("torrent: tmp root is required");

  const std::string destination = TRY(TempTorrentPath(ctx, service.tmpRoot, source));
  auto staged = fsx::CreateTemp(fp::Dir(destination), ".generating-", ".torrent");
  if (!staged) return Wrap(staged.error(), "torrent: stage generated artifact");
  const std::string staging = staged->name();
  if (auto closed = staged->Close(); !closed) {
    (void)fsx::Remove(staging);
    return Wrap(closed.error(), "torrent: close generation staging file");
  }
  auto publication = std::make_shared<generatedTorrentPublication>(staging, destination);
  scopeExit discard_staging([&] {
    if (auto discarded = publication->Discard(); !discarded) {
      logger->Warnf("torrent: failed to discard generation staging file err={}", redacted(discarded.error()));
    }
  });

  const plenkPieceOptions pieces = createOptions(policy_ptr, subject);
  if (auto valid = validateCreateOptions(policy_ptr, pieces.maxPieceExp, pieces.pieceExp, pieces.profileURL, subject);
      !valid) {
    return Wrap(valid.error(), "torrent: resolve tracker piece size");
  }
  logger->Infof("torrent: creating torrent output={} max_piece_exp={} piece_exp_set={}", destination,
                pieces.maxPieceExp, pieces.pieceExp.has_value());
  emitTorrentHashProgress(ctx, kRunning,
                          rehash ? "Hashing torrent: rehash requested" : "Hashing torrent: no compatible reusable artifact",
                          0, 0, 0, subject);

  if (ctx.Err()) return canceled(ctx, "torrent: canceled before hashing");
  plenk::CreateOptions options;
  options.IsPrivate = true;
  options.Path = spec.path;
  options.Name = spec.name;
  options.OutputPath = staging;
  options.IncludePatterns = spec.includePatterns;
  // The patterns name exact relative paths: a wanted a.mkv must not also take Sample/a.mkv.
  options.AnchoredIncludePatterns = true;
  if (!pieces.profileURL.empty()) options.TrackerURLs = {pieces.profileURL};
  if (pieces.maxPieceExp != 0) options.MaxPieceLength = pieces.maxPieceExp;
  if (pieces.pieceExp) {
    options.PieceLengthExp = *pieces.pieceExp;
  } else {
    options.TargetPieceCount = 1000;
  }
  options.ProgressCallback = torrentProgressCallback(ctx, subject);
  options.Warnings = warningsTo(logger);
  auto created = plenk::CreateContext(ctx, options);
  if (ctx.Err()) return canceled(ctx, "torrent: canceled after hashing");
  if (!created) {
    emitTorrentHashProgress(ctx, kFailed, "Torrent creation failed", 0, 0, 0, subject);
    return Wrapf(created.error(), "torrent: create {}", Quote(spec.path));
  }

  if (auto valid = validateTorrentContent(staging, subject); !valid) {
    emitTorrentHashProgress(ctx, kFailed, "Torrent validation failed", 0, 0, 0, subject);
    return Wrapf(valid.error(), "torrent: validate created torrent {}", Quote(staging));
  }
  if (policy) {
    const size_t count = normalizedTrackerNames(subject.Trackers).size();
    logger->Infof("torrent: tracker policy validation tracker={} state=start decision=validate count={}", policy->name,
                  count);
    if (auto valid = validateTorrent(policy_ptr, staging, subject); !valid) {
      logger->Warnf("torrent: tracker policy validation tracker={} state=completed decision=rejected count={}",
                    policy->name, count);
      emitTorrentHashProgress(ctx, kFailed, "Torrent policy validation failed", 0, 0, 0, subject);
      return Wrapf(valid.error(), "torrent: validate created torrent policy {}", Quote(staging));
    }
    logger->Infof("torrent: tracker policy validation tracker={} state=completed decision=accepted count={}",
                  policy->name, count);
  }
  if (auto updated = setUploadMetadata(staging); !updated) {
    emitTorrentHashProgress(ctx, kFailed, "Torrent metadata update failed", 0, 0, 0, subject);
    return updated.error();
  }
  if (ctx.Err()) return canceled(ctx, "torrent: canceled before publication");

  api::TorrentResult result;
  if (subject.DeferGenerationPublication) {
    result.Path = staging;
    result.PendingPublication = publication;
  } else {
    result.Path = TRY(publication->Publish());
  }
  discard_staging.release();
  if (result.PendingPublication) {
    emitTorrentHashProgress(ctx, kRunning, "Checking source before publishing torrent", 0, 0, 0, subject);
  } else {
    emitTorrentHashProgress(ctx, kCompleted, "Torrent ready", 0, 0, 0, subject);
  }
  logger->Infof("torrent: created torrent {}", result.Path);
  result.InfoHash = created->InfoHash;
  result.RehashedTrackers = normalizedTrackerNames(subject.Trackers);
  return result;
}

// ---- Candidate checks ----

Result<void> validateClientCandidateBytes(const std::string& path, std::string_view bytes,
                                          const api::TorrentSubject& subject) {
  std::string expected;
  if (pathing::SamePath(path, subject.ClientTorrentPath)) expected = std::string(TrimSpace(subject.ClientTorrentInfoHash));
  for (const api::ClientTorrentCandidate& candidate : subject.ClientTorrentCandidates) {
    if (!pathing::SamePath(path, candidate.Path)) continue;
    expected = std::string(TrimSpace(candidate.InfoHash));
    if (expected.empty()) return Error::New("torrent: client artifact infohash missing");
    if (!candidate.ContentSHA256.empty() && !EqualFold(Sha256Hex(bytes), candidate.ContentSHA256)) {
      return Error::New("torrent: client artifact bytes changed");
    }
    break;
  }
  if (expected.empty()) return Ok();
  auto mi = metainfo::Load(bytes);
  if (!mi || !EqualFold(mi->HashInfoBytes().HexString(), expected)) {
    return Error::New("torrent: client artifact infohash changed");
  }
  return Ok();
}

Result<void> validateCandidateTorrentPolicy(const std::string& path, const trackerTorrentPolicy* policy,
                                            api::Logger* logger, const api::TorrentSubject& subject) {
  if (auto valid = validateTorrent(policy, path, subject); !valid) {
    logRejection(logger, "tracker_policy", path, valid.error());
    return valid.error();
  }
  auto mi = metainfo::LoadFromFile(path);
  if (!mi) return Wrap(mi.error(), "load reusable torrent");
  auto info = mi->UnmarshalInfo();
  if (!info) return Wrap(info.error(), "decode reusable torrent");
  return validateReusablePieceCount(*info, policy, subject);
}

Result<void> verifyBoundaryPieces(const Context& ctx, const metainfo::Info& info, const api::TorrentSubject& subject) {
  const ContentInventory inventory = TRY(ResolveSubmissionContentInventory(subject));
  if (!inventory.Available || info.PieceLength <= 0) return Ok();
  std::map<std::string, std::string> local_by_torrent_path;
  for (const SubmissionContentFile& f : inventory.Files) local_by_torrent_path.emplace(f.TorrentPath, f.LocalPath);

  std::vector<boundaryFile> files;
  std::set<int64_t> boundary_pieces;
  int64_t offset = 0;
  for (const contentFile& f : torrentContentPaths(info)) {
    if (f.length > 0) {
      auto local = local_by_torrent_path.find(f.path);
      if (local == local_by_torrent_path.end()) return Error::New("torrent: candidate content mismatch");
      files.push_back({local->second, offset, f.length});
      boundary_pieces.insert(offset / info.PieceLength);
      boundary_pieces.insert((offset + f.length - 1) / info.PieceLength);
    }
    offset += f.length;
  }
  const int64_t total = offset;

  metainfo::Sha1Hasher hasher;
  std::string buffer;
  for (const int64_t piece : boundary_pieces) {
    if (ctx.Err()) return Wrapf(*ctx.Err(), "torrent: read candidate boundary piece {}", piece);
    const int64_t begin = piece * info.PieceLength;
    const int64_t end = std::min(begin + info.PieceLength, total);
    hasher.Reset();
    for (const boundaryFile& f : files) {
      const int64_t from = std::max(begin, f.offset);
      const int64_t to = std::min(end, f.offset + f.length);
      if (from >= to) continue;
      buffer.resize(static_cast<size_t>(to - from));
      const int fd = ::open(f.local.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) {
        return Wrapf(pathing::PathErrorFromErrno("open", f.local, errno), "torrent: read candidate boundary piece {}",
                     piece);
      }
      pathing::File file(fd, f.local);
      size_t filled = 0;
      while (filled < buffer.size()) {
        const ssize_t n = ::pread(fd, buffer.data() + filled, buffer.size() - filled,
                                  static_cast<off_t>(from - f.offset + static_cast<int64_t>(filled)));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
          const Error err = n < 0 ? pathing::PathErrorFromErrno("read", f.local, errno)
                                  : Errorf("read {}: unexpected end of file", f.local);
          return Wrapf(err, "torrent: read candidate boundary piece {}", piece);
        }
        filled += static_cast<size_t>(n);
      }
      hasher.Update(buffer.data(), buffer.size());
    }
    metainfo::Sha1Digest digest{};
    hasher.Final(digest.data());
    const auto stored = info.Pieces.begin() + piece * 20;
    if (static_cast<int64_t>(info.Pieces.size()) < (piece + 1) * 20 || !std::equal(digest.begin(), digest.end(), stored)) {
      return Errorf("torrent: candidate boundary piece mismatch piece={}", piece);
    }
  }
  return Ok();
}

Result<void> verifyCandidateTorrentData(const Context& ctx, const std::string& path,
                                        const api::TorrentSubject& subject) {
  std::string content(TrimSpace(subject.SourcePath));
  if (content.empty() || hasTorrentExtension(content)) {
    return Error::New("torrent: local source data is required for recheck");
  }
  if (!IsBlank(subject.DiscType)) content = fp::Clean(content);
  const ContentInventory inventory = TRY(ResolveSubmissionContentInventory(subject));
  if (inventory.Available && inventory.Kind == api::SubmissionContentScopeSingleFile && inventory.Files.size() == 1) {
    content = inventory.Files.front().LocalPath;
  }
  if (ctx.Err()) return canceled(ctx, "torrent: canceled before verification");
  auto progress = [&ctx, &subject](int64_t completed, int64_t total, double rate) {
    emitTorrentHashProgress(ctx, kRunning, "Verifying torrent pieces", completed, total, rate, subject);
  };
  auto verified = plenk::VerifyDataContext(ctx, path, content, progress, warningsTo(logging::FromContext(ctx)));
  if (ctx.Err()) return canceled(ctx, "torrent: canceled after verification");
  if (!verified) {
    emitTorrentHashProgress(ctx, kFailed, "Torrent piece verification failed", 0, 0, 0, subject);
    return Wrap(verified.error(), "torrent: verify candidate data");
  }
  const plenk::VerificationResult& r = *verified;
  if (r.BadPieces == 0 && r.MissingPieces == 0 && r.MissingFiles.empty() && r.GoodPieces == r.TotalPieces) {
    emitTorrentHashProgress(ctx, kCompleted, "Torrent pieces verified", r.GoodPieces, r.TotalPieces, 0, subject);
    return Ok();
  }
  emitTorrentHashProgress(ctx, kFailed, "Torrent piece verification failed", r.GoodPieces, r.TotalPieces, 0, subject);
  return Errorf("torrent: candidate piece mismatch good={} total={} bad={} missing={}", r.GoodPieces, r.TotalPieces,
                r.BadPieces, r.MissingPieces);
}

Result<void> validateCandidateTorrentContent(const Context& ctx, const std::string& path, api::Logger* logger,
                                             const api::TorrentSubject& subject) {
  if (auto valid = validateTorrentContent(path, subject); !valid) {
    logRejection(logger, "content_layout", path, valid.error());
    return valid.error();
  }
  auto bytes = fsx::ReadFile(path);
  if (!bytes) return Wrap(bytes.error(), "torrent: read client artifact");
  TRY(validateClientCandidateBytes(path, *bytes, subject));
  if (!subject.ForceRecheck) {
    // Equal names and sizes do not prove equal bytes: an edit in place (a retagged header,
    // a patched trailer) keeps both. The pieces at each file's ends catch the common case
    // without reading everything.
    auto mi = metainfo::Load(*bytes);
    if (!mi) return Wrap(mi.error(), "torrent: read candidate metadata");
    auto info = mi->UnmarshalInfo();
    if (!info) return Wrap(info.error(), "torrent: unmarshal candidate info");
    if (auto spot = verifyBoundaryPieces(ctx, *info, subject); !spot) {
      logRejection(logger, "piece_hash", path, spot.error());
      return spot.error();
    }
    return Ok();
  }
  if (auto verified = verifyCandidateTorrentData(ctx, path, subject); !verified) {
    logRejection(logger, "piece_hash", path, verified.error());
    return Error::Wrapping(
        fmt::format("{}: {}", ErrExplicitClientRecheckFailed.message(), verified.error().message()),
        {ErrExplicitClientRecheckFailed, verified.error()});
  }
  return Ok();
}

Result<void> validateCandidateTorrent(const Context& ctx, const std::string& path, const trackerTorrentPolicy* policy,
                                      api::Logger* logger, const api::TorrentSubject& subject) {
  TRY(validateCandidateTorrentPolicy(path, policy, logger, subject));
  return validateCandidateTorrentContent(ctx, path, logger, subject);
}

Result<std::string> findReusableTorrent(const Context& ctx, const std::vector<std::string>& candidates,
                                        const trackerTorrentPolicy* policy, validationCache& cache,
                                        api::Logger* logger, const api::TorrentSubject& subject) {
  for (const std::string& candidate : candidates) {
    if (ctx.Err()) return canceled(ctx, "torrent: canceled while checking candidates");
    auto st = fsx::Stat(candidate);
    if (!st || st->isDir) continue;
    if (!validateCandidateTorrentPolicy(candidate, policy, logger, subject)) continue;
    auto cached = cache.find(candidate);
    if (cached != cache.end()) {
      if (cached->second) continue;
    } else {
      auto outcome = validateCandidateTorrentContent(ctx, candidate, logger, subject);
      if (ctx.Err()) return canceled(ctx, "torrent: canceled after checking candidate");
      cache[candidate] = outcome ? std::nullopt : std::optional<Error>(outcome.error());
      if (!outcome) {
        if (outcome.error().Is(ErrExplicitClientRecheckFailed)) return outcome.error();
        continue;
      }
    }
    if (logger != nullptr) {
      logger->Debugf("torrent: reusable candidate validated path={} tracker_policy={}", candidate, policy != nullptr);
    }
    return candidate;
  }
  return std::string();
}

}  // namespace strev::torrent
