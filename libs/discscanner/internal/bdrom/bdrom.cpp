// Opening a disc: the file system, the BDMV directory, the disc flags, size and title, and the
// tables of playlist, clip information, stream and interleaved files.
#include "discscanner/internal/bdrom/bdrom.h"

#include <sys/stat.h>

#include <deque>
#include <set>

#include "base/strings.h"
#include "discscanner/internal/fs/disk.h"
#include "discscanner/internal/fs/iso.h"
#include "discscanner/internal/util/path.h"

namespace strev::discscanner::bdrom {

namespace {

// Walks below the given folder go no deeper than this, so that no tree can keep them going.
constexpr int kMaxWalkDepth = 32;

// Breadth-first walk: `visit` sees each directory once (by identity), the root first, and
// returns the sub-directories to queue; it returns false in `stop` to end the walk.
struct walkEntry {
  fs::DirectoryInfoPtr dir;
  int depth = 0;
};

class treeWalk {
 public:
  explicit treeWalk(const fs::DirectoryInfoPtr& root) {
    if (!root) return;
    mark(*root);
    queue_.push_back({root, 0});
  }
  bool empty() const { return queue_.empty(); }
  walkEntry pop() {
    walkEntry e = queue_.front();
    queue_.pop_front();
    return e;
  }
  // False for a directory met before, or one that would go too deep.
  bool admit(const fs::DirectoryInfo& dir, int depth) {
    if (depth > kMaxWalkDepth) return false;
    return mark(dir);
  }
  void push(fs::DirectoryInfoPtr dir, int depth) { queue_.push_back({std::move(dir), depth}); }

