#include "plenk/create.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

#include "base/strings.h"
#include "metainfo/metainfo.h"
#include "plenk/internal/hasher.h"
#include "plenk/internal/piece_math.h"
#include "plenk/internal/sys.h"
#include "plenk/internal/walk.h"
#include "plenk/unicode.h"

namespace strev::plenk {

namespace {

// The created-by text: the library, its version and its project address.
constexpr std::string_view kCreatedBy = "plenk/dev (https://strev.invalid/plenk)";

// What preparing a creation yields: the ordered files, the info dictionary without its
// pieces, and the piece length.
struct Prepared {
  std::vector<fileEntry> files;
  int64_t total = 0;
  metainfo::Info info;
  int64_t pieceLength = 0;
};

Result<Prepared> prepareCreation(const Context& ctx, const CreateOptions& options) {
  std::string slashed = options.Path;
  std::replace(slashed.begin(), slashed.end(), '\\', '/');
  const std::string cleaned = CleanPath(options.Path);

  Prepared p;
  p.info.Name = nfcPath(DirName(cleaned), options.Name);

  auto st = Stat(cleaned);
  if (!st) return Wrap(st.error(), "error checking path");
  const bool is_dir = S_ISDIR(st->st_mode);
  std::string root = cleaned;
  std::string base = DirName(cleaned);
  if (is_dir) {
    auto resolved = RealPath(cleaned);
    if (!resolved) return Wrap(resolved.error(), "resolve input directory");
    root = *resolved;
    base = *resolved;
  }
  auto walked = walkContent(ctx, root, base, options.IncludePatterns, options.Warnings, options.AnchoredIncludePatterns);
  if (!walked) return Wrap(walked.error(), "error walking path");
  p.files = std::move(walked->files);
  std::sort(p.files.begin(), p.files.end(),
            [](const fileEntry& a, const fileEntry& b) { return a.sourcePath < b.sourcePath; });
  for (fileEntry& f : p.files) {
    f.offset = p.total;
    p.total += f.length;
  }
  if (p.total == 0) {
    return Errorf("input path {} contains no files or only empty files, cannot create torrent", Quote(slashed));
  }

  if (p.files.size() == 1 && !is_dir) {
    p.info.Length = p.files.front().length;
  } else {
    for (const fileEntry& f : p.files) {
      auto rel = RelPath(base, f.sourcePath);
      if (!rel) return Wrapf(rel.error(), "error calculating relative path for {}", Quote(f.sourcePath));
      metainfo::FileInfo fi;
      fi.Length = f.length;
      const std::string stored = nfcPath(base, *rel);
      for (std::string_view part : Split(stored, "/")) fi.Path.emplace_back(part);
      p.info.Files.push_back(std::move(fi));
    }
  }

  Rules rules;
  if (!options.TrackerURLs.empty()) rules = Lookup(options.TrackerURLs.front()).first;
  const unsigned exponent = TRY(choosePieceLength(p.total, options, rules));
  p.pieceLength = int64_t{1} << exponent;
  return p;
}

Result<metainfo::MetaInfo> encodeTorrent(const Prepared& p, std::span<const uint8_t> pieces,
                                         const CreateOptions& options, int64_t creation_date) {
  metainfo::Info info = p.info;
  info.PieceLength = p.pieceLength;
  info.Pieces.assign(pieces.begin(), pieces.end());
  auto encoded = bencode::Marshal(info);
  if (!encoded) return Wrap(encoded.error(), "error encoding info");

  metainfo::MetaInfo mi;
  if (!options.TrackerURLs.empty()) mi.Announce = options.TrackerURLs.front();
  mi.CreatedBy = std::string(kCreatedBy);
  mi.CreationDate = creation_date;

  // "private" is written through the generic form so that it is present as 0 as well.
  bencode::Value generic;
  if (auto r = bencode::Unmarshal(*encoded, &generic); !r || !generic.IsDict()) {
    return Wrap(r ? bencode::NewUnmarshalTypeError("string", "map[string]interface {}") : r.error(),
                "could not unmarshal info");
  }
  generic.AsDict().insert_or_assign("private", bencode::Value(int64_t{options.IsPrivate ? 1 : 0}));
  auto rewritten = bencode::Marshal(generic);
  if (!rewritten) return Wrap(rewritten.error(), "could not marshal info");
  mi.InfoBytes = bencode::Bytes(std::move(*rewritten));
  return mi;
}

Result<metainfo::MetaInfo> createTorrent(const Context& ctx, const CreateOptions& options) {
  if (auto err = ctx.Err()) return *err;
  const int64_t creation_date = static_cast<int64_t>(std::time(nullptr));
  Prepared p = TRY(prepareCreation(ctx, options));
  const int64_t num_pieces = TRY(pieceCountForSize(p.total, p.pieceLength));
  callbackDisplayer display(options.ProgressCallback);
  pieceHasher hasher(p.files, p.pieceLength, num_pieces, &display);
  TRY(hasher.hashPiecesContext(ctx));
  return encodeTorrent(p, hasher.pieceHashStorage(), options, creation_date);
}

Result<void> writeAll(int fd, std::string_view bytes, const std::string& path) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return PathError("write", path, errno);
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return Ok();
}

}  // namespace

Result<TorrentInfo> CreateContext(const Context& ctx, CreateOptions options) {
  if (auto err = ctx.Err()) return *err;
  auto st = Stat(CleanPath(options.Path));
  if (!st) return Wrapf(st.error(), "invalid path {}", Quote(options.Path));
  if (options.Name.empty()) options.Name = BaseName(options.Path);
  std::string out_path = options.OutputPath;
  if (!HasSuffix(out_path, ".torrent")) out_path += ".torrent";

  metainfo::MetaInfo mi = TRY(createTorrent(ctx, options));
  if (auto err = ctx.Err()) return *err;

  const int fd = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return Wrap(PathError("open", out_path, errno), "error creating output file");
  auto written = mi.Write([&](std::string_view bytes) { return writeAll(fd, bytes, out_path); });
  // A failed close can lose what was written; it is reported like a failed write.
  const int closed = ::close(fd);
  if (!written) return Wrap(written.error(), "error writing torrent file");
  if (closed != 0) return Wrap(PathError("close", out_path, errno), "error writing torrent file");
  return TorrentInfo{out_path, mi.HashInfoBytes().HexString()};
}

}  // namespace strev::plenk
