#include "support.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/strings.h"

namespace strev::plenk::testing {

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "plenk-test-XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Restore permissions a test may have taken away so that removal can descend.
  for (auto it = std::filesystem::recursive_directory_iterator(
           path_, std::filesystem::directory_options::skip_permission_denied, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_directory(ec) && !it->is_symlink(ec)) {
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ec);
    }
  }
  std::filesystem::remove_all(path_, ec);
}

std::string Bytes(int64_t size, uint32_t seed) {
  std::string out(static_cast<size_t>(size), '\0');
  uint64_t state = 0x9E3779B97F4A7C15ull ^ (uint64_t{seed} * 0xBF58476D1CE4E5B9ull);
  for (char& c : out) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    c = static_cast<char>(state >> 56);
  }
  return out;
}

void WriteFile(const std::string& path, std::string_view bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << path;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string Sha1Hex(std::string_view bytes) {
  unsigned char digest[20];
  unsigned int len = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_sha1(), nullptr);
  return HexEncode(std::string_view(reinterpret_cast<const char*>(digest), 20));
}

std::string RefPieces(const std::vector<RefFile>& files, int64_t piece_length) {
  std::string all;
  for (const RefFile& f : files) all += f.bytes;
  std::string pieces;
  for (size_t at = 0; at < all.size(); at += static_cast<size_t>(piece_length)) {
    std::string hex = Sha1Hex(std::string_view(all).substr(at, static_cast<size_t>(piece_length)));
    std::string raw;
    HexDecode(hex, raw);
    pieces += raw;
  }
  return pieces;
}

namespace {
std::string Str(std::string_view s) { return std::to_string(s.size()) + ":" + std::string(s); }
std::string Int(int64_t v) { return "i" + std::to_string(v) + "e"; }
}  // namespace

std::string RefInfo(const std::string& name, const std::vector<RefFile>& files, int64_t piece_length, bool single,
                    bool is_private) {
  std::string info = "d";
  if (single) {
    info += Str("length") + Int(static_cast<int64_t>(files.at(0).bytes.size()));
  } else {
    info += Str("files") + "l";
    for (const RefFile& f : files) {
      info += "d" + Str("length") + Int(static_cast<int64_t>(f.bytes.size())) + Str("path") + "l";
      for (const std::string& part : f.path) info += Str(part);
      info += "ee";
    }
    info += "e";
  }
  info += Str("name") + Str(name);
  info += Str("piece length") + Int(piece_length);
  info += Str("pieces") + Str(RefPieces(files, piece_length));
  info += Str("private") + Int(is_private ? 1 : 0);
  info += "e";
  return info;
}

std::string Run(const std::string& command, int* status) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) {
    *status = -1;
    return out;
  }
  char buf[4096];
  size_t n = 0;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
  const int rc = ::pclose(pipe);
  *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return out;
}

std::string TransmissionShowHash(const std::string& torrent_path) {
  int status = 0;
  const std::string out = Run("transmission-show '" + torrent_path + "' 2>/dev/null", &status);
  if (status != 0) return "";
  const size_t at = out.find("  Hash: ");
  if (at == std::string::npos) return "";
  return out.substr(at + 8, 40);
}

}  // namespace strev::plenk::testing