 private:
  bool mark(const fs::DirectoryInfo& dir) {
    const std::string id = dir.Identity();
    if (id.empty()) return true;
    return visited_.insert(id).second;
  }
  std::deque<walkEntry> queue_;
  std::set<std::string> visited_;
};

bool directoryExistsFS(const fs::DirectoryInfoPtr& dir, std::string_view name) {
  return dir && dir->GetDirectory(name).has_value();
}

bool fileExistsFS(const fs::DirectoryInfoPtr& dir, std::string_view name) {
  return dir && dir->GetFile(name).has_value();
}

bool qualifiesAsBDMV(const fs::DirectoryInfoPtr& dir) {
  return EqualFold(dir->Name(), "BDMV") && (directoryExistsFS(dir, "PLAYLIST") || directoryExistsFS(dir, "STREAM"));
}

std::string ExtensionOf(std::string_view name) {
  const size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? "" : std::string(name.substr(dot));
}

// Whether `path` names an image rather than a folder: its name ends in ".iso" and it is not a
// directory. A folder that happens to be called "Movie.iso" is a folder.
bool IsImagePath(const std::string& path) {
  if (!HasSuffix(ToLower(path), ".iso")) return false;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return false;
  return true;
}

// The files of one kind: the lower-case pattern, else the upper-case one. A listing that fails
// both ways is recorded under the directory's name.
std::vector<fs::FileInfoPtr> ListKind(const fs::DirectoryInfoPtr& dir, std::string_view lower, std::string_view upper,
                                      std::map<std::string, Error>& errors) {
  if (!dir) return {};
  auto files = dir->GetFilesPattern(lower);
  if (files && !files->empty()) return std::move(*files);
  files = dir->GetFilesPattern(upper);
  if (!files) {
    errors.insert_or_assign(ToUpper(dir->Name()), Wrapf(files.error(), "list {}", dir->FullName()));
    return {};
  }
  return std::move(*files);
}

}  // namespace

Result<fs::DirectoryInfoPtr> findBDMVDirectory(const fs::DirectoryInfoPtr& root) {
  if (!root) return ErrNoBDStructure;
  if (qualifiesAsBDMV(root)) return root;
  treeWalk walk(root);
  while (!walk.empty()) {
    const walkEntry e = walk.pop();
    auto dirs = e.dir->GetDirectories();
    if (!dirs) continue;
    for (auto& sub : *dirs) {
      if (!walk.admit(*sub, e.depth + 1)) continue;
      if (qualifiesAsBDMV(sub)) return sub;
      walk.push(sub, e.depth + 1);
    }
  }
  return ErrNoBDStructure;
}

uint64_t getDirectorySizeFS(const fs::DirectoryInfoPtr& dir) {
  uint64_t size = 0;
  treeWalk walk(dir);
  while (!walk.empty()) {
    const walkEntry e = walk.pop();
    if (auto files = e.dir->GetFiles()) {
      for (const auto& f : *files) {
        if (!EqualFold(ExtensionOf(f->Name()), ".ssif") && f->Length() > 0) size += static_cast<uint64_t>(f->Length());
      }
    }
    if (auto dirs = e.dir->GetDirectories()) {
      for (auto& sub : *dirs) {
        if (EqualFold(ExtensionOf(sub->Name()), ".ssif")) continue;
        if (walk.admit(*sub, e.depth + 1)) walk.push(sub, e.depth + 1);
      }
    }
  }
  return size;
}

fs::FileInfoPtr findFileCaseInsensitive(const fs::DirectoryInfoPtr& dir, std::string_view name) {
  treeWalk walk(dir);
  while (!walk.empty()) {
    const walkEntry e = walk.pop();
    if (auto files = e.dir->GetFiles()) {
      for (const auto& f : *files) {
        if (EqualFold(f->Name(), name)) return f;
      }
    }
    if (auto dirs = e.dir->GetDirectories()) {
      for (auto& sub : *dirs) {
        if (walk.admit(*sub, e.depth + 1)) walk.push(sub, e.depth + 1);
      }
    }
  }
  return nullptr;
}

Result<std::vector<uint8_t>> readFileHeader(const fs::FileInfoPtr& file, int64_t n) {
  if (!file || n <= 0) return Error::New("invalid file");
  auto reader = TRY(file->OpenRead());
  std::vector<uint8_t> bytes(static_cast<size_t>(n));
  auto got = reader->Read(bytes.data(), bytes.size());
  (void)reader->Close();
  if (!got) return got.error();
  if (*got == 0) return util::ErrEOF;
  bytes.resize(*got);
  return bytes;
}

BDROM::~BDROM() { Close(); }

void BDROM::Close() {
  if (cleanup) cleanup();
}

Result<std::unique_ptr<BDROM>> New(const std::string& path, const settings::Settings& settings) {
  std::shared_ptr<fs::FileSystem> file_system;
  std::string root_path;
  std::string label;
  std::function<void()> cleanup = [] {};
  if (IsImagePath(path)) {
    auto iso = fs::NewISOFileSystem();
    TRY(iso->Mount(path));
    root_path = "/";
    label = iso->GetVolumeLabel();
    cleanup = [iso] { (void)iso->Unmount(); };
    file_system = iso;
  } else {
    file_system = fs::NewDiskFileSystem();
    root_path = path;
  }

  auto root = file_system->GetDirectoryInfo(root_path);
  if (!root) {
    cleanup();
    return root.error();
  }
  auto bdmv = findBDMVDirectory(*root);
  if (!bdmv) {
    cleanup();
    return bdmv.error();
  }

  auto disc = std::make_unique<BDROM>();
  disc->Path = path;
  disc->Settings = settings;
  disc->fileSystem = file_system;
  disc->rootDirectory = *root;
  disc->bdmvDirectory = *bdmv;
  disc->DirectoryRoot = disc->rootDirectory->FullName();
  disc->DirectoryBDMV = disc->bdmvDirectory->FullName();
  disc->cleanup = std::move(cleanup);

  auto lookup = [](const fs::DirectoryInfoPtr& parent, std::string_view name, fs::DirectoryInfoPtr& handle,
                   std::string& full_name) {
    if (!parent) return;
    if (auto dir = parent->GetDirectory(name)) {
      handle = *dir;
      full_name = handle->FullName();
    }
  };
  lookup(disc->bdmvDirectory, "BDJO", disc->bdjoDirectory, disc->DirectoryBDJO);
  lookup(disc->bdmvDirectory, "CLIPINF", disc->clipinfDirectory, disc->DirectoryCLIPINF);
  lookup(disc->bdmvDirectory, "PLAYLIST", disc->playlistDirectory, disc->DirectoryPLAYLIST);
  lookup(disc->bdmvDirectory, "STREAM", disc->streamDirectory, disc->DirectorySTREAM);
  lookup(disc->streamDirectory, "SSIF", disc->ssifDirectory, disc->DirectorySSIF);
  lookup(disc->bdmvDirectory, "META", disc->metaDirectory, disc->DirectoryMeta);
  lookup(disc->rootDirectory, "SNP", disc->snpDirectory, disc->DirectorySNP);
  if (!disc->clipinfDirectory || !disc->playlistDirectory) return ErrNoBDStructure;  // the destructor cleans up

  disc->VolumeLabel = !label.empty() ? label : util::BaseName(disc->DirectoryRoot);
  disc->Size = getDirectorySizeFS(disc->rootDirectory);

  if (auto index = disc->bdmvDirectory->GetFile("index.bdmv")) {
    auto header = readFileHeader(*index, 8);
    disc->IsUHD = header && header->size() >= 8 && std::string(header->begin(), header->begin() + 8) == "INDX0300";
  }
  for (const char* vm : {"BDSVM", "SLYVM", "ANYVM"}) {
    if (directoryExistsFS(disc->rootDirectory, vm)) {
      disc->IsBDPlus = true;
      break;
    }
  }
  if (disc->bdjoDirectory) {
    auto files = disc->bdjoDirectory->GetFiles();
    disc->IsBDJava = files && !files->empty();
  }
  if (disc->snpDirectory) {
    if (auto files = disc->snpDirectory->GetFiles()) {
      for (const auto& f : *files) {
        if (HasSuffix(ToLower(f->Name()), ".mnv")) disc->IsPSP = true;
      }
    }
  }
  if (disc->ssifDirectory) {
    auto files = disc->ssifDirectory->GetFiles();
    disc->Is3D = files && !files->empty();
  }
  disc->IsDBOX = fileExistsFS(disc->rootDirectory, "FilmIndex.xml");
  disc->DiscTitle = readDiscTitleFS(disc->metaDirectory);

  for (auto& file : ListKind(disc->playlistDirectory, "*.mpls", "*.MPLS", disc->ListErrors)) {
    std::shared_ptr<PlaylistFile> playlist = NewPlaylistFile(file, disc->Settings);
    disc->PlaylistOrder.push_back(playlist->Name);
    disc->PlaylistFiles[playlist->Name] = std::move(playlist);
  }
  for (auto& file : ListKind(disc->streamDirectory, "*.m2ts", "*.M2TS", disc->ListErrors)) {
    auto stream_file = NewStreamFile(file);
    disc->StreamFiles[stream_file->Name] = std::move(stream_file);
  }
  for (auto& file : ListKind(disc->clipinfDirectory, "*.clpi", "*.CLPI", disc->ListErrors)) {
    auto clip = NewStreamClipFile(file);
    disc->StreamClipFiles[clip->Name] = std::move(clip);
  }
  for (auto& file : ListKind(disc->ssifDirectory, "*.ssif", "*.SSIF", disc->ListErrors)) {
    auto ssif = NewInterleavedFile(file);
    disc->InterleavedFiles[ssif->Name] = std::move(ssif);
  }
  return disc;
}

}  // namespace strev::discscanner::bdrom
