#include "metainfo/metainfo.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/strings.h"
#include "metainfo/sha1.h"

namespace strev::metainfo {

STREV_BENCODE_RECORD(ExtendedFileAttrs,
    STREV_BENCODE_FIELD(Attr, "attr", bencode::kOmitEmpty),
    STREV_BENCODE_FIELD(SymlinkPath, "symlink path", bencode::kOmitEmpty),
    STREV_BENCODE_FIELD(Sha1, "sha1", bencode::kOmitEmpty));

STREV_BENCODE_RECORD(FileInfo,
    STREV_BENCODE_FIELD(Length, "length"),
    STREV_BENCODE_FIELD(Path, "path"),
    STREV_BENCODE_FIELD(PathUtf8, "path.utf-8", bencode::kOmitEmpty),
    STREV_BENCODE_EMBED(ExtendedFileAttrs));

STREV_BENCODE_RECORD(FileTreeFile,
    STREV_BENCODE_FIELD(Length, "length"),
    STREV_BENCODE_FIELD(PiecesRoot, "pieces root"));

STREV_BENCODE_RECORD(Info,
    STREV_BENCODE_FIELD(PieceLength, "piece length"),
    STREV_BENCODE_FIELD(Pieces, "pieces", bencode::kOmitEmpty),
    STREV_BENCODE_FIELD(Name, "name"),
    STREV_BENCODE_FIELD(NameUtf8, "name.utf-8", bencode::kOmitEmpty),
    STREV_BENCODE_FIELD(Length, "length", bencode::kOmitEmpty),
    STREV_BENCODE_EMBED(ExtendedFileAttrs),
    STREV_BENCODE_FIELD(Private, "private", bencode::kOmitEmpty | bencode::kIgnoreTypeError),
    STREV_BENCODE_FIELD(Source, "source", bencode::kOmitEmpty),
    STREV_BENCODE_FIELD(Files, "files", bencode::kOmitEmpty),
    STREV_BENCODE_FIELD(MetaVersion, "meta version", bencode::kOmitEmpty),
    STREV_BENCODE_FIELD(FileTree, "file tree", bencode::kOmitEmpty));

STREV_BENCODE_RECORD(MetaInfo,
    STREV_BENCODE_FIELD(InfoBytes, "info", bencode::kOmitEmpty),
    STREV_BENCODE_FIELD(Announce, "announce", bencode::kOmitEmpty),
    STREV_BENCODE_FIELD(AnnounceList, "announce-list", bencode::kOmitEmpty),
    STREV_BENCODE_FIELD(Nodes, "nodes", bencode::kOmitEmpty | bencode::kIgnoreTypeError),
    STREV_BENCODE_FIELD(CreationDate, "creation date", bencode::kOmitEmpty | bencode::kIgnoreTypeError),
    STREV_BENCODE_FIELD(Comment, "comment", bencode::kOmitEmpty | bencode::kIgnoreTypeError),
    STREV_BENCODE_FIELD(CreatedBy, "created by", bencode::kOmitEmpty | bencode::kIgnoreTypeError),
    STREV_BENCODE_FIELD(Encoding, "encoding", bencode::kOmitEmpty | bencode::kIgnoreTypeError),
    STREV_BENCODE_FIELD(UrlList, "url-list", bencode::kOmitEmpty),
    STREV_BENCODE_FIELD(PieceLayers, "piece layers", bencode::kOmitEmpty | bencode::kIgnoreTypeError));

// ---- Hash ----

std::string Hash::Bytes() const { return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()); }

std::string Hash::HexString() const { return HexEncode(Bytes()); }

bool Hash::IsZero() const {
  return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; });
}

// ---- Info ----

namespace {

int64_t PieceAligned(int64_t length, int64_t piece_length) {
  if (piece_length <= 0) return length;
  return (length + piece_length - 1) / piece_length * piece_length;
}

void WalkTree(const FileTree& node, std::vector<std::string>& path, int64_t piece_length, int64_t& offset,
              std::vector<FileInfo>& out) {
  if (!node.IsDir()) {
    FileInfo f;
    f.Length = node.File.Length;
    f.Path = path;
    f.PathUtf8 = path;
    f.TorrentOffset = offset;
    offset += PieceAligned(node.File.Length, piece_length);
    out.push_back(std::move(f));
    return;
  }
  for (const auto& [name, child] : node.Dir) {  // byte order of the names
    if (name.empty()) continue;
    path.push_back(name);
    WalkTree(child, path, piece_length, offset, out);
    path.pop_back();
  }
}

}  // namespace

