// A real directory tree in a fresh temporary directory, removed with the fixture.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace strev::testing {

class TempTree {
 public:
  TempTree() {
    std::string base = std::getenv("TMPDIR") != nullptr ? std::getenv("TMPDIR") : "/tmp";
    std::string pattern = base + "/strev-test-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
      ADD_FAILURE() << "mkdtemp failed";
      return;
    }
    // The final path, so that expectations compare with resolved paths.
    root_ = std::filesystem::canonical(pattern).string();
  }
  ~TempTree() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  const std::string& root() const { return root_; }
  std::string Path(std::string_view rel) const { return rel.empty() ? root_ : root_ + "/" + std::string(rel); }

  std::string MakeDir(std::string_view rel) const {
    std::string p = Path(rel);
    std::filesystem::create_directories(p);
    return p;
  }
  std::string WriteFile(std::string_view rel, std::string_view content = "") const {
    std::string p = Path(rel);
    std::filesystem::create_directories(std::filesystem::path(p).parent_path());
    std::ofstream(p, std::ios::binary) << content;
    return p;
  }
  std::string Symlink(std::string_view target, std::string_view rel) const {
    std::string p = Path(rel);
    std::filesystem::create_directories(std::filesystem::path(p).parent_path());
    if (::symlink(std::string(target).c_str(), p.c_str()) != 0) ADD_FAILURE() << "symlink " << p;
    return p;
  }
  std::string Read(std::string_view rel) const {
    std::ifstream in(Path(rel), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  bool Exists(std::string_view rel) const {
    struct stat st;
    return ::lstat(Path(rel).c_str(), &st) == 0;
  }

 private:
  std::string root_;
};

}  // namespace strev::testing
