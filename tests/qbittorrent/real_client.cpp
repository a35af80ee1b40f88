#include "qbittorrent/real_client.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "qbittorrent/stand_in.h"
#include "qbittorrent/client.h"

namespace qbittorrent_test_support {

namespace {

constexpr const char* kBinary = "/usr/bin/qbittorrent-nox";

std::string B64(const unsigned char* data, int n) {
  std::string out(4 * ((n + 2) / 3) + 1, '\0');
  int len = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, n);
  out.resize(len);
  return out;
}

// The Web UI's stored password form: PBKDF2-HMAC-SHA512, 100000 rounds, 16-byte salt.
std::string PasswordHash(const std::string& password) {
  unsigned char salt[16], key[64];
  RAND_bytes(salt, sizeof salt);
  PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt, sizeof salt, 100000, EVP_sha512(),
                    sizeof key, key);
  return B64(salt, sizeof salt) + ":" + B64(key, sizeof key);
}

}  // namespace

bool RealClient::Available(std::string& skip_reason) {
  if (access(kBinary, X_OK) != 0) {
    skip_reason = std::string(kBinary) + " is not installed (scripts/deps.sh installs it)";
    return false;
  }
  return true;
}

RealClient::RealClient() {
  char tmpl[] = "/tmp/strev-qbt-XXXXXX";
  profile_ = mkdtemp(tmpl);
  port_ = ClosedPort();
  int torrent_port = ClosedPort();
  auto config_dir = std::filesystem::path(profile_) / "qBittorrent" / "config";
  std::filesystem::create_directories(config_dir);
  std::ofstream(config_dir / "qBittorrent.conf")
      << "[LegalNotice]\nAccepted=true\n\n"
      << "[BitTorrent]\nSession\\DHTEnabled=false\nSession\\LSDEnabled=false\nSession\\PeXEnabled=false\n"
      << "Session\\Interface=lo\nSession\\InterfaceName=lo\nSession\\InterfaceAddress=127.0.0.1\n"
      << "Session\\Port=" << torrent_port << "\nSession\\DefaultSavePath=" << profile_ << "/downloads\n"
      << "Session\\AnonymousModeEnabled=true\nSession\\RefreshInterval=30\n\n"
      << "[Network]\nPortForwardingEnabled=false\n\n"
      << "[Preferences]\nConnection\\UPnP=false\nGeneral\\Locale=en\nWebUI\\Address=127.0.0.1\nWebUI\\Port=" << port_
      << "\nWebUI\\UPnP=false\nWebUI\\LocalHostAuth=true\nWebUI\\Username=" << kUser
      << "\nWebUI\\Password_PBKDF2=\"@ByteArray(" << PasswordHash(kPassword) << ")\"\n"
      << "WebUI\\CSRFProtection=false\nWebUI\\HostHeaderValidation=true\nWebUI\\MaxAuthenticationFailCount=100\n";
  log_ = profile_ + "/nox.log";
  pid_ = fork();
  if (pid_ == 0) {
    int fd = open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 1);
    dup2(fd, 2);
    std::string profile_arg = "--profile=" + profile_;
    std::string port_arg = "--webui-port=" + std::to_string(port_);
    execl(kBinary, kBinary, profile_arg.c_str(), port_arg.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  // Ready once the Web API answers a login.
  strev::qbittorrent::Client probe({.Host = BaseUrl(), .Username = kUser, .Password = kPassword, .Timeout = 2});
  auto ctx = strev::Context::Background();
  for (int i = 0; i < 150 && !ready_; ++i) {
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      return;
    }
    if (probe.LoginCtx(ctx)) {
      ready_ = true;
      break;
    }
    (void)ctx.Sleep(std::chrono::milliseconds(100));
  }
}

RealClient::~RealClient() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    auto ctx = strev::Context::Background();
    for (int i = 0; i < 50; ++i) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        break;
      }
      (void)ctx.Sleep(std::chrono::milliseconds(100));
    }
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  std::error_code ec;
  std::filesystem::remove_all(profile_, ec);
}

}  // namespace qbittorrent_test_support
