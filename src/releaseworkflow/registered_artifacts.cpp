#include "releaseworkflow/registered_artifacts.h"

#include "base/strings.h"
#include "json/codec.h"
#include "json/record.h"

namespace strev::releaseworkflow {

STREV_JSON_RECORD(RegisteredArtifactAuthority,
                  STREV_JSON_FIELD(ClientSubject, "ClientSubject"),
                  STREV_JSON_FIELD(Torrents, "Torrents"))

Result<void> RegisteredArtifactAuthority::Validate() const {
  if (TrimSpace(ClientSubject.SourcePath).empty()) {
    return Error::New("registered artifact authority source is required");
  }
  if (Torrents.empty()) return Error::New("registered artifact authority torrents are required");
  for (const auto& [tracker, torrent] : Torrents) {
    const std::string normalized = ToUpper(TrimSpace(tracker));
    if (normalized.empty() || normalized != tracker) {
      return Errorf("registered artifact authority tracker {} is invalid", Quote(tracker));
    }
    if (ToUpper(TrimSpace(torrent.Tracker)) != tracker) {
      return Errorf("registered artifact authority tracker {} does not match torrent", tracker);
    }
    if (TrimSpace(torrent.Path).empty() && TrimSpace(torrent.URL).empty()) {
      return Errorf("registered artifact authority tracker {} has no exact torrent", tracker);
    }
    if (torrent.CrossSeed) return Errorf("registered artifact authority tracker {} cannot be a cross-seed", tracker);
  }
  return Ok();
}

Result<DurablePrivateResource::Encoded> RegisteredArtifactAuthority::MarshalPrivateResource() const {
  TRY(Validate());
  auto bytes = json::Marshal(*this);
  if (!bytes) return Wrap(bytes.error(), "marshal registered artifact authority");
  return DurablePrivateResource::Encoded{std::string(kRegisteredArtifactAuthorityKind), std::move(*bytes)};
}

Result<PrivateValue> decodeRegisteredArtifactAuthority(std::string_view bytes) {
  RegisteredArtifactAuthority authority;
  if (auto decoded = json::Unmarshal(bytes, authority); !decoded) {
    return Wrap(decoded.error(), "decode registered artifact authority");
  }
  TRY(authority.Validate());
  return PrivateValue(std::make_shared<RetainedRegisteredArtifacts>(std::move(authority)));
}

RegisteredArtifactAuthority cloneRegisteredArtifactAuthority(const RegisteredArtifactAuthority& authority) {
  return authority;
}

RegisteredArtifactAuthority mergeRegisteredArtifactAuthorities(const RegisteredArtifactAuthority& earlier,
                                                               const RegisteredArtifactAuthority& newer) {
  if (earlier.Torrents.empty()) return cloneRegisteredArtifactAuthority(newer);
  RegisteredArtifactAuthority merged = cloneRegisteredArtifactAuthority(earlier);
  if (newer.Torrents.empty()) return merged;
  merged.ClientSubject = newer.ClientSubject;
  for (const auto& [tracker, torrent] : newer.Torrents) merged.Torrents[tracker] = torrent;
  return merged;
}

std::optional<RegisteredArtifactAuthority> registeredArtifactAuthority(PrivateResourceStore& store,
                                                                       std::string_view owner_id,
                                                                       const api::WorkflowID& workflow_id,
                                                                       const api::UploadResultID& result_id,
                                                                       const Time& now) {
  auto value = store.Get(owner_id, workflow_id, std::string(kRegisteredArtifactsResourcePrefix) + result_id.str(), now);
  if (!value) return std::nullopt;
  const auto* retained = dynamic_cast<const RetainedRegisteredArtifacts*>(value->get());
  if (retained == nullptr) return std::nullopt;
  return cloneRegisteredArtifactAuthority(retained->authority);
}

}  // namespace strev::releaseworkflow
