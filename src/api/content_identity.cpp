#include "api/content_identity.h"

#include <algorithm>

#include "api/references.h"
#include "base/crypto.h"
#include "base/strings.h"
#include "json/record.h"

namespace strev::api {

STREV_JSON_RECORD(SubmissionContentFile,
                  STREV_JSON_FIELD(RelativePath, "relativePath", json::kOmitEmpty),
                  STREV_JSON_FIELD(Size, "size"),
                  STREV_JSON_FIELD(SHA256, "sampleSha256"))

STREV_JSON_RECORD(SubmissionContentIdentity,
                  STREV_JSON_FIELD(Version, "version"),
                  STREV_JSON_FIELD(Digest, "digest"),
                  STREV_JSON_FIELD(Scope, "scope"),
                  STREV_JSON_FIELD(Files, "files"))

namespace {

// The hashed payload: the scope and the canonical files, nothing else.
struct contentIdentityPayload {
  SubmissionContentScope Scope;
  std::vector<SubmissionContentFile> Files;
};
STREV_JSON_RECORD(contentIdentityPayload,
                  STREV_JSON_FIELD(Scope, "scope"),
                  STREV_JSON_FIELD(Files, "files"))

bool isSHA256Hex(std::string_view digest) {
  if (digest.size() != 64) return false;
  std::string bytes;
  return HexDecode(digest, bytes);
}

bool isASCIILetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Lexical cleaning of a relative "/"-separated path: empty and "." elements go, ".." removes
// the element before it, or stays when there is none.
std::string cleanRelativePath(std::string_view path) {
  std::vector<std::string_view> elements;
  for (std::string_view element : Split(path, "/")) {
    if (element.empty() || element == ".") continue;
    if (element == ".." && !elements.empty() && elements.back() != "..") {
      elements.pop_back();
      continue;
    }
    elements.push_back(element);
  }
  if (elements.empty()) return ".";
  std::string out;
  for (std::string_view element : elements) {
    if (!out.empty()) out += '/';
    out += element;
  }
  return out;
}

Result<std::vector<SubmissionContentFile>> canonicalSubmissionContentFiles(
    const SubmissionContentScope& scope, const std::vector<SubmissionContentFile>& files) {
  if (files.empty()) return Error::New("submission content identity: at least one sampled file is required");
  if (scope != SubmissionContentScopeFileSet && scope != SubmissionContentScopeFullDisc &&
      scope != SubmissionContentScopeSingleFile) {
    return Errorf("submission content identity: unsupported scope {}", Quote(scope.str()));
  }
  const bool single = scope == SubmissionContentScopeSingleFile;
  if (single && files.size() > 1) {
    return Error::New("submission content identity: single_file requires exactly one file");
  }
  std::vector<SubmissionContentFile> canonical;
  canonical.reserve(files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    SubmissionContentFile file = files[i];
    if (file.Size < 0) return Errorf("submission content identity: file {} has a negative size", i);
    if (!isSHA256Hex(file.SHA256)) return Errorf("submission content identity: file {} has an invalid SHA-256", i);
    file.SHA256 = ToLower(file.SHA256);
    if (single) {
      file.RelativePath.clear();
    } else {
      auto path = canonicalIdentityRelativePath(file.RelativePath);
      if (!path) return Wrapf(path.error(), "submission content identity: file {}", i);
      file.RelativePath = std::move(*path);
    }
    canonical.push_back(std::move(file));
  }
  if (single) return canonical;
  std::sort(canonical.begin(), canonical.end(),
            [](const SubmissionContentFile& a, const SubmissionContentFile& b) { return a.RelativePath < b.RelativePath; });
  for (size_t i = 1; i < canonical.size(); ++i) {
    if (canonical[i].RelativePath == canonical[i - 1].RelativePath) {
      return Errorf("submission content identity: duplicate canonical path {}", Quote(canonical[i].RelativePath));
    }
  }
  return canonical;
}

}  // namespace

Result<std::string> canonicalIdentityRelativePath(std::string_view path) {
  std::string slashed(TrimSpace(path));
  if (slashed.empty()) return Error::New("relative path is required");
  std::replace(slashed.begin(), slashed.end(), '\\', '/');
  TRY(validatePathUTF8("relative path", slashed));
  if (slashed.starts_with("/") || (slashed.size() >= 2 && isASCIILetter(slashed[0]) && slashed[1] == ':')) {
    return Errorf("relative path {} escapes its source root", Quote(slashed));
  }
  std::string cleaned = cleanRelativePath(slashed);
  if (cleaned == "." || cleaned == ".." || cleaned.starts_with("../")) {
    return Errorf("relative path {} escapes its source root", Quote(cleaned));
  }
  return cleaned;
}

Result<SubmissionContentIdentity> NewSubmissionContentIdentity(const SubmissionContentScope& scope,
                                                               const std::vector<SubmissionContentFile>& files) {
  std::vector<SubmissionContentFile> canonical = TRY(canonicalSubmissionContentFiles(scope, files));
  auto payload = json::Marshal(contentIdentityPayload{scope, canonical});
  if (!payload) return Wrap(payload.error(), "submission content identity: marshal canonical payload");

  Sha256Hasher hasher;
  hasher.Update(kSubmissionContentIdentityVersion);
  hasher.Update(std::string_view("\0", 1));
  hasher.Update(*payload);
  const Sha256Digest digest = hasher.Finish();

  SubmissionContentIdentity identity;
  identity.Version = std::string(kSubmissionContentIdentityVersion);
  identity.Digest = HexEncode(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
  identity.Scope = scope;
  identity.Files = std::move(canonical);
  return identity;
}

}  // namespace strev::api
