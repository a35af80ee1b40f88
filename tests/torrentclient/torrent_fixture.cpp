#include "torrentclient/torrent_fixture.h"

#include <openssl/sha.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace torrentclient_test_support {

namespace {

std::string Str(const std::string& s) { return std::to_string(s.size()) + ":" + s; }
std::string Int(int64_t v) { return "i" + std::to_string(v) + "e"; }

std::string Sha1(const std::string& data) {
  unsigned char d[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(data.data()), data.size(), d);
  return std::string(reinterpret_cast<char*>(d), SHA_DIGEST_LENGTH);
}

}  // namespace

std::string FixtureTorrent::Info() const {
  std::string content;
  for (const auto& f : files) content += f.content;
  std::string pieces;
  if (!(meta_version == 2 && files.empty())) {
    for (size_t off = 0; off < content.size(); off += static_cast<size_t>(piece_length)) {
      pieces += Sha1(content.substr(off, static_cast<size_t>(piece_length)));
    }
  }
  std::string info = "d";
  if (!single && !files.empty()) {
    info += "5:filesl";
    for (const auto& f : files) {
      info += "d";
      if (!f.attr.empty()) info += "4:attr" + Str(f.attr);
      info += "6:length" + Int(static_cast<int64_t>(f.content.size())) + "4:pathl";
      for (const auto& c : f.path) info += Str(c);
      info += "ee";
    }
    info += "e";
  }
  if (single && !files.empty()) info += "6:length" + Int(static_cast<int64_t>(files[0].content.size()));
  if (meta_version != 0) info += "12:meta version" + Int(meta_version);
  info += "4:name" + Str(name) + "12:piece length" + Int(piece_length);
  if (!pieces.empty()) info += "6:pieces" + Str(pieces);
  info += "7:privatei1ee";
  return info;
}

std::string FixtureTorrent::Bytes() const {
  std::string out = "d";
  if (!announce.empty()) out += "8:announce" + Str(announce);
  if (!announce_list.empty()) {
    out += "13:announce-listl";
    for (const auto& tier : announce_list) {
      out += "l";
      for (const auto& url : tier) out += Str(url);
      out += "e";
    }
    out += "e";
  }
  if (!comment.empty()) out += "7:comment" + Str(comment);
  out += "4:info" + Info();
  if (!url_list.empty()) out += "8:url-list" + Str(url_list);
  return out + "e";
}

std::string FixtureTorrent::InfoHash() const {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : Sha1(Info())) {
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 15]);
  }
  return out;
}

TempDir::TempDir(const char* prefix) {
  std::string tmpl = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
  path_ = mkdtemp(tmpl.data());
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

void WriteFile(const std::string& path, const std::string& content) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace torrentclient_test_support