size_t FileTree::NumEntries() const {
  size_t n = Dir.size();
  if (Dir.contains("")) --n;
  return n;
}

int64_t Info::NumPieces() const {
  if (MetaVersion == 2) {
    if (PieceLength < 1) return 0;
    int64_t n = 0;
    for (const FileInfo& f : UpvertedFiles()) n += (f.Length + PieceLength - 1) / PieceLength;
    return n;
  }
  return static_cast<int64_t>(Pieces.size() / 20);
}

bool Info::IsDir() const {
  if (MetaVersion == 2) return FileTree.IsDir();
  return !Files.empty();
}

std::vector<FileInfo> Info::UpvertedFiles() const {
  std::vector<FileInfo> out;
  if (MetaVersion == 2) {
    std::vector<std::string> path;
    int64_t offset = 0;
    WalkTree(FileTree, path, PieceLength, offset, out);
    return out;
  }
  if (!Files.empty()) {
    int64_t offset = 0;
    out = Files;
    for (FileInfo& f : out) {
      f.TorrentOffset = offset;
      offset += f.Length;
    }
    return out;
  }
  FileInfo single;
  single.Length = Length;
  out.push_back(std::move(single));
  return out;
}

int64_t Info::TotalLength() const {
  int64_t total = 0;
  for (const FileInfo& f : UpvertedFiles()) total += f.Length;
  return total;
}

bool Info::HasV1() const {
  return MetaVersion == 0 || MetaVersion == 1 || !Files.empty() || Length != 0 || !Pieces.empty();
}

// ---- MetaInfo ----

Result<void> MetaInfo::Write(std::string* buffer) const { return bencode::Encoder(buffer).Encode(*this); }

Result<void> MetaInfo::Write(const bencode::WriteFunc& writer) const {
  return bencode::Encoder(writer).Encode(*this);
}

Hash MetaInfo::HashInfoBytes() const {
  Hash h;
  h.bytes = Sha1(InfoBytes.view());
  return h;
}

Result<Info> MetaInfo::UnmarshalInfo() const {
  Info info;
  TRY(bencode::Unmarshal(InfoBytes.view(), &info));
  return info;
}

::strev::metainfo::AnnounceList MetaInfo::UpvertedAnnounceList() const {
  if (AnnounceList.OverridesAnnounce(Announce)) return AnnounceList;
  if (!Announce.empty()) return {{Announce}};
  return {};
}

bool AnnounceList::OverridesAnnounce(std::string_view announce) const {
  for (const auto& tier : *this) {
    for (const std::string& url : tier) {
      if (!url.empty() || announce.empty()) return true;
    }
  }
  return false;
}

Result<MetaInfo> Load(std::string_view data) {
  MetaInfo mi;
  auto r = bencode::Unmarshal(data, &mi);
  if (r) return mi;
  const auto* trailing = r.error().As<bencode::ErrUnusedTrailingBytes>();
  if (trailing == nullptr) return r.error();
  const std::string_view rest = data.substr(data.size() - static_cast<size_t>(trailing->NumUnusedBytes));
  const bool blank = std::all_of(rest.begin(), rest.end(), [](char c) {
    return c == '\0' || c == '\t' || c == '\n' || c == '\r' || c == ' ';
  });
  if (blank) return mi;
  return Wrap(r.error(), "error after decoding metainfo");
}

Result<MetaInfo> LoadFromFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Errorf("open {}: {}", path, std::strerror(errno));
  std::string data;
  char buf[65536];
  while (true) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      return Errorf("read {}: {}", path, std::strerror(err));
    }
    if (n == 0) break;
    data.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return Load(data);
}

std::string CanonicalCreatedBy(std::string_view created_by) {
  return ToLower(created_by).find("plenk") != std::string::npos ? "strev with plenk" : "strev";
}

}  // namespace strev::metainfo
