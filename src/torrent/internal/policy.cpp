#include "torrent/internal/policy.h"

#include <cmath>

#include "base/strings.h"
#include "plenk/piece_length.h"
#include "torrent/internal/fsutil.h"

namespace strev::torrent {

namespace {

constexpr int64_t kGiB = int64_t{1} << 30;
constexpr unsigned kHDBCreationMaxExp = 24;
constexpr int64_t kReusablePieceCountLimit = 10000;

int64_t pow2(unsigned exp) { return int64_t{1} << exp; }

bool isPowerOfTwo(int64_t n) { return n > 0 && (n & (n - 1)) == 0; }

uint64_t unsignedSize(int64_t size) { return size < 0 ? 0 : static_cast<uint64_t>(size); }

}  // namespace

unsigned pieceExpForMiB(int64_t mib) {
  switch (mib) {
    case 1: return 20;
    case 2: return 21;
    case 4: return 22;
    case 8: return 23;
    case 16: return 24;
    case 32: return 25;
    case 64: return 26;
    case 128: return 27;
    default: return 0;
  }
}

std::optional<trackerTorrentPolicy> resolveTrackerPolicy(const TrackerRegistry* registry,
                                                         const api::TorrentSubject& subject) {
  std::optional<trackerTorrentPolicy> policy;
  const int64_t size = subject.SourceSize;
  for (const std::string& tracker : subject.Trackers) {
    if (registry == nullptr) break;
    const std::string upper = ToUpper(TrimSpace(tracker));
    const std::optional<ArtifactPolicy> declared = registry->LookupArtifactPolicy(tracker);
    if (!declared) continue;
    if (!policy) policy.emplace();
    if (!policy->name.empty()) policy->name += "+";
    policy->name += upper;
    if (upper == "HDB") policy->hdb = true;
    if (upper == "PTP") policy->ptp = true;

    const unsigned a = pieceExpForMiB(declared->MaxPieceSizeMiB);
    if (a != 0 && (policy->maxPieceExp == 0 || policy->maxPieceExp > a)) policy->maxPieceExp = a;
    if (declared->MaxTorrentBytes > 0 &&
        (policy->maxTorrentBytes == 0 || policy->maxTorrentBytes > declared->MaxTorrentBytes)) {
      policy->maxTorrentBytes = declared->MaxTorrentBytes;
    }
    const std::string profile(TrimSpace(declared->PieceSizeProfileURL));
    if (profile.empty()) continue;
    unsigned c = plenk::GetRecommendedPieceLengthExp(profile, unsignedSize(size));
    // HDB wants 16 MiB pieces for everything above 8 GiB, whatever its table says.
    if (upper == "HDB" && size > 8 * kGiB) c = kHDBCreationMaxExp;
    const unsigned d = size <= 0 ? a : c;
    if (policy->pieceSizeProfileURL.empty() ||
        (d != 0 && (policy->profileMaxPieceExp == 0 || policy->profileMaxPieceExp > d))) {
      policy->pieceSizeProfileURL = profile;
      policy->profileMaxPieceExp = d;
    }
  }
  const std::optional<int64_t>& override_mib = subject.TorrentOverrides.MaxPieceSizeMiB;
  if (override_mib) {
    const unsigned o = pieceExpForMiB(*override_mib);
    if (o != 0) {
      if (!policy) policy.emplace();
      if (policy->maxPieceExp == 0 || policy->maxPieceExp > o) policy->maxPieceExp = o;
    }
  }
  return policy;
}

std::optional<unsigned> requiredPieceExp(const trackerTorrentPolicy& policy, const api::TorrentSubject& subject) {
  if (policy.pieceSizeProfileURL.empty() || subject.SourceSize <= 0) return std::nullopt;
  unsigned a = policy.profileMaxPieceExp;
  if (a == 0) a = plenk::GetRecommendedPieceLengthExp(policy.pieceSizeProfileURL, unsignedSize(subject.SourceSize));
  if (a == 0) return std::nullopt;
  if (policy.maxPieceExp != 0 && a > policy.maxPieceExp) a = policy.maxPieceExp;
  return a;
}

plenkPieceOptions applyTorrentOverridePieceOptions(unsigned max, std::optional<unsigned> exponent,
                                                   std::string profile, const api::TorrentSubject& subject) {
  plenkPieceOptions out{max, exponent, std::move(profile)};
  const std::optional<int64_t>& override_mib = subject.TorrentOverrides.MaxPieceSizeMiB;
  const unsigned o = override_mib ? pieceExpForMiB(*override_mib) : 0;
  if (o == 0) return out;
  out.maxPieceExp = o;
  if (max != 0 && out.maxPieceExp > max) out.maxPieceExp = max;
  if (out.pieceExp && *out.pieceExp > out.maxPieceExp) out.pieceExp = out.maxPieceExp;
  return out;
}

plenkPieceOptions createOptions(const trackerTorrentPolicy* policy, const api::TorrentSubject& subject) {
  if (policy == nullptr) return applyTorrentOverridePieceOptions(plenk::kMaxPieceExp, std::nullopt, "", subject);
  unsigned max = policy->maxPieceExp;
  // HDB accepts 32 MiB pieces only for content above 1 TiB; new torrents stay at 16 MiB.
  if (policy->hdb && (max == 0 || max > kHDBCreationMaxExp)) max = kHDBCreationMaxExp;
  return applyTorrentOverridePieceOptions(max, requiredPieceExp(*policy, subject), policy->pieceSizeProfileURL,
                                          subject);
}

std::pair<unsigned, unsigned> ptpPieceExpRange(int64_t content_size) {
  const double x = static_cast<double>(content_size < 1 ? 1 : content_size);
  auto clamp = [](double v, int lo, int hi) {
    const int i = static_cast<int>(v);
    return static_cast<unsigned>(i < lo ? lo : (i > hi ? hi : i));
  };
  unsigned lowest = clamp(std::floor(std::log2(x / 2000)), 15, 24);
  const unsigned highest = clamp(std::ceil(std::log2(x / 500)), 18, 24);
  if (lowest > 22) {
    if (content_size <= 128 * kGiB) {
      lowest = 22;
    } else if (content_size <= 256 * kGiB) {
      lowest = 23;
    }
  }
  return {lowest, highest};
}

Result<void> validateCreateOptions(const trackerTorrentPolicy* policy, unsigned max, std::optional<unsigned> exponent,
                                   std::string_view, const api::TorrentSubject& subject) {
  if (policy == nullptr || !policy->ptp || subject.SourceSize <= 0) return Ok();
  const unsigned lowest = ptpPieceExpRange(subject.SourceSize).first;
  if (max != 0 && max < lowest) {
    return Errorf("{} piece-size policies conflict: max exponent {} is below PTP minimum {}", policy->name, max,
                  lowest);
  }
  if (exponent && *exponent < lowest) {
    return Errorf("{} piece-size profile exponent {} is below PTP minimum {}", policy->name, *exponent, lowest);
  }
  return Ok();
}

Result<void> validateTorrentFileSize(const std::string& path, const trackerTorrentPolicy* policy) {
  if (policy == nullptr || policy->maxTorrentBytes <= 0) return Ok();
  auto st = fsx::Stat(path);
  if (!st) return Wrapf(st.error(), "stat torrent {}", Quote(path));
  if (st->size > policy->maxTorrentBytes) {
    return Errorf("{} torrent file size {} exceeds max {}", policy->name, st->size, policy->maxTorrentBytes);
  }
  return Ok();
}

Result<void> validateTorrent(const trackerTorrentPolicy* policy, const std::string& path,
                             const api::TorrentSubject& subject) {
  if (policy == nullptr || IsBlank(path)) return Ok();
  TRY(validateTorrentFileSize(path, policy));
  auto mi = metainfo::LoadFromFile(path);
  if (!mi) return Wrapf(mi.error(), "load torrent {}", Quote(path));
  auto info = mi->UnmarshalInfo();
  if (!info) return Wrapf(info.error(), "decode torrent {}", Quote(path));
  return validateTorrentInfo(*policy, *info, subject);
}

Result<void> validateTorrentInfo(const trackerTorrentPolicy& policy, const metainfo::Info& info,
                                 const api::TorrentSubject& subject) {
  if (policy.maxPieceExp != 0 && info.PieceLength > pow2(policy.maxPieceExp)) {
    return Errorf("{} piece size {} exceeds max {}", policy.name, info.PieceLength, pow2(policy.maxPieceExp));
  }
  if (policy.hdb) TRY(validateHDBPieceLayout(info));
  if (policy.ptp) {
    int64_t size = subject.SourceSize;
    if (size <= 0) {
      size = 0;
      for (const metainfo::FileInfo& f : info.UpvertedFiles()) size += f.Length;
    }
    const auto [lowest, highest] = ptpPieceExpRange(size);
    const int64_t length = info.PieceLength;
    if (!isPowerOfTwo(length) || length < pow2(lowest) || length > pow2(highest)) {
      return Errorf("{} piece size {} is outside PTP range {}-{}", policy.name, length, pow2(lowest), pow2(highest));
    }
  }
  return Ok();
}

Result<void> validateHDBPieceLayout(const metainfo::Info& info) {
  const int64_t n = info.NumPieces();
  const int64_t length = info.PieceLength;
  if (length <= 2 * 1048576 && n > 4000) {
    return Errorf("HDB piece size {} allows at most 4000 pieces, got {}", length, n);
  }
  if ((length == 4 * 1048576 || length == 8 * 1048576) && n > 30000) {
    return Errorf("HDB piece size {} allows at most 30000 pieces, got {}", length, n);
  }
  if (length == 32 * 1048576) {
    const int64_t total = info.TotalLength();
    if (total <= 1024 * kGiB) return Errorf("HDB 32 MiB pieces require torrent content over 1 TiB, got {} bytes", total);
  }
  return Ok();
}

Result<void> validateReusablePieceCount(const metainfo::Info& info, const trackerTorrentPolicy* policy,
                                        const api::TorrentSubject& subject) {
  const int64_t n = info.NumPieces();
  if (n <= kReusablePieceCountLimit) return Ok();
  const unsigned max = createOptions(policy, subject).maxPieceExp;
  // Beyond the limit only a torrent already at its piece-size ceiling is acceptable: a
  // larger piece would have been possible otherwise.
  if (max != 0 && info.PieceLength >= pow2(max)) return Ok();
  return Errorf("torrent has {} pieces, exceeding 10000 without an unavoidable piece-size limit", n);
}

}  // namespace strev::torrent
