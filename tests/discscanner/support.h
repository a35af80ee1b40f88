// Helpers shared by the disc scanner's tests: a temporary directory, an in-memory disc file and
// reading a whole stream.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "discscanner/internal/fs/fs.h"

namespace strev::discscanner::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string Join(std::string_view name) const { return path_ + "/" + std::string(name); }

 private:
  std::string path_;
};

// A disc file whose bytes are held in memory, for parser tests that need no file system.
class MemoryFile : public fs::FileInfo {
 public:
  MemoryFile(std::string name, std::vector<uint8_t> data, std::string full_name = "")
      : name_(std::move(name)), fullName_(full_name.empty() ? name_ : std::move(full_name)), data_(std::move(data)) {}
  std::string Extension() const override;
  std::string FullName() const override { return fullName_; }
  bool IsDirectory() const override { return false; }
  int64_t Length() const override { return static_cast<int64_t>(data_.size()); }
  Time ModTime() const override { return Time{}; }
  std::string Name() const override { return name_; }
  Result<std::unique_ptr<util::ReadCloser>> OpenRead() const override;

 private:
  std::string name_;
  std::string fullName_;
  std::vector<uint8_t> data_;
};

std::shared_ptr<MemoryFile> MemFile(std::string name, std::vector<uint8_t> data, std::string full_name = "");

// All bytes of a file, or a test failure.
std::vector<uint8_t> ReadWhole(const fs::FileInfo& file);

std::vector<uint8_t> Bytes(std::string_view text);

}  // namespace strev::discscanner::testing
