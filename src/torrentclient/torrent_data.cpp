#include "torrentclient/torrent_data.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "base/crypto.h"
#include "base/strings.h"
#include "pathing/file.h"
#include "pathing/filepath.h"
#include "pathing/oserror.h"
#include "pathing/pathing.h"
#include "torrent/extraction.h"
#include "torrent/layout.h"
#include "torrentclient/name_matching.h"

namespace strev::torrentclient {

namespace fp = pathing::filepath;

std::vector<std::string> SplitPath(std::string_view path) {
  std::string text(path);
  for (auto& c : text) {
    if (c == '\\') c = '/';
  }
  text = fp::Clean(text);
  for (auto& c : text) {
    if (c == '\\') c = '/';
  }
  std::string_view v = text;
  while (v.starts_with('/')) v.remove_prefix(1);
  while (v.ends_with('/')) v.remove_suffix(1);
  std::vector<std::string> out;
  if (v.empty() || v == ".") return out;
  for (auto part : Split(v, "/")) out.emplace_back(part);
  return out;
}

std::string CommonPath(const std::vector<std::string>& paths) {
  if (paths.empty()) return "";
  auto common = SplitPath(paths[0]);
  for (size_t i = 1; i < paths.size() && !common.empty(); ++i) {
    auto parts = SplitPath(paths[i]);
    size_t n = 0;
    while (n < common.size() && n < parts.size() && common[n] == parts[n]) ++n;
    common.resize(n);
  }
  return Join(common, "/");
}

bool TorrentPathContainsSourceBase(std::string_view path, std::string_view base) {
  if (IsBlank(base)) return false;
  if (ToLower(path).find(ToLower(base)) != std::string::npos) return true;
  auto cp = CanonicalTorrentName(path);
  auto cb = CanonicalTorrentName(base);
  return !cp.empty() && !cb.empty() && cp.find(cb) != std::string::npos;
}

std::vector<std::string> BuildTorrentFileList(const metainfo::Info& info) {
  std::vector<std::string> out;
  if (!info.HasV1()) return out;
  const auto& name = info.BestName();
  if (info.Files.empty()) {
    out.push_back(name);
    return out;
  }
  for (const auto& f : info.Files) {
    std::string path = name;
    for (const auto& part : f.BestPath()) path = fp::Join({path, part});
    out.push_back(path);
  }
  return out;
}

std::pair<bool, bool> ValidateTorrentPaths(const api::ClientSubject& subject, const metainfo::Info& info) {
  auto files = BuildTorrentFileList(info);
  if (files.empty()) return {false, false};
  if (!subject.DiscType.empty()) {
    auto base = pathing::Base(TrimSpace(subject.SourcePath));
    return {TorrentPathContainsSourceBase(CommonPath(files), base), false};
  }
  if (files.size() == 1 && subject.FileList.size() == 1) {
    auto torrent_base = pathing::Base(files[0]);
    bool single = EqualFold(torrent_base, pathing::Base(subject.FileList[0]));
    return {single && torrent_base == files[0], single};
  }
  if (files.size() == subject.FileList.size()) {
    auto source = ToLower(CommonPath(subject.FileList));
    auto torrent = ToLower(CommonPath(files));
    return {source.find(torrent) != std::string::npos, false};
  }
  return {false, false};
}

api::TorrentSubject LayoutSubject(const api::ClientSubject& subject) {
  api::TorrentSubject out;
  out.SourcePath = subject.SourcePath;
  out.FileList = subject.FileList;
  out.DiscType = subject.DiscType;
  out.KeepFolder = subject.KeepFolder;
  return out;
}

bool CanExtractSingleFile(std::string_view info_bytes, const api::TorrentSubject& subject) {
  auto plan = torrent::planSingleFileExtraction(info_bytes, subject);
  return plan && plan->has_value();
}

TorrentDataValidation ValidateTorrentData(std::string_view expected_hash, std::string_view bytes,
                                          const api::ClientSubject& subject) {
  TorrentDataValidation v;
  auto mi = metainfo::Load(bytes);
  if (!mi) {
    v.reason = "load_failed";
    return v;
  }
  auto info = mi->UnmarshalInfo();
  if (!info) {
    v.reason = "info_unmarshal_failed";
    return v;
  }
  v.infoHash = mi->HashInfoBytes().HexString();
  auto expected = TrimSpace(expected_hash);
  if (!expected.empty() && !EqualFold(expected, v.infoHash)) {
    v.reason = "hash_mismatch";
    return v;
  }
  auto layout_subject = LayoutSubject(subject);
  auto [paths_fit, single_name] = ValidateTorrentPaths(subject, *info);
  std::optional<bool> extractable;
  auto can_extract = [&] {
    if (!extractable) extractable = CanExtractSingleFile(mi->InfoBytes.view(), layout_subject);
    return *extractable;
  };
  if (!paths_fit && !single_name && !can_extract()) {
    v.reason = "path_mismatch";
    return v;
  }
  auto as_client_match = [&](std::string reason) {
    v.clientMatch = true;
    v.pieceLength = info->PieceLength;
    v.reason = std::move(reason);
    return v;
  };
  if (!torrent::ValidatePieceMetadata(*info)) return as_client_match("piece_metadata_invalid");
  if (torrent::ValidateTorrentLayout(*info, layout_subject)) {
    v.valid = true;
    return as_client_match("");
  }
  if (can_extract()) return as_client_match("single_file_extraction");
  if (!subject.InfoHash.empty()) {
    v.reason = "content_layout";
    return v;
  }
  if (subject.KeepFolder) {
    auto loose = layout_subject;
    loose.KeepFolder = false;
    if (torrent::ValidateTorrentLayout(*info, loose)) return as_client_match("single_file_alternative");
  }
  if (!paths_fit && single_name) return as_client_match("path_mismatch");
  return as_client_match("content_layout");
}

Result<std::string> SanitizeTorrentData(std::string_view bytes) {
  auto mi = metainfo::Load(bytes);
  if (!mi) return Wrap(mi.error(), "clients: parse torrent metadata");
  mi->Announce.clear();
  mi->AnnounceList.clear();
  mi->Comment.clear();
  mi->UrlList.clear();
  std::string out;
  if (auto written = mi->Write(&out); !written) return Wrap(written.error(), "clients: write sanitized torrent metadata");
  return out;
}

bool TorrentBytesMatch(const std::string& path, std::string_view bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string held((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return !in.bad() && held == bytes;
}

Result<void> WriteTorrentBytes(const std::string& path, std::string_view bytes) {
  if (TorrentBytesMatch(path, bytes)) return {};
  auto dir = fp::Dir(path);
  std::string tmp;
  int fd = -1;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    auto random = RandomBytes(6);
    if (!random) return Wrap(random.error(), "clients: create staged torrent");
    tmp = fp::Join({dir, ".torrent-" + HexEncode(*random) + ".tmp"});
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) {
      return Wrap(pathing::PathErrorFromErrno("open", tmp, errno), "clients: create staged torrent");
    }
  }
  if (fd < 0) return Wrap(pathing::PathErrorFromErrno("open", tmp, EEXIST), "clients: create staged torrent");
  pathing::File file(fd, tmp);
  struct Remove {
    std::string path;
    ~Remove() { ::unlink(path.c_str()); }
  } remove{tmp};
  if (auto w = file.WriteAll(bytes); !w) {
    (void)file.Close();
    return Wrap(w.error(), "clients: write staged torrent");
  }
  if (auto c = file.Close(); !c) return Wrap(c.error(), "clients: close staged torrent");
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    int err = errno;
    if (TorrentBytesMatch(path, bytes)) return {};
    return Wrap(pathing::PathErrorFromErrno("rename", tmp, err), "clients: publish torrent");
  }
  return {};
}

Result<std::string> WriteTorrentSnapshot(const std::string& torrent_path, std::string_view bytes) {
  auto sanitized = SanitizeTorrentData(bytes);
  if (!sanitized) return Wrap(sanitized.error(), "clients: sanitize torrent");
  auto dir = fp::Join({fp::Dir(torrent_path), kClientSnapshotDir});
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    return Wrap(pathing::PathErrorFromErrno("mkdir", dir, errno), "clients: create torrent snapshot directory");
  }
  auto snapshot = fp::Join({dir, Sha256Hex(*sanitized) + ".torrent"});
  if (auto w = WriteTorrentBytes(snapshot, *sanitized); !w) return w.error();
  return snapshot;
}

Result<std::string> WriteTorrentFile(const std::string& torrent_path, std::string_view bytes) {
  auto snapshot = WriteTorrentSnapshot(torrent_path, bytes);
  if (!snapshot) return snapshot.error();
  auto sanitized = SanitizeTorrentData(bytes);
  if (!sanitized) return Wrap(sanitized.error(), "clients: sanitize torrent");
  if (auto w = WriteTorrentBytes(torrent_path, *sanitized); !w) return w.error();
  return snapshot;
}

}  // namespace strev::torrentclient
