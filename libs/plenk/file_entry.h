// One content file of a hashing or verification run.
#pragma once

#include <cstdint>
#include <string>

namespace strev::plenk {

struct fileEntry {
  std::string path;        // the file whose bytes are read (for a link: its resolved target)
  std::string sourcePath;  // the path met during the walk: orders the files and names them in the torrent
  int64_t length = 0;      // bytes
  int64_t offset = 0;      // start of the file in the concatenated content

  friend bool operator==(const fileEntry&, const fileEntry&) = default;
};

}  // namespace strev::plenk
