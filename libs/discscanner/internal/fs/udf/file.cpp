// UDF files: their facts and the readers over their bytes.
#include <algorithm>
#include <cstring>

#include "discscanner/internal/fs/udf/reader.h"
#include "discscanner/internal/fs/udf/volume.h"

namespace strev::discscanner::fs::udf {

namespace {

struct extent {
  int64_t fileStart = 0;
  int64_t fileEnd = 0;
  uint64_t physOff = 0;
};

// One contiguous run of the image.
class fileReader : public util::ReadCloser {
 public:
  fileReader(std::shared_ptr<const Volume> volume, uint64_t offset, int64_t size)
      : volume_(std::move(volume)), offset_(offset), size_(size) {}

  Result<size_t> Read(uint8_t* buffer, size_t size) override {
    if (position_ >= size_ || size == 0) return size_t{0};
    const size_t want = static_cast<size_t>(std::min<int64_t>(size_ - position_, static_cast<int64_t>(size)));
    const size_t n = TRY(volume_->image->ReadSomeAt(buffer, want, offset_ + static_cast<uint64_t>(position_)));
    // The file's extent lies beyond the end of the image.
    if (n == 0) return ErrUnexpectedEOF;
    position_ += static_cast<int64_t>(n);
    return n;
  }
  Result<void> Close() override { return Ok(); }

 private:
  std::shared_ptr<const Volume> volume_;
  uint64_t offset_;
  int64_t size_;
  int64_t position_ = 0;
};

// The extents of a file, back to back.
class extentReader : public util::ReadCloser {
 public:
  extentReader(std::shared_ptr<const Volume> volume, std::vector<extent> extents, int64_t size)
      : volume_(std::move(volume)), extents_(std::move(extents)), size_(size) {}

  Result<size_t> Read(uint8_t* buffer, size_t size) override {
    if (pos_ >= size_ || size == 0) return size_t{0};
    const size_t want = static_cast<size_t>(std::min<int64_t>(size_ - pos_, static_cast<int64_t>(size)));
    size_t done = 0;
    while (done < want && idx_ < extents_.size()) {
      const extent& e = extents_[idx_];
      if (pos_ < e.fileStart) pos_ = e.fileStart;
      if (pos_ >= e.fileEnd) {
        ++idx_;
        continue;
      }
      const size_t take = static_cast<size_t>(std::min<int64_t>(e.fileEnd - pos_, static_cast<int64_t>(want - done)));
      auto n = volume_->image->ReadSomeAt(buffer + done, take, e.physOff + static_cast<uint64_t>(pos_ - e.fileStart));
      if (!n) {
        if (done > 0) return done;
        return n.error();
      }
      // An extent that the image does not hold in full: the file cannot be read whole, and
      // going on with the next extent would shift every later byte.
      if (*n < take) {
        done += *n;
        pos_ += static_cast<int64_t>(*n);
        if (done > 0) return done;
        return ErrUnexpectedEOF;
      }
      done += *n;
      pos_ += static_cast<int64_t>(*n);
    }
    return done;
  }
  Result<void> Close() override { return Ok(); }

 private:
  std::shared_ptr<const Volume> volume_;
  std::vector<extent> extents_;
  int64_t size_;
  int64_t pos_ = 0;
  size_t idx_ = 0;
};

// Data that the file entry itself holds.
class embeddedReader : public util::ReadCloser {
 public:
  explicit embeddedReader(util::Bytes data) : data_(std::move(data)) {}
  Result<size_t> Read(uint8_t* buffer, size_t size) override {
    const size_t n = std::min(size, data_.size() - pos_);
    if (n > 0) std::memcpy(buffer, data_.data() + pos_, n);
    pos_ += n;
    return n;
  }
  Result<void> Close() override { return Ok(); }

 private:
  util::Bytes data_;
  size_t pos_ = 0;
};

}  // namespace

File::File(std::shared_ptr<const Volume> volume, std::string name, LongAD icb)
    : volume_(std::move(volume)), name_(std::move(name)), icb_(icb) {}

Result<void> File::fillFacts() {
  if (sizeKnown_) return Ok();
  const Volume::EntryWithData e = TRY(volume_->readFileEntryWithData(icb_));
  size_ = static_cast<int64_t>(e.entry.InformationLength);
  modTime_ = convertTimestamp(e.entry.ModificationTime);
  sizeKnown_ = true;
  modTimeKnown_ = true;
  return Ok();
}

int64_t File::Size() {
  std::lock_guard lock(factsMu_);
  (void)fillFacts();
  return sizeKnown_ ? size_ : 0;
}

Time File::ModTime() {
  std::lock_guard lock(factsMu_);
  (void)fillFacts();
  return modTimeKnown_ ? modTime_ : Time{};
}

Result<std::unique_ptr<util::ReadCloser>> File::Open() {
  const Volume::EntryWithData e = TRY(volume_->readFileEntryWithData(icb_));
  int64_t size = static_cast<int64_t>(e.entry.InformationLength);
  if (size < 0) size = 0;
  if (e.entry.ICB.AllocationType() == kAllocEmbedded) {
    const ByteSpan data = TRY(volume_->embeddedData(e, "file"));
    const size_t n = static_cast<size_t>(std::min<int64_t>(size, static_cast<int64_t>(data.size())));
    return std::unique_ptr<util::ReadCloser>(new embeddedReader(util::Bytes(data.begin(), data.begin() + n)));
  }
  const auto descs = volume_->readAllocationDescriptors(e, icb_.ExtentLocation.PartitionReferenceNumber);
  if (descs.empty()) return Error::New("no allocation descriptors found");
  std::vector<extent> extents;
  int64_t covered = 0;
  for (const allocationDescriptor& ad : descs) {
    if (ad.length == 0) continue;
    if (covered >= size) break;
    const uint32_t block = TRY(volume_->resolveLBAddr(ad.lbn, ad.pref));
    const int64_t take = std::min<int64_t>(ad.length, size - covered);
    extents.push_back({covered, covered + take, static_cast<uint64_t>(block) * volume_->blockSize});
    covered += take;
  }
  if (extents.empty()) return std::unique_ptr<util::ReadCloser>(new fileReader(volume_, 0, 0));
  if (extents.size() == 1) {
    return std::unique_ptr<util::ReadCloser>(new fileReader(volume_, extents[0].physOff, extents[0].fileEnd));
  }
  return std::unique_ptr<util::ReadCloser>(new extentReader(volume_, std::move(extents), size));
}

}  // namespace strev::discscanner::fs::udf
