#include "torrentclient/installation_key.h"

#include <fcntl.h>
#include <openssl/hmac.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/crypto.h"
#include "base/strings.h"
#include "pathing/file.h"
#include "pathing/filepath.h"
#include "pathing/oserror.h"

namespace strev::torrentclient {

namespace {

Result<std::string> ReadKey(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return pathing::PathErrorFromErrno("open", path, errno);
  pathing::File file(fd, path);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return pathing::PathErrorFromErrno("stat", path, errno);
  if (!S_ISREG(st.st_mode)) return Errorf("installation key {} is not a regular file", Quote(path));
  auto bytes = file.ReadAtMost(kInstallationKeySize + 1);
  if (!bytes) return bytes.error();
  if (bytes->size() != kInstallationKeySize) {
    return Errorf("installation key {} has {} bytes, want {}", Quote(path), bytes->size(), kInstallationKeySize);
  }
  return std::move(*bytes);
}

}  // namespace

Result<std::string> LoadOrCreateInstallationKey(const std::string& path) {
  auto existing = ReadKey(path);
  if (existing || !existing.error().Is(pathing::ErrNotExist)) return existing;

  auto random = RandomBytes(kInstallationKeySize);
  if (!random) return Wrap(random.error(), "create installation key");
  std::string tmpl = pathing::filepath::Join({pathing::filepath::Dir(path), ".client-fingerprint-XXXXXX"});
  int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
  if (fd < 0) return Wrap(pathing::PathErrorFromErrno("create", tmpl, errno), "create installation key");
  {
    pathing::File file(fd, tmpl);
    Result<void> written = ::fchmod(fd, 0600) == 0 ? Result<void>{} : pathing::PathErrorFromErrno("chmod", tmpl, errno);
    if (written) written = file.WriteAll(*random);
    if (written && ::fsync(fd) != 0) written = pathing::PathErrorFromErrno("sync", tmpl, errno);
    if (written) written = file.Close();
    if (!written) {
      ::unlink(tmpl.c_str());
      return Wrap(written.error(), "create installation key");
    }
  }
  // link(2) never replaces: when another process created the key meanwhile, its key stands.
  int linked = ::link(tmpl.c_str(), path.c_str());
  int link_errno = errno;
  ::unlink(tmpl.c_str());
  if (linked != 0 && link_errno != EEXIST) {
    return Wrap(pathing::PathErrorFromErrno("link", path, link_errno), "create installation key");
  }
  return ReadKey(path);
}

std::string HmacSha256Hex(std::string_view key, std::string_view message) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(message.data()),
       message.size(), digest, &size);
  return HexEncode(std::string_view(reinterpret_cast<const char*>(digest), size));
}

Result<std::string> InstallationKey::Get() {
  std::lock_guard lock(mu_);
  if (key_) return *key_;
  auto path = path_();
  if (!path) return Wrap(path.error(), "installation key");
  auto key = LoadOrCreateInstallationKey(*path);
  if (!key) return key.error();
  key_ = *key;
  return std::move(*key);
}

}  // namespace strev::torrentclient
