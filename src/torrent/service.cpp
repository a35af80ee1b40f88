#include "torrent/service.h"

#include <map>

#include "base/crypto.h"
#include "base/sentinels.h"
#include "base/strings.h"
#include "logging/logger.h"
#include "pathing/filepath.h"
#include "torrent/internal/candidates.h"
#include "torrent/internal/create_call.h"
#include "torrent/internal/fsutil.h"
#include "torrent/internal/inventory_disk.h"
#include "torrent/internal/layout_checks.h"
#include "torrent/layout.h"

namespace strev::torrent {

namespace fp = pathing::filepath;

std::vector<std::string> normalizedTrackerNames(const std::vector<std::string>& names) {
  std::vector<std::string> out;
  for (const std::string& name : names) {
    std::string upper = ToUpper(TrimSpace(name));
    if (upper.empty() || std::find(out.begin(), out.end(), upper) != out.end()) continue;
    out.push_back(std::move(upper));
  }
  return out;
}

void appendUniqueTorrentCandidate(std::vector<std::string>& list, std::string_view path) {
  const std::string trimmed(TrimSpace(path));
  if (trimmed.empty()) return;
  const std::string cleaned = fp::Clean(trimmed);
  for (const std::string& existing : list) {
    if (EqualFold(fp::Clean(existing), cleaned)) return;
  }
  list.push_back(trimmed);
}

Result<std::vector<std::string>> reusableTorrentCandidates(const Context& ctx, std::string_view tmp_root,
                                                           const api::TorrentSubject& subject) {
  std::vector<std::string> list;
  appendUniqueTorrentCandidate(list, subject.ClientTorrentPath);
  for (const api::ClientTorrentCandidate& candidate : subject.ClientTorrentCandidates) {
    appendUniqueTorrentCandidate(list, candidate.Path);
  }
  if (!IsBlank(tmp_root)) {
    const std::string release_torrent = TRY(TempTorrentPath(ctx, tmp_root, subject.SourcePath));
    appendUniqueTorrentCandidate(list, release_torrent);
    const std::string store = fp::Join({fp::Dir(release_torrent), kBaseStoreDir});
    auto names = fsx::ReadDirNames(store);
    if (!names && !fsx::IsNotExist(names.error())) return Wrap(names.error(), "torrent: list retained bases");
    for (const std::string& name : names ? *names : std::vector<std::string>{}) {
      if (!HasSuffix(name, ".torrent")) continue;
      const std::string path = fp::Join({store, name});
      auto st = fsx::Lstat(path);
      if (!st) return Wrap(st.error(), "torrent: list retained bases");
      if (!st->isDir) appendUniqueTorrentCandidate(list, path);
    }
  }
  appendUniqueTorrentCandidate(list, subject.SourcePath + ".torrent");
  const std::string last = fp::Base(subject.SourcePath);
  if (!last.empty()) appendUniqueTorrentCandidate(list, fp::Join({fp::Dir(subject.SourcePath), last + ".torrent"}));
  return list;
}

namespace {

// Hashes a new torrent for the subject (one tracker, or none for the base) and adds it to
// the call's staged publication and candidates.
Result<std::string> generateVariant(createCall& call, const api::TorrentSubject& subject) {
  api::TorrentSubject copy = subject;
  copy.TorrentOverrides.Rehash = true;
  copy.TorrentOverrides.NoHash.reset();
  copy.SkipIfRehashTrackers.clear();
  copy.DeferGenerationPublication = true;
  const api::TorrentResult created = TRY(createSingle(call.service, call.ctx, copy));
  auto publication = std::dynamic_pointer_cast<generatedTorrentPublication>(created.PendingPublication);
  if (!publication) return Error::New("torrent: generated variant has no publication owner");
  auto destination = variantPath(call.ctx, call.service.tmpRoot, created.Path, call.subject);
  if (!destination) {
    (void)publication->Discard();
    return destination.error();
  }
  publication->destination = *destination;
  call.publication->files.push_back(publication);
  appendUniqueTorrentCandidate(call.valid, created.Path);
  call.cache[created.Path] = std::nullopt;
  call.generated.insert(created.Path);
  return created.Path;
}

class artifactResolver {
 public:
  artifactResolver(createCall& call, api::TorrentResult& result) : call_(call), result_(result) {}

  Result<api::TorrentArtifact> Resolve(const std::string& path) {
    if (auto memo = memo_.find(path); memo != memo_.end()) return memo->second;
    std::string artifact_path = path;
    std::string bytes_path;
    if (call_.generated.contains(path)) {
      for (const auto& file : call_.publication->files) {
        if (file->stage == path) artifact_path = file->destination;
      }
      bytes_path = path;
    } else {
      artifact_path = TRY(retainVariant(call_.ctx, call_.service.tmpRoot, path, call_.subject));
      bytes_path = artifact_path;
    }
    api::TorrentArtifact artifact;
    artifact.Path = artifact_path;
    artifact.InfoHash = TRY(loadInfoHash(bytes_path));
    auto bytes = fsx::ReadFile(bytes_path);
    if (!bytes) return Wrap(bytes.error(), "torrent: read retained base");
    artifact.ContentSHA256 = Sha256Hex(*bytes);
    memo_.emplace(path, artifact);
    const bool listed = std::any_of(result_.BaseArtifacts.begin(), result_.BaseArtifacts.end(),
                                    [&](const api::TorrentArtifact& a) { return a.Path == artifact.Path; });
    if (!listed) result_.BaseArtifacts.push_back(artifact);
    return artifact;
  }

