#include "discscanner/support.h"

#include <cstdlib>
#include <cstring>

namespace strev::discscanner::testing {

namespace {

class MemoryReader : public util::ReadCloser {
 public:
  explicit MemoryReader(const std::vector<uint8_t>& data) : data_(data) {}
  Result<size_t> Read(uint8_t* buffer, size_t size) override {
    const size_t n = std::min(size, data_.size() - pos_);
    if (n > 0) std::memcpy(buffer, data_.data() + pos_, n);
    pos_ += n;
    return n;
  }
  Result<void> Close() override { return Ok(); }

 private:
  const std::vector<uint8_t>& data_;
  size_t pos_ = 0;
};

}  // namespace

TempDir::TempDir() {
  std::string templ = (std::filesystem::temp_directory_path() / "strev-disc-test-XXXXXX").string();
  char* made = ::mkdtemp(templ.data());
  if (made == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = made;
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string MemoryFile::Extension() const {
  const size_t dot = name_.rfind('.');
  return dot == std::string::npos ? "" : name_.substr(dot);
}

Result<std::unique_ptr<util::ReadCloser>> MemoryFile::OpenRead() const {
  return std::unique_ptr<util::ReadCloser>(new MemoryReader(data_));
}

std::shared_ptr<MemoryFile> MemFile(std::string name, std::vector<uint8_t> data, std::string full_name) {
  return std::make_shared<MemoryFile>(std::move(name), std::move(data), std::move(full_name));
}

std::vector<uint8_t> ReadWhole(const fs::FileInfo& file) {
  auto reader = file.OpenRead();
  if (!reader) {
    ADD_FAILURE() << "open " << file.FullName() << ": " << reader.error().message();
    return {};
  }
  auto data = util::ReadAll(**reader);
  (void)(*reader)->Close();
  if (!data) {
    ADD_FAILURE() << "read " << file.FullName() << ": " << data.error().message();
    return {};
  }
  return *data;
}

std::vector<uint8_t> Bytes(std::string_view text) { return std::vector<uint8_t>(text.begin(), text.end()); }

}  // namespace strev::discscanner::testing
