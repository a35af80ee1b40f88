#include "discscanner/internal/fs/iso.h"

#include "base/strings.h"
#include "discscanner/internal/fs/pattern.h"
#include "discscanner/internal/util/path.h"

namespace strev::discscanner::fs {

namespace {

std::string LastElement(const std::string& normalized) {
  if (normalized == "/") return "/";
  return util::BaseName(normalized);
}

class isoFileInfo : public FileInfo {
 public:
  isoFileInfo(std::string name, std::string full_path, std::shared_ptr<udf::File> file)
      : name_(std::move(name)), fullPath_(std::move(full_path)), file_(std::move(file)) {}
  std::string Extension() const override {
    const size_t dot = name_.rfind('.');
    return dot == std::string::npos ? std::string() : name_.substr(dot);
  }
  std::string FullName() const override { return fullPath_; }
  bool IsDirectory() const override { return false; }
  int64_t Length() const override { return file_ ? file_->Size() : 0; }
  Time ModTime() const override { return file_ ? file_->ModTime() : Time{}; }
  std::string Name() const override { return name_; }
  Result<std::unique_ptr<util::ReadCloser>> OpenRead() const override {
    if (!file_) return Error::New("file not initialized");
    return file_->Open();
  }

 private:
  std::string name_;
  std::string fullPath_;
  std::shared_ptr<udf::File> file_;
};

class isoDirectoryInfo : public DirectoryInfo {
 public:
  isoDirectoryInfo(std::string name, std::string full_path, std::weak_ptr<ISOFileSystemImpl> fs,
                   std::shared_ptr<udf::Directory> dir)
      : name_(std::move(name)), fullPath_(std::move(full_path)), fs_(std::move(fs)), dir_(std::move(dir)) {}

  bool Exists() const override { return dir_ != nullptr; }
  std::string FullName() const override { return fullPath_; }
  std::string Name() const override { return name_; }
  // The path: the UDF reader refuses entries that lead back to a directory on their own path,
  // so a path names one place in the tree.
  std::string Identity() const override { return fullPath_; }

  Result<std::vector<FileInfoPtr>> GetFiles() override {
    if (!dir_) return Error::New("directory not initialized");
    auto files = TRY(dir_->GetFiles());
    std::vector<FileInfoPtr> out;
    out.reserve(files.size());
    for (auto& file : files) {
      std::string name = file->Name();
      out.push_back(std::make_shared<isoFileInfo>(name, util::JoinPath(fullPath_, name), file));
    }
    return out;
  }

  Result<std::vector<DirectoryInfoPtr>> GetDirectories() override {
    if (!dir_) return Error::New("directory not initialized");
    auto dirs = TRY(dir_->GetDirectories());
    auto fs = fs_.lock();
    std::vector<DirectoryInfoPtr> out;
    out.reserve(dirs.size());
    for (auto& dir : dirs) {
      const std::string full = util::JoinPath(fullPath_, dir->Name());
      if (fs) {
        out.push_back(fs->Cached(full, dir));
      } else {
        out.push_back(std::make_shared<isoDirectoryInfo>(dir->Name(), full, fs_, dir));
      }
    }
    return out;
  }

  Result<std::vector<FileInfoPtr>> GetFilesPattern(std::string_view pattern) override {
    auto files = TRY(GetFiles());
    std::vector<FileInfoPtr> out;
    for (auto& file : files) {
      const bool match = TRY(MatchPattern(pattern, file->Name()));
      if (match) out.push_back(file);
    }
    return out;
  }

  Result<DirectoryInfoPtr> GetDirectory(std::string_view name) override {
    auto dirs = TRY(GetDirectories());
    for (auto& dir : dirs) {
      if (EqualFold(dir->Name(), name)) return dir;
    }
    return Errorf("directory not found: {}", name);
  }

  Result<FileInfoPtr> GetFile(std::string_view name) override {
    auto files = TRY(GetFiles());
    for (auto& file : files) {
      if (EqualFold(file->Name(), name)) return file;
    }
    return Errorf("file not found: {}", name);
  }

 private:
  std::string name_;
  std::string fullPath_;
  std::weak_ptr<ISOFileSystemImpl> fs_;
  std::shared_ptr<udf::Directory> dir_;
};

}  // namespace

std::string normalizePath(std::string_view path) {
  if (path.size() > 1 && path.starts_with("./")) path.remove_prefix(2);
  if (path.starts_with("/")) path.remove_prefix(1);
  std::string rest(path);
  for (char& c : rest) {
    if (c == '\\') c = '/';
  }
  return "/" + rest;
}

DirectoryInfoPtr ISOFileSystemImpl::Cached(const std::string& full_path, std::shared_ptr<udf::Directory> dir) {
  dirCache_[full_path] = dir;
  return std::make_shared<isoDirectoryInfo>(dir->Name(), full_path, weak_from_this(), std::move(dir));
}

Result<void> ISOFileSystemImpl::Mount(const std::string& image_path) {
  if (mounted_) return Error::New("ISO already mounted");
  auto reader = udf::Reader::NewReader(image_path);
  if (!reader) return Wrap(reader.error(), "failed to open UDF volume");
  udfReader_ = std::move(*reader);
  isoPath_ = image_path;
  volumeLabel_ = udfReader_->GetVolumeLabel();
  mounted_ = true;
  return Ok();
}

Result<void> ISOFileSystemImpl::Unmount() {
  if (!mounted_) return Ok();
  TRY(udfReader_->Close());
  udfReader_.reset();
  mounted_ = false;
  dirCache_.clear();
  return Ok();
}

Result<DirectoryInfoPtr> ISOFileSystemImpl::GetDirectoryInfo(std::string_view path) {
  if (!mounted_) return Error::New("ISO not mounted");
  const std::string key = normalizePath(path);
  std::shared_ptr<udf::Directory> dir;
  if (auto it = dirCache_.find(key); it != dirCache_.end()) {
    dir = it->second;
  } else {
    auto read = udfReader_->ReadDirectory(key);
    if (!read) return Wrap(read.error(), "failed to read directory");
    dir = *read;
    dirCache_[key] = dir;
  }
  return DirectoryInfoPtr(std::make_shared<isoDirectoryInfo>(LastElement(key), key, weak_from_this(), dir));
}

Result<FileInfoPtr> ISOFileSystemImpl::GetFileInfo(std::string_view path) {
  const std::string key = normalizePath(path);
  if (key == "/") return Error::New("/ is a directory, not a file");
  const size_t slash = key.rfind('/');
  auto dir = TRY(GetDirectoryInfo(slash == 0 ? "/" : key.substr(0, slash)));
  return dir->GetFile(key.substr(slash + 1));
}

std::shared_ptr<ISOFileSystemImpl> NewISOFileSystem() { return std::make_shared<ISOFileSystemImpl>(); }

}  // namespace strev::discscanner::fs
