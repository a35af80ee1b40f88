// BitTorrent metainfo files (.torrent) as the system reads and writes them.
//
// A MetaInfo keeps its info dictionary as raw bytes (`InfoBytes`): every key of it, known to
// Info or not, survives loading and writing byte for byte, and the info hash is the SHA-1 of
// exactly those bytes, never of a re-encoding. Decoding the raw info into an Info and
// encoding that again writes only Info's own keys. Loading is lenient where tools disagree
// (announce-list, url-list, nodes, and the descriptive keys whose wrong kinds are ignored).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "metainfo/bencode.h"

namespace strev::metainfo {

// A version 1 info hash.
struct Hash {
  std::array<uint8_t, 20> bytes{};

  // A copy of the 20 bytes.
  std::string Bytes() const;
  // 40 lower-case hexadecimal digits.
  std::string HexString() const;
  std::string String() const { return HexString(); }
  bool IsZero() const;
  friend bool operator==(const Hash&, const Hash&) = default;
};

// Extended file attributes; their keys stand directly in an info or file dictionary.
struct ExtendedFileAttrs {
  std::string Attr;                      // "attr"
  std::vector<std::string> SymlinkPath;  // "symlink path"
  std::string Sha1;                      // "sha1"
};
STREV_BENCODE_DECLARE(ExtendedFileAttrs);

// One element of "files".
struct FileInfo : ExtendedFileAttrs {
  int64_t Length = 0;                 // "length"
  std::vector<std::string> Path;      // "path": components below the torrent's top directory
  std::vector<std::string> PathUtf8;  // "path.utf-8"
  int64_t TorrentOffset = 0;          // never serialised: set by Info::UpvertedFiles

  // PathUtf8 when not empty, else Path.
  const std::vector<std::string>& BestPath() const { return PathUtf8.empty() ? Path : PathUtf8; }
};
STREV_BENCODE_DECLARE(FileInfo);

// The file of a version 2 file-tree node.
struct FileTreeFile {
  int64_t Length = 0;      // "length"
  std::string PiecesRoot;  // "pieces root"
};
STREV_BENCODE_DECLARE(FileTreeFile);

// A node of the version 2 file tree: a directory when it has an entry with a non-empty name,
// otherwise a file described by `File`.
struct FileTree {
  static constexpr std::string_view kBencodeTypeName = "FileTree";

  FileTreeFile File;
  std::map<std::string, FileTree> Dir;

  // Entries other than the empty name.
  size_t NumEntries() const;
  bool IsDir() const { return NumEntries() != 0; }

  Result<void> UnmarshalBencode(std::string_view raw);
  Result<std::string> MarshalBencode() const;
  bool BencodeEmpty() const { return Dir.empty() && File.Length == 0 && File.PiecesRoot.empty(); }
};

// The info dictionary.
struct Info : ExtendedFileAttrs {
  int64_t PieceLength = 0;              // "piece length", always written
  std::vector<uint8_t> Pieces;          // "pieces": the 20-byte SHA-1 digests of the pieces, concatenated
  std::string Name;                     // "name", always written
  std::string NameUtf8;                 // "name.utf-8"
  int64_t Length = 0;                   // "length" of a single-file torrent
  std::optional<bool> Private;          // "private"
  std::string Source;                   // "source"
  std::vector<FileInfo> Files;          // "files" of a multi-file torrent
  int64_t MetaVersion = 0;              // "meta version"
  ::strev::metainfo::FileTree FileTree;  // "file tree" (version 2)

  // The piece count: for version 2 the sum over the files of their pieces; otherwise the
  // number of whole 20-byte digests in Pieces.
  int64_t NumPieces() const;
  bool IsDir() const;
  // The files with their byte offsets in the torrent's content: the file tree's files
  // (piece-aligned) for version 2, else Files, else the single file with an empty path.
  std::vector<FileInfo> UpvertedFiles() const;
  int64_t TotalLength() const;
  const std::string& BestName() const { return NameUtf8.empty() ? Name : NameUtf8; }
  bool HasV1() const;
  bool HasV2() const { return MetaVersion == 2; }
};
STREV_BENCODE_DECLARE(Info);

// Tiers of announce URLs. Decoding is lenient and never fails: a tier may be a list of URLs
// or a single URL, and the whole value may be one URL.
struct AnnounceList : std::vector<std::vector<std::string>> {
  using vector::vector;
  static constexpr std::string_view kBencodeTypeName = "AnnounceList";

  // True when some tier holds a non-empty URL, or when it holds any URL while `announce`
  // is empty.
  bool OverridesAnnounce(std::string_view announce) const;

  Result<void> UnmarshalBencode(std::string_view raw);
  Result<std::string> MarshalBencode() const;
};

// A DHT node as "host:port" (an IPv6 host in brackets). A [host, port] pair is read into
// that form; it is written back as text.
struct Node : std::string {
  using std::string::string;
  Node(std::string text) : std::string(std::move(text)) {}
  static constexpr std::string_view kBencodeTypeName = "Node";

  Result<void> UnmarshalBencode(std::string_view raw);
  Result<std::string> MarshalBencode() const;
};

// Web-seed URLs; a single URL is read as a one-element list. Decoding never fails.
struct UrlList : std::vector<std::string> {
  using vector::vector;
  static constexpr std::string_view kBencodeTypeName = "UrlList";

  Result<void> UnmarshalBencode(std::string_view raw);
  Result<std::string> MarshalBencode() const;
};

// The top-level dictionary of a .torrent file.
struct MetaInfo {
  bencode::Bytes InfoBytes;                        // "info", raw
  std::string Announce;                            // "announce"
  ::strev::metainfo::AnnounceList AnnounceList;    // "announce-list"
  std::vector<Node> Nodes;                         // "nodes"
  int64_t CreationDate = 0;                        // "creation date", Unix seconds
  std::string Comment;                             // "comment"
  std::string CreatedBy;                           // "created by"
  std::string Encoding;                            // "encoding"
  ::strev::metainfo::UrlList UrlList;              // "url-list"
  std::map<std::string, std::string> PieceLayers;  // "piece layers" (version 2)

  // Encodes the record, keys in byte order and the raw info as held. A present but empty
  // InfoBytes fails with a MarshalerError.
  Result<void> Write(std::string* buffer) const;
  // As above, through a 4,096-byte buffered writer; the first failed write is reported.
  Result<void> Write(const bencode::WriteFunc& writer) const;
  // SHA-1 of InfoBytes exactly as stored.
  Hash HashInfoBytes() const;
  // InfoBytes decoded into a fresh Info.
  Result<Info> UnmarshalInfo() const;
  // AnnounceList when it overrides Announce; else one tier holding Announce when that is
  // not empty; else nothing.
  ::strev::metainfo::AnnounceList UpvertedAnnounceList() const;
};
STREV_BENCODE_DECLARE(MetaInfo);

// Decodes a .torrent held in memory. Trailing bytes that are all NUL, tab, line feed,
// carriage return or space are ignored; other trailing bytes fail with "error after decoding
// metainfo: %w". Decoding errors are returned unchanged.
Result<MetaInfo> Load(std::string_view data);
// Reads the file and runs Load on its bytes; an open or read error is returned unchanged.
Result<MetaInfo> LoadFromFile(const std::string& path);

// "strev with plenk" when the lower-cased text contains "plenk", else "strev".
std::string CanonicalCreatedBy(std::string_view created_by);

}  // namespace strev::metainfo
