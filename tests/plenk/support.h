// Shared pieces of the torrent library's tests: temporary trees of generated files, a
// single-threaded reference for piece hashes and info dictionaries, and transmission-show
// as an outside reader of the torrents made here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace strev::plenk::testing {

// A directory removed with everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(std::string_view rel) const { return path_ + "/" + std::string(rel); }

 private:
  std::string path_;
};

// `size` deterministic pseudo-random bytes; different seeds give different bytes.
std::string Bytes(int64_t size, uint32_t seed);
// Writes the file, creating its parent directories.
void WriteFile(const std::string& path, std::string_view bytes);
std::string ReadFile(const std::string& path);

// One content file of the reference: its path inside the torrent and its bytes.
struct RefFile {
  std::vector<std::string> path;
  std::string bytes;
};

// The piece hashes of the files' concatenated bytes, hashed one piece after another.
std::string RefPieces(const std::vector<RefFile>& files, int64_t piece_length);
// The info dictionary a creation must write, spelled out key by key: "length" for a single
// file (single = true), else "files"; "private" always.
std::string RefInfo(const std::string& name, const std::vector<RefFile>& files, int64_t piece_length, bool single,
                    bool is_private);
// 40 lower-case hexadecimal digits of SHA-1.
std::string Sha1Hex(std::string_view bytes);

// The "Hash:" that transmission-show prints for the torrent (empty when it cannot read it).
std::string TransmissionShowHash(const std::string& torrent_path);
// Runs a shell command; its standard output, and its exit status in `status`.
std::string Run(const std::string& command, int* status);

}  // namespace strev::plenk::testing
