#include "discscanner/internal/fs/udf/reader.h"

#include <algorithm>

#include "base/strings.h"
#include "discscanner/internal/fs/udf/volume.h"
#include "discscanner/internal/util/path.h"

namespace strev::discscanner::fs::udf {

namespace {

ICBLocation LocationOf(const LongAD& icb) {
  return {icb.ExtentLocation.PartitionReferenceNumber, icb.ExtentLocation.LogicalBlockNumber};
}

// Names that would change the meaning of a path built from them.
bool IsUsableName(std::string_view name) {
  if (name == "." || name == "..") return false;
  return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

}  // namespace

Reader::~Reader() = default;

Result<std::unique_ptr<Reader>> Reader::NewReader(const std::string& path) {
  auto volume = TRY(openVolume(path));
  return std::unique_ptr<Reader>(new Reader(std::move(volume)));
}

Result<void> Reader::Close() { return volume_->image->Close(); }

std::string Reader::GetVolumeLabel() const { return volume_->volumeLabel; }

Result<std::shared_ptr<Directory>> Reader::ReadDirectory(std::string_view path) {
  if (!volume_->fileSetDesc) return Error::New("file set descriptor not loaded");
  auto dir = std::make_shared<Directory>(volume_, "", "/", volume_->rootICB,
                                         std::vector<ICBLocation>{LocationOf(volume_->rootICB)});
  TRY(dir->ensureEntries());
  if (path.empty() || path == "/") return dir;
  if (path.front() == '/') path.remove_prefix(1);
  for (std::string_view part : Split(path, "/")) {
    if (part.empty()) continue;
    auto children = TRY(dir->GetDirectories());
    auto it = std::find_if(children.begin(), children.end(),
                           [&](const std::shared_ptr<Directory>& d) { return EqualFold(d->Name(), part); });
    if (it == children.end()) return Errorf("directory not found: {}", part);
    dir = *it;
    TRY(dir->ensureEntries());
  }
  return dir;
}

Directory::Directory(std::shared_ptr<const Volume> volume, std::string name, std::string path, LongAD icb,
                     std::vector<ICBLocation> ancestry)
    : volume_(std::move(volume)), name_(std::move(name)), path_(std::move(path)), icb_(icb),
      ancestry_(std::move(ancestry)) {}

Result<void> Directory::ensureEntries() {
  std::call_once(entriesOnce_, [this] {
    if (auto ok = readEntries(); !ok) entriesErr_ = ok.error();
  });
  if (entriesErr_) return *entriesErr_;
  return Ok();
}

Result<void> Directory::readEntries() {
  const Volume::EntryWithData e = TRY(volume_->readFileEntryWithData(icb_));
  const FileEntry& fe = e.entry;
  if (fe.ICB.AllocationType() == kAllocEmbedded ||
      (fe.LengthOfAllocationDescriptors == 0 && fe.InformationLength != 0)) {
    const ByteSpan data = TRY(volume_->embeddedData(e, "directory"));
    walkIdentifiers(data, true);
    return Ok();
  }
  for (const allocationDescriptor& ad :
       volume_->readAllocationDescriptors(e, icb_.ExtentLocation.PartitionReferenceNumber)) {
    TRY(readDirectoryData(ad.length, ad.lbn, ad.pref));
  }
  return Ok();
}

Result<void> Directory::readDirectoryData(uint32_t length, uint32_t block, uint16_t pref) {
  const uint32_t location = TRY(volume_->resolveLBAddr(block, pref));
  // Bounded by the image: a declared length beyond it fails before anything is allocated.
  const util::Bytes data = TRY(volume_->image->ReadAt(static_cast<uint64_t>(location) * volume_->blockSize, length));
  walkIdentifiers(data, false);
  return Ok();
}

void Directory::walkIdentifiers(ByteSpan data, bool whole_names_only) {
  size_t offset = 0;
  while (offset < data.size() && data.size() - offset >= kFileIdentifierSize) {
    const ByteSpan fixed = data.subspan(offset, kFileIdentifierSize);
    FileIdentifierDescriptor fid;
    fid.FileCharacteristics = fixed[18];
    fid.LengthOfFileIdentifier = fixed[19];
    fid.ICB = DecodeLongAD(fixed, 20);
    fid.LengthOfImplementationUse = LE16(fixed, 36);
    const size_t name_start = offset + kFileIdentifierSize + fid.LengthOfImplementationUse;
    if (name_start < data.size()) {
      const size_t available = data.size() - name_start;
      if (!whole_names_only || fid.LengthOfFileIdentifier <= available) {
        fid.fileName = decodeString(data.subspan(name_start, std::min<size_t>(fid.LengthOfFileIdentifier, available)));
      }
    }
    const size_t record = kFileIdentifierSize + fid.LengthOfImplementationUse + fid.LengthOfFileIdentifier;
    offset += (record + 3) / 4 * 4;
    if ((fid.FileCharacteristics & kFileDeleted) != 0) continue;
    entries_.push_back(std::move(fid));
  }
}

Result<std::vector<std::shared_ptr<File>>> Directory::GetFiles() {
  TRY(ensureEntries());
  std::vector<std::shared_ptr<File>> files;
  for (const FileIdentifierDescriptor& fid : entries_) {
    if ((fid.FileCharacteristics & kFileDirectory) != 0) continue;
    std::string name = fid.fileName.empty() ? "unknown" : fid.fileName;
    if (!IsUsableName(name)) return Errorf("directory {}: invalid entry name {}", path_, Quote(name));
    files.push_back(std::make_shared<File>(volume_, std::move(name), fid.ICB));
  }
  return files;
}

Result<std::vector<std::shared_ptr<Directory>>> Directory::GetDirectories() {
  TRY(ensureEntries());
  std::vector<std::shared_ptr<Directory>> dirs;
  for (const FileIdentifierDescriptor& fid : entries_) {
    if ((fid.FileCharacteristics & kFileDirectory) == 0 || (fid.FileCharacteristics & kFileParent) != 0) continue;
    std::string name = fid.fileName.empty() ? "unknown" : fid.fileName;
    if (!IsUsableName(name)) return Errorf("directory {}: invalid entry name {}", path_, Quote(name));
    const ICBLocation location = LocationOf(fid.ICB);
    if (std::find(ancestry_.begin(), ancestry_.end(), location) != ancestry_.end()) {
      return Errorf("directory {}: entry {} leads back to an enclosing directory", path_, Quote(name));
    }
    if (ancestry_.size() >= kMaxDirectoryDepth) {
      return Errorf("directory {}: nested deeper than {} levels", path_, kMaxDirectoryDepth);
    }
    std::vector<ICBLocation> ancestry = ancestry_;
    ancestry.push_back(location);
    std::string path = util::JoinPath(path_, name);
    dirs.push_back(std::make_shared<Directory>(volume_, std::move(name), std::move(path), fid.ICB, std::move(ancestry)));
  }
  return dirs;
}

}  // namespace strev::discscanner::fs::udf
