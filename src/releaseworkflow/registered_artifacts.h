// The registered artifact authority: for one executed upload, the exact .torrent each tracker
// registered and how the torrent client must place the content. Only these torrents may be
// injected later (a rebuilt torrent would carry another info hash), so the upload stage
// retains the authority as "registered-artifacts:" + upload-result id for 24 hours whenever
// an injection may have to be repeated; client-injection retries and reconciliations read it
// back, and a retry of failed uploads merges the earlier and the newer authority.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "api/service_ports.h"
#include "api/stage_subjects.h"
#include "base/result.h"
#include "base/time.h"
#include "json/fwd.h"
#include "releaseworkflow/ports.h"

namespace strev::releaseworkflow {

inline constexpr std::string_view kRegisteredArtifactAuthorityKind = "releaseworkflow/registered-artifact-authority/v1";
inline constexpr std::string_view kRegisteredArtifactsResourcePrefix = "registered-artifacts:";
// How long an authority is retained for one upload result.
inline constexpr Duration kRegisteredArtifactAuthorityLifetime = std::chrono::hours(24);

struct RegisteredArtifactAuthority {
  api::ClientSubject ClientSubject;
  // By tracker id (trimmed, upper-case). The torrents' pending publications are never stored.
  std::map<std::string, api::TorrentResult> Torrents;

  // The first failing check: a blank source, no torrent, then per tracker (in key order) an
  // unnormalised key, a torrent naming another tracker, one without path and address, or a
  // cross-seed.
  Result<void> Validate() const;
  // The vault's form: kRegisteredArtifactAuthorityKind and the JSON payload; an invalid
  // record is refused with its validation error.
  Result<DurablePrivateResource::Encoded> MarshalPrivateResource() const;
};
STREV_JSON_DECLARE(RegisteredArtifactAuthority);

// The retained value of an authority, as the private resource store keeps it.
class RetainedRegisteredArtifacts final : public DurablePrivateResource {
 public:
  explicit RetainedRegisteredArtifacts(RegisteredArtifactAuthority authority) : authority(std::move(authority)) {}
  Result<Encoded> MarshalPrivateResource() const override { return authority.MarshalPrivateResource(); }
  RegisteredArtifactAuthority authority;
};

// The vault's decoder of kRegisteredArtifactAuthorityKind: "decode registered artifact
// authority: ..." for a payload that is no encoding, the validation error for an invalid one.
Result<PrivateValue> decodeRegisteredArtifactAuthority(std::string_view bytes);

// A copy with its own file list and torrent map; the torrents' inner lists, maps and the
// optional client-override values are copied as values along with them.
RegisteredArtifactAuthority cloneRegisteredArtifactAuthority(const RegisteredArtifactAuthority& authority);

// The authority after a retry: without earlier torrents the newer authority; else the earlier
// one with, when the newer one has torrents, the newer client subject and the newer torrents
// replacing those of the same tracker.
RegisteredArtifactAuthority mergeRegisteredArtifactAuthorities(const RegisteredArtifactAuthority& earlier,
                                                               const RegisteredArtifactAuthority& newer);

// A copy of the authority retained for an upload result; none when it is absent, expired,
// unreadable or not an authority.
std::optional<RegisteredArtifactAuthority> registeredArtifactAuthority(PrivateResourceStore& store,
                                                                       std::string_view owner_id,
                                                                       const api::WorkflowID& workflow_id,
                                                                       const api::UploadResultID& result_id,
                                                                       const Time& now);

}  // namespace strev::releaseworkflow