 private:
  createCall& call_;
  api::TorrentResult& result_;
  std::map<std::string, api::TorrentArtifact> memo_;
};

}  // namespace

Service::Service(std::shared_ptr<api::Logger> logger, std::string tmp_root,
                 std::shared_ptr<const TrackerRegistry> registry)
    : record_(std::make_shared<serviceRecord>(
          serviceRecord{std::move(logger), std::string(TrimSpace(tmp_root)), std::move(registry)})) {}

Result<api::TorrentResult> Service::Create(Context& ctx, const api::TorrentSubject& input) {
  if (auto err = ctx.Err()) return Wrap(*err, "torrent: create canceled");
  api::TorrentSubject subject = input;
  subject.SourcePath = std::string(TrimSpace(subject.SourcePath));
  if (subject.SourcePath.empty()) return ErrInvalidInput;
  // A provided torrent is validated and used as it is.
  if (hasTorrentExtension(subject.SourcePath)) return createSingle(*record_, ctx, subject);

  const std::shared_ptr<api::Logger> logger = logging::FromContext(ctx, record_->logger);
  const bool rehash = subject.TorrentOverrides.Rehash.value_or(false);
  createCall call{*record_, ctx, logger.get(), subject};
  call.nohash = subject.TorrentOverrides.NoHash.value_or(false) && !rehash;

  std::vector<std::string> candidates = TRY(reusableTorrentCandidates(ctx, record_->tmpRoot, subject));
  if (rehash) candidates.clear();
  call.all = candidates;
  for (const std::string& candidate : candidates) {
    if (auto err = ctx.Err()) return Wrap(*err, "torrent: canceled while checking candidates");
    auto outcome = validateCandidateTorrentContent(ctx, candidate, logger.get(), subject);
    if (outcome) {
      call.cache[candidate] = std::nullopt;
      call.valid.push_back(candidate);
      continue;
    }
    call.cache[candidate] = outcome.error();
    if (outcome.error().Is(ErrExplicitClientRecheckFailed)) call.recheckFailure = outcome.error();
  }

  api::TorrentResult result;
  // Whatever the call still holds staged when it returns is discarded; a publication that
  // was published or handed to the caller has been replaced by an empty one.
  scopeExit discard_unpublished([&] { (void)call.publication->Discard(); });

  const std::vector<std::string> trackers = normalizedTrackerNames(subject.Trackers);
  std::map<std::string, std::string> variants;
  for (const std::string& tracker : trackers) {
    const bool skip_on_rehash = hasTracker({tracker}, subject.SkipIfRehashTrackers);
    if (rehash && skip_on_rehash) {
      result.SkippedTrackers.push_back(tracker);
      continue;
    }
    api::TorrentSubject one = subject;
    one.Trackers = {tracker};
    std::string path = TRY(resolveTrackerVariant(call, one));
    if ((path.empty() || call.generated.contains(path)) && (call.nohash || skip_on_rehash)) {
      result.SkippedTrackers.push_back(tracker);
      continue;
    }
    if (path.empty()) path = TRY(generateVariant(call, one));
    variants[tracker] = path;
  }
  if (!subject.Trackers.empty() && variants.empty() && !subject.DeferWrapperConversion) call.nohash = true;
  if (subject.DeferWrapperConversion && (!result.SkippedTrackers.empty() || call.valid.empty())) {
    return Wrap(ErrNotFound, "torrent: reusable variants unavailable");
  }

  std::string base;
  if (variants.empty()) {
    api::TorrentSubject base_subject = subject;
    base_subject.Trackers.clear();
    base = TRY(resolveTrackerVariant(call, base_subject));
    if (base.empty() && !call.nohash) base = TRY(generateVariant(call, base_subject));
  }
  if (base.empty() && variants.empty()) {
    if (result.SkippedTrackers.empty() || subject.DeferWrapperConversion) {
      return Wrap(ErrNotFound, "torrent: no reusable torrent found with nohash enabled");
    }
    return result;
  }

  artifactResolver artifacts(call, result);
  if (!base.empty()) TRY(artifacts.Resolve(base));
  for (const std::string& tracker : trackers) {
    auto variant = variants.find(tracker);
    if (variant == variants.end()) continue;
    result.TrackerArtifacts[tracker] = TRY(artifacts.Resolve(variant->second));
    if (call.generated.contains(variant->second)) result.RehashedTrackers.push_back(tracker);
    if (result.Path.empty()) result.Path = variant->second;
  }
  if (result.Path.empty()) result.Path = base;
  if (!result.Path.empty()) {
    result.InfoHash = TRY(loadInfoHash(result.Path));
    if (call.generated.contains(result.Path)) result.Path = TRY(artifacts.Resolve(result.Path)).Path;
  }

  call.publication->path = result.Path;
  if (auto err = ctx.Err()) return Wrap(*err, "torrent: canceled before publication");
  if (!call.publication->files.empty()) {
    if (subject.DeferGenerationPublication) {
      result.PendingPublication = call.publication;
      call.publication = std::make_shared<variantPublication>();
    } else {
      TRY(call.publication->Publish());
    }
  }
  if (!result.Path.empty() && !result.PendingPublication && !subject.DeferWrapperConversion) {
    emitTorrentHashProgress(ctx, "completed", "Torrent ready", 0, 0, 0, subject);
  }
  return result;
}

}  // namespace strev::torrent
