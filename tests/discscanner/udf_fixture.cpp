#include "discscanner/udf_fixture.h"

#include <filesystem>
#include <fstream>

namespace strev::discscanner::testing {

void WriteTree(const std::string& dir, const UdfNode& node) {
  for (const UdfNode& child : node.children) {
    if (child.deleted) continue;
    const std::string path = dir + "/" + child.name;
    if (child.directory) {
      std::filesystem::create_directory(path);
      WriteTree(path, child);
    } else {
      std::ofstream(path, std::ios::binary) << child.data;
    }
  }
}

std::string Pattern(size_t size, uint8_t seed) {
  std::string out(size, '\0');
  uint32_t x = 2463534242u ^ seed;
  for (size_t i = 0; i < size; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    out[i] = static_cast<char>(x & 0xFF);
  }
  return out;
}

UdfNode StandardTree() {
  UdfNode root{.name = "", .directory = true};
  UdfNode bdmv{.name = "BDMV", .directory = true};
  bdmv.children.push_back({.name = "index.bdmv", .data = "INDX0300" + Pattern(120, 1)});
  UdfNode playlist{.name = "PLAYLIST", .directory = true};
  playlist.children.push_back({.name = "00000.mpls", .data = Pattern(3000, 2), .modified = {2021, 2, 3, 4, 5, 6, 42}});
  playlist.children.push_back({.name = "gone.mpls", .data = "x", .deleted = true});
  UdfNode clipinf{.name = "CLIPINF", .directory = true};
  clipinf.children.push_back({.name = "00001.clpi", .data = Pattern(300, 3), .embedded = true});
  UdfNode stream{.name = "STREAM", .directory = true};
  stream.children.push_back({.name = "00001.m2ts", .data = Pattern(10 * 2048 + 700, 4), .extentBlocks = 3});
  stream.children.push_back({.name = "00002.m2ts", .data = Pattern(192 * 40, 5)});
  bdmv.children.push_back(std::move(playlist));
  bdmv.children.push_back(std::move(clipinf));
  bdmv.children.push_back(std::move(stream));
  root.children.push_back(std::move(bdmv));
  UdfNode certificate{.name = "CERTIFICATE", .directory = true, .embedded = true};
  certificate.children.push_back({.name = "id.bdmv", .data = Pattern(64, 6)});
  root.children.push_back(std::move(certificate));
  root.children.push_back({.name = "café.txt", .data = "latin"});
  root.children.push_back({.name = "Ärger-名前.txt", .data = "wide"});
  return root;
}

size_t FindIdentifier(const std::vector<uint8_t>& image, size_t dir_offset, const std::string& raw_name) {
  size_t off = dir_offset;
  for (int i = 0; i < 256 && off + 38 <= image.size(); ++i) {
    if ((image[off] | image[off + 1] << 8) != 257) return 0;
    const size_t l_fi = image[off + 19];
    const size_t l_iu = image[off + 36] | image[off + 37] << 8;
    const size_t name_at = off + 38 + l_iu;
    if (l_fi > 1 && std::string(image.begin() + name_at + 1, image.begin() + name_at + l_fi) == raw_name) return off;
    off += (38 + l_iu + l_fi + 3) / 4 * 4;
  }
  return 0;
}

void Store16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
  b[at] = v & 0xFF;
  b[at + 1] = v >> 8;
}

void Store32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = (v >> (8 * i)) & 0xFF;
}

void Store64(std::vector<uint8_t>& b, size_t at, uint64_t v) {
  for (int i = 0; i < 8; ++i) b[at + i] = (v >> (8 * i)) & 0xFF;
}

}  // namespace strev::discscanner::testing
