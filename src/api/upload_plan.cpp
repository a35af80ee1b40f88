#include "api/upload_plan.h"

#include <array>
#include <set>

#include "api/fingerprint.h"
#include "base/strings.h"
#include "json/record.h"

namespace strev::api {

STREV_JSON_RECORD(UploadPlanField, STREV_JSON_FIELD(Key, "key"), STREV_JSON_FIELD(Value, "value"))

STREV_JSON_RECORD(UploadPlanFile, STREV_JSON_FIELD(Field, "field"), STREV_JSON_FIELD(Present, "present"))

STREV_JSON_RECORD(UploadPlanTracker,
                  STREV_JSON_FIELD(Questionnaire, "questionnaire", json::kOmitEmpty),
                  STREV_JSON_FIELD(TrackerID, "trackerId"),
                  STREV_JSON_FIELD(DisplayName, "displayName"),
                  STREV_JSON_FIELD(UploadReleaseName, "uploadReleaseName"),
                  STREV_JSON_FIELD(Taxonomy, "taxonomy"),
                  STREV_JSON_FIELD(DescriptionGroup, "descriptionGroup", json::kOmitEmpty),
                  STREV_JSON_FIELD(Endpoint, "endpoint", json::kOmitEmpty),
                  STREV_JSON_FIELD(Fields, "fields", json::kOmitEmpty),
                  STREV_JSON_FIELD(Files, "files", json::kOmitEmpty),
                  STREV_JSON_FIELD(Eligible, "eligible"),
                  STREV_JSON_FIELD(Status, "status", json::kOmitEmpty),
                  STREV_JSON_FIELD(ClientInjectionStatus, "clientInjectionStatus", json::kOmitEmpty),
                  STREV_JSON_FIELD(ClientInjectionMessage, "clientInjectionMessage", json::kOmitEmpty),
                  STREV_JSON_FIELD(Warnings, "warnings", json::kOmitEmpty),
                  STREV_JSON_FIELD(RequiredActions, "requiredActions", json::kOmitEmpty),
                  STREV_JSON_FIELD(Failures, "failures", json::kOmitEmpty),
                  STREV_JSON_FIELD(PreparedOperationID, "preparedOperationId", json::kOmitEmpty),
                  STREV_JSON_FIELD(TorrentArtifactID, "torrentArtifactId", json::kOmitEmpty),
                  STREV_JSON_FIELD(TorrentFingerprint, "torrentFingerprint", json::kOmitEmpty),
                  STREV_JSON_FIELD(ClientFailureCode, "clientFailureCode", json::kOmitEmpty),
                  STREV_JSON_FIELD(SemanticFingerprint, "semanticFingerprint"),
                  STREV_JSON_FIELD(EditionFeatures, "editionFeatures", json::kOmitEmpty))

STREV_JSON_RECORD(UploadPlan,
                  STREV_JSON_FIELD(ID, "id"),
                  STREV_JSON_FIELD(WorkflowID, "workflowId"),
                  STREV_JSON_FIELD(Revision, "revision"),
                  STREV_JSON_FIELD(Release, "release"),
                  STREV_JSON_FIELD(ReleaseRef, "releaseRef"),
                  STREV_JSON_FIELD(ProjectionSet, "projectionSet"),
                  STREV_JSON_FIELD(Dupes, "dupes"),
                  STREV_JSON_FIELD(TrackerApproval, "trackerApproval", json::kOmitEmpty),
                  STREV_JSON_FIELD(Media, "media", json::kOmitEmpty),
                  STREV_JSON_FIELD(Descriptions, "descriptions", json::kOmitEmpty),
                  STREV_JSON_FIELD(InputFingerprint, "inputFingerprint"),
                  STREV_JSON_FIELD(Trackers, "trackers"),
                  STREV_JSON_FIELD(Status, "status"),
                  STREV_JSON_FIELD(SingleUse, "singleUse"),
                  STREV_JSON_FIELD(CreatedAt, "createdAt"),
                  STREV_JSON_FIELD(ExpiresAt, "expiresAt"))

namespace {

constexpr std::array<std::string_view, 9> kSecretFieldWords = {
    "password", "passkey", "api_key", "apikey", "api_token", "token", "cookie", "auth", "secret"};

bool isSchemeChar(char c, bool first) {
  const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  if (first) return alpha;
  return alpha || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// Characters an address carries only percent-encoded, so they end one found in running
// text ("[url=https://t/x?passkey=1]" ends before "]").
bool endsPreviewURL(char c) {
  const auto u = static_cast<unsigned char>(c);
  if (u <= 0x20 || u == 0x7f) return true;
  return std::string_view("\"'<>[]{}|\\^`").find(c) != std::string_view::npos;
}

// A scheme-relative address ("//user:pw@host/x") counts only where a value or a word begins.
bool opensRelativePreviewURL(char before) {
  if (static_cast<unsigned char>(before) <= 0x20) return true;
  return std::string_view("=([\"'<").find(before) != std::string_view::npos;
}

// The parts of "scheme://authority path?query#fragment" (scheme empty for "//authority...").
struct previewURLParts {
  std::string_view scheme;
  std::string_view host;  // the authority without user information
  std::string_view path;
  bool has_userinfo = false;
  bool has_query = false;
  bool has_fragment = false;

  bool exposes() const { return has_userinfo || has_query; }
  bool redactable() const { return has_userinfo || has_query || has_fragment; }
  // The address without user information, query and fragment.
  std::string redacted() const {
    std::string out(scheme);
    out += scheme.empty() ? "//" : "://";
    out += host;
    out += path;
    return out;
  }
};

// `url` is "scheme://..." or "//...", as nextPreviewURL delimits it.
previewURLParts splitPreviewURL(std::string_view url) {
  previewURLParts parts;
  const size_t marker = url.find("//");
  parts.scheme = url.substr(0, marker == 0 ? 0 : marker - 1);
  std::string_view rest = url.substr(marker + 2);
  const size_t authority_end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, authority_end);
  rest = authority_end == std::string_view::npos ? std::string_view() : rest.substr(authority_end);
  if (const size_t at = authority.rfind('@'); at != std::string_view::npos) {
    parts.has_userinfo = true;
    authority = authority.substr(at + 1);
  }
  parts.host = authority;
  const size_t fragment = rest.find('#');
  const size_t query = rest.find('?');
  parts.has_fragment = fragment != std::string_view::npos;
  parts.has_query = query != std::string_view::npos && (!parts.has_fragment || query < fragment);
  parts.path = rest.substr(0, std::min(query, fragment));
  return parts;
}

struct foundPreviewURL {
  size_t begin = 0;
  size_t end = 0;
  previewURLParts parts;
};

// The first address in `text` at or after `from`: a scheme ("https", "udp", ...) followed by
// "://", or "//" where a word begins; it runs to the first character that ends an address.
std::optional<foundPreviewURL> nextPreviewURL(std::string_view text, size_t from) {
  for (size_t slashes = text.find("//", from); slashes != std::string_view::npos;
       slashes = text.find("//", slashes + 2)) {
    size_t begin = slashes;
    if (slashes > 0 && text[slashes - 1] == ':') {
      size_t scheme = slashes - 1;
      while (scheme > 0 && isSchemeChar(text[scheme - 1], false)) --scheme;
      while (scheme < slashes - 1 && !isSchemeChar(text[scheme], true)) ++scheme;
      if (scheme == slashes - 1) continue;  // "://" without a scheme
      begin = scheme;
    } else if (slashes > 0 && !opensRelativePreviewURL(text[slashes - 1])) {
      continue;
    }
    size_t end = slashes + 2;
    if (end < text.size() && text[end] == '[') {  // an IPv6 literal keeps its brackets
      const size_t close = text.find(']', end);
      if (close != std::string_view::npos) end = close + 1;
    }
    while (end < text.size() && !endsPreviewURL(text[end])) ++end;
    foundPreviewURL found;
    found.begin = begin;
    found.end = end;
    found.parts = splitPreviewURL(text.substr(begin, end - begin));
    return found;
  }
  return std::nullopt;
}

}  // namespace

bool workflowFieldLooksSecret(std::string_view key) {
  for (std::string_view word : kSecretFieldWords) {
    if (key.find(word) != std::string_view::npos) return true;
  }
  return false;
}

std::string redactPreviewURL(std::string_view value) {
  // A value that is one address is shown trimmed.
  const std::string_view trimmed = TrimSpace(value);
  if (auto whole = nextPreviewURL(trimmed, 0); whole && whole->begin == 0 && whole->end == trimmed.size()) {
    return whole->parts.redactable() ? whole->parts.redacted() : std::string(trimmed);
  }
  std::string out;
  size_t copied = 0;
  for (auto url = nextPreviewURL(value, 0); url; url = nextPreviewURL(value, url->end)) {
    if (!url->parts.redactable()) continue;
    out.append(value.substr(copied, url->begin - copied));
    out += url->parts.redacted();
    copied = url->end;
  }
  out.append(value.substr(copied));
  return out;
}

bool previewURLExposesCredentials(std::string_view value) {
  for (auto url = nextPreviewURL(value, 0); url; url = nextPreviewURL(value, url->end)) {
    if (url->parts.exposes()) return true;
  }
  return false;
}

UploadPlanField UploadPlanPreviewField(std::string_view key, std::string_view value, bool attachment) {
  UploadPlanField field;
  field.Key = std::string(key);
  if (workflowFieldLooksSecret(ToLower(TrimSpace(key)))) {
    field.Value = std::string(kRedactedPreviewValue);
  } else if (attachment) {
    field.Value = std::string(kAttachmentPreviewValue);
  } else {
    field.Value = redactPreviewURL(value);
  }
  return field;
}

std::vector<UploadPlanField> UploadPlanPreviewFields(const std::map<std::string, std::string>& payload,
                                                     const std::set<std::string>& file_fields) {
  std::vector<UploadPlanField> fields;
  fields.reserve(payload.size());
  for (const auto& [key, value] : payload) {
    fields.push_back(UploadPlanPreviewField(key, value, file_fields.contains(key)));
  }
  return fields;
}

Result<void> validatePreviewFieldValue(std::string_view subject, const std::string& lowered_key,
                                       std::string_view value) {
  if (workflowFieldLooksSecret(lowered_key) && TrimSpace(value) != kRedactedPreviewValue) {
    return Errorf("{} field {} must be redacted", subject, lowered_key);
  }
  if (previewURLExposesCredentials(value)) {
    return Errorf("{} field {} must not expose URL credentials or query values", subject, lowered_key);
  }
  return Ok();
}

Result<void> validatePreviewEndpoint(std::string_view subject, std::string_view endpoint) {
  if (endpoint.find('?') != std::string_view::npos) {
    return Errorf("{} endpoint must not expose query values", subject);
  }
  if (previewURLExposesCredentials(endpoint)) return Errorf("{} endpoint must not expose user info", subject);
  return Ok();
}

namespace {

Result<void> validatePlanTrackerStatus(const UploadPlanTracker& tracker, const std::string& id, bool& skipped) {
  const StageStatus& status = tracker.Status;
  if (status.empty()) return Ok();
  if (status == StageStatusReady) {
    if (!tracker.Eligible) return Errorf("upload plan tracker {} cannot be ready and ineligible", id);
    return Ok();
  }
  if (status == StageStatusFailed) {
    if (tracker.Eligible || tracker.Failures.empty()) {
      return Errorf("failed upload plan tracker {} requires an ineligible operation and failure detail", id);
    }
    return Ok();
  }
  if (status == StageStatusBlocked || status == StageStatusSkipped) {
    if (tracker.Eligible) return Errorf("upload plan tracker {} cannot be {} and eligible", id, status);
    skipped = status == StageStatusSkipped;
    return Ok();
  }
  return Errorf("upload plan tracker {} has invalid status {}", id, Quote(status.str()));
}

Result<void> validatePlanClientInjection(const UploadPlanTracker& tracker, const std::string& id) {
  const StageStatus& status = tracker.ClientInjectionStatus;
  const bool has_message = !IsBlank(tracker.ClientInjectionMessage);
  if (status.empty()) {
    if (has_message) return Errorf("upload plan tracker {} client injection message requires a status", id);
    return Ok();
  }
  if (status == StageStatusCompleted) {
    if (!has_message) return Errorf("upload plan tracker {} completed client injection requires a message", id);
    return Ok();
  }
  if (status == StageStatusFailed || status == StageStatusSkipped) {
    if (!has_message) return Errorf("upload plan tracker {} {} client injection requires a message", id, status);
    return Ok();
  }
  return Errorf("upload plan tracker {} has invalid client injection status {}", id, Quote(status.str()));
}

}  // namespace

Result<void> UploadPlan::Validate() const {
  constexpr std::string_view prefix = "upload plan";
  if (auto ok = validateSnapshotIdentity(ID.str(), Revision, CreatedAt); !ok) return Wrap(ok.error(), prefix);
  if (auto ok = validateWorkflowIdentity(WorkflowID, Revision); !ok) return Wrap(ok.error(), prefix);
  if (auto ok = validateTypedRef(Release, "release"); !ok) return Wrap(ok.error(), prefix);
  if (auto ok = validateTypedRef(ProjectionSet, "tracker projections"); !ok) return Wrap(ok.error(), prefix);
  if (auto ok = validateTypedRef(Dupes, "dupe assessment"); !ok) return Wrap(ok.error(), prefix);
  if (!ReleaseRef.Valid()) return Error::New("upload plan requires an exact release ref");
  if (auto ok = validateOptionalTrackerApprovalRef(TrackerApproval); !ok) return Wrap(ok.error(), prefix);
  if (!Media || !Descriptions) return Error::New("upload plan requires exact media and description refs");
  if (auto ok = validateTypedRef(*Media, "media artifacts"); !ok) return Wrap(ok.error(), prefix);
  if (auto ok = validateTypedRef(*Descriptions, "descriptions"); !ok) return Wrap(ok.error(), prefix);
  if (!SingleUse) return Error::New("upload plan must be single use");
  if (!ExpiresAt.After(CreatedAt)) return Error::New("upload plan expiry must follow creation");
  if (auto ok = validateWorkflowFingerprint(InputFingerprint); !ok) return Wrap(ok.error(), "upload plan input");

  std::set<std::string> seen;
  int eligible = 0;
  int skipped = 0;
  for (const UploadPlanTracker& tracker : Trackers) {
    const std::string id = normalizeTrackerID(tracker.TrackerID.str()).str();
    if (id.empty() || IsBlank(tracker.UploadReleaseName)) {
      return Error::New("upload plan tracker requires id and upload release name");
    }
    if (!seen.insert(id).second) return Errorf("upload plan contains duplicate tracker {}", id);
    bool is_skipped = false;
    TRY(validatePlanTrackerStatus(tracker, id, is_skipped));
    TRY(validatePlanClientInjection(tracker, id));
    const std::string subject = "upload plan tracker " + id;
    TRY(validatePreviewEndpoint(subject, tracker.Endpoint));
    std::set<std::string> keys;
    for (const UploadPlanField& field : tracker.Fields) {
      const std::string key = ToLower(TrimSpace(field.Key));
      if (key.empty()) return Errorf("upload plan tracker {} contains an empty field key", id);
      if (!keys.insert(key).second) return Errorf("upload plan tracker {} contains duplicate field {}", id, key);
      TRY(validatePreviewFieldValue(subject, key, field.Value));
    }
    if (auto ok = validateWorkflowFingerprint(tracker.SemanticFingerprint); !ok) {
      return Wrapf(ok.error(), "upload plan tracker {}", id);
    }
    if (tracker.Eligible && IsBlank(tracker.PreparedOperationID.str())) {
      return Errorf("upload plan tracker {} eligible operation requires an opaque prepared-operation id", id);
    }
    const bool has_torrent_id = !IsBlank(tracker.TorrentArtifactID.str());
    const bool has_torrent_fingerprint = !IsBlank(tracker.TorrentFingerprint.str());
    if (has_torrent_id != has_torrent_fingerprint) {
      return Errorf("upload plan tracker {} exact torrent id and fingerprint must be paired", id);
    }
    if (has_torrent_fingerprint) {
      if (auto ok = validateWorkflowFingerprint(tracker.TorrentFingerprint); !ok) {
        return Wrapf(ok.error(), "upload plan tracker {} torrent fingerprint", id);
      }
    }
    if (tracker.ClientInjectionStatus == StageStatusFailed) {
      if (tracker.ClientFailureCode.empty()) {
        return Errorf("upload plan tracker {} failed client injection requires a stable failure code", id);
      }
    } else if (!tracker.ClientFailureCode.empty()) {
      return Errorf("upload plan tracker {} client failure code requires failed injection", id);
    }
    if (tracker.Eligible) ++eligible;
    if (is_skipped) ++skipped;
  }

  if (Status == StageStatusReady) {
    if (eligible == 0) return Error::New("ready upload plan requires an eligible tracker");
  } else if (Status == StageStatusSkipped) {
    if (skipped != static_cast<int>(Trackers.size())) {
      return Error::New("skipped upload plan requires only skipped tracker outcomes");
    }
  } else if (Status != StageStatusBlocked && Status != StageStatusUnavailable) {
    return Errorf("upload plan has invalid status {}", Quote(Status.str()));
  }
  if (auto ok = validateWorkflowEncodable(*this); !ok) return Wrap(ok.error(), prefix);
  return Ok();
}

}  // namespace strev::api
