#include "config/webauth.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "base/crypto.h"
#include "base/strings.h"
#include "config/internal/redact.h"
#include "json/record.h"

namespace strev::config::webauth {

namespace {

// The record's members that the key material needs; the rest of the record is not read.
struct Record {
  std::string Username;
  std::string PasswordHash;
  std::string EncryptionKeySeed;
  bool AllowUnencryptedExport = false;
};
STREV_JSON_RECORD(Record,
                  STREV_JSON_FIELD(Username, "username"),
                  STREV_JSON_FIELD(PasswordHash, "password_hash"),
                  STREV_JSON_FIELD(EncryptionKeySeed, "encryption_key_seed"),
                  STREV_JSON_FIELD(AllowUnencryptedExport, "allow_unencrypted_export"))

// A record larger than this is not a web authentication record.
constexpr off_t kMaxRecordBytes = 1 << 20;

// The stable helper names its purpose so that the same seed used elsewhere never yields
// the same key material.
constexpr std::string_view kStableHelperPrefix = "strev-config-secrets/v1";

Error Errno(std::string_view op, const std::string& path, int err) {
  return Errorf("{} {}: {}", op, path, std::strerror(err));
}

class FileCloser {
 public:
  explicit FileCloser(int fd) : fd_(fd) {}
  ~FileCloser() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileCloser(const FileCloser&) = delete;
  FileCloser& operator=(const FileCloser&) = delete;

 private:
  int fd_;
};

}  // namespace

Result<std::pair<std::string, std::string>> Material::PrimaryHelper() const {
  const std::string_view user = TrimSpace(Username);
  const std::string_view seed = TrimSpace(EncryptionKeySeed);
  const std::string_view hash = TrimSpace(PasswordHash);
  std::string helper;
  if (!user.empty() && !seed.empty()) {
    helper = fmt::format("{}:{}:{}", kStableHelperPrefix, user, seed);
  } else {
    if (user.empty() || hash.empty()) return ErrMaterialUnavailable;
    helper = fmt::format("{}:{}", user, hash);
  }
  std::string fingerprint = Sha256Hex(TrimSpace(helper));
  return std::pair{std::move(helper), std::move(fingerprint)};
}

std::string AuthFilePath(std::string_view db_path) {
  std::filesystem::path dir = std::filesystem::path(std::string(TrimSpace(db_path))).parent_path();
  if (dir.empty()) dir = ".";
  return (dir / "web-auth.json").string();
}

Result<Material> LoadFromDBPath(std::string_view db_path) {
  if (IsBlank(db_path)) return ErrMaterialUnavailable;
  const std::string path = AuthFilePath(db_path);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    if (err == ENOENT) return ErrMaterialUnavailable;
    return Wrapf(Errno("open", path, err), "failed to open web auth file {}", Quote(path));
  }
  FileCloser closer(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return Wrapf(Errno("stat", path, errno), "failed to stat web auth file {}", Quote(path));
  if (st.st_size > kMaxRecordBytes) return Wrap(Error::New("file too large"), "failed to read web auth file");
  std::string data;
  char buf[8192];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Wrap(Errno("read", path, errno), "failed to read web auth file");
    }
    if (n == 0) break;
    data.append(buf, static_cast<size_t>(n));
    if (data.size() > static_cast<size_t>(kMaxRecordBytes)) {
      return Wrap(Error::New("file too large"), "failed to read web auth file");
    }
  }
  Record record;
  auto decoded = json::Unmarshal(data, record);
  if (!decoded) {
    return Errorf("failed to parse web auth file: {}", internal::RedactErrorText(decoded.error().message()));
  }
  Material m{std::string(TrimSpace(record.Username)), std::string(TrimSpace(record.PasswordHash)),
             std::string(TrimSpace(record.EncryptionKeySeed)), record.AllowUnencryptedExport};
  if (m.Username.empty() || m.PasswordHash.empty()) return ErrMaterialUnavailable;
  return m;
}

}  // namespace strev::config::webauth
