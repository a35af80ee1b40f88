// File: an open file that closes itself.
//
// Move-only owner of one descriptor. `Close` reports the close failure (which may carry a
// delayed write error); the destructor closes silently when the owner did not.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "base/result.h"

namespace strev::pathing {

class File {
 public:
  File() = default;
  // Takes ownership of `fd`; `name` is used in error texts only.
  File(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  bool is_open() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  const std::string& name() const { return name_; }

  // Writes all of `data`, retrying short writes and interrupted calls.
  Result<void> WriteAll(std::string_view data);
  // Reads until the end of the file or until `limit` bytes have been read.
  Result<std::string> ReadAtMost(size_t limit);
  // Closes the descriptor; a second call does nothing.
  Result<void> Close();

 private:
  int fd_ = -1;
  std::string name_;
};

}  // namespace strev::pathing
