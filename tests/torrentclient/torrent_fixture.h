// Small .torrent files written by the tests themselves: bencoded by hand from the files'
// contents, so the info hash and every piece hash follow from the generation parameters.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace torrentclient_test_support {

struct FixtureFile {
  std::vector<std::string> path;  // components below the torrent's root
  std::string content;
  std::string attr;  // "p" marks a padding file
};

struct FixtureTorrent {
  std::string name;
  std::vector<FixtureFile> files;  // one file and `single` set: a single-file torrent
  bool single = false;
  std::string announce;
  std::vector<std::vector<std::string>> announce_list;
  std::string comment;
  std::string url_list;  // one web seed
  int64_t piece_length = 16384;
  int64_t meta_version = 0;  // 2 with no files: a torrent with version-2 data only

  std::string Bytes() const;
  // 40 lower-case hexadecimal digits of the SHA-1 of the info dictionary.
  std::string InfoHash() const;
  std::string Info() const;
};

// A fresh directory under the system's temporary directory, removed with everything below
// it when the value goes.
class TempDir {
 public:
  explicit TempDir(const char* prefix = "strev-tc");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string Join(const std::string& rel) const { return path_ + "/" + rel; }

 private:
  std::string path_;
};

// Writes `content` to `path`, creating missing directories.
void WriteFile(const std::string& path, const std::string& content);
std::string ReadFile(const std::string& path);

}  // namespace torrentclient_test_support
