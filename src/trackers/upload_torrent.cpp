#include "trackers/upload_torrent.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "base/strings.h"
#include "pathing/dirs.h"
#include "pathing/file.h"
#include "pathing/filepath.h"
#include "pathing/oserror.h"

namespace strev::trackers {

namespace fp = pathing::filepath;

namespace {

constexpr std::string_view kUploadComment = "uploaded with strev";
constexpr std::string_view kUploadLabel = "upload torrent";

// Creates "<dir>/<prefix>XXXXXX" exclusively with mode 0600 and returns the open file.
Result<pathing::File> createTempFile(const std::string& dir, std::string_view prefix) {
  std::string name = fp::Join({dir, std::string(prefix) + "XXXXXX"});
  const int fd = ::mkstemp(name.data());
  if (fd < 0) return pathing::PathErrorFromErrno("open", name, errno);
  return pathing::File(fd, name);
}

Error renameError(const std::string& from, const std::string& to, int err) {
  return pathing::PathErrorFromErrno("rename", from + " " + to, err);
}

}  // namespace

void cleanTorrentMeta(metainfo::MetaInfo& mi) {
  mi.Announce.clear();
  mi.AnnounceList.clear();
  mi.Nodes.clear();
  mi.UrlList.clear();
  mi.Comment = std::string(kUploadComment);
  mi.CreatedBy = metainfo::CanonicalCreatedBy(mi.CreatedBy);
}

Result<void> rewriteTorrentInfoSource(metainfo::MetaInfo& mi, std::string_view source, std::string_view label) {
  auto info = mi.UnmarshalInfo();
  if (!info) return Wrapf(info.error(), "trackers: unmarshal {} info", label);
  info->Source = std::string(TrimSpace(source));
  auto encoded = bencode::Marshal(*info);
  if (!encoded) return Wrapf(encoded.error(), "trackers: marshal {} info", label);
  mi.InfoBytes = bencode::Bytes(std::move(*encoded));
  return Ok();
}

Result<std::string> reserveTorrentBackupPath(const std::string& dir, std::string_view prefix) {
  auto file = createTempFile(dir, prefix);
  if (!file) return Wrap(file.error(), "create temp torrent backup marker");
  const std::string name = file->name();
  std::vector<Error> failures;
  if (auto closed = file->Close(); !closed) failures.push_back(closed.error());
  if (::unlink(name.c_str()) != 0) failures.push_back(pathing::PathErrorFromErrno("remove", name, errno));
  if (!failures.empty()) return Join(std::move(failures));
  return name;
}

Result<void> replaceStagedTorrent(const std::string& staged, const std::string& target) {
  struct stat st {};
  if (::stat(target.c_str(), &st) != 0) {
    const int err = errno;
    if (err != ENOENT) return Wrap(pathing::PathErrorFromErrno("stat", target, err), "stat output torrent");
    if (::rename(staged.c_str(), target.c_str()) != 0) {
      return Wrap(renameError(staged, target, errno), "rename staged torrent into place");
    }
    return Ok();
  }
  if (S_ISDIR(st.st_mode)) return Errorf("{} is a directory", target);

  const std::string backup = TRY(reserveTorrentBackupPath(fp::Dir(target), fp::Base(target) + ".backup-"));
  if (::rename(target.c_str(), backup.c_str()) != 0) {
    const Error err = renameError(target, backup, errno);
    ::unlink(backup.c_str());
    return Wrap(err, "backup existing torrent");
  }
  if (::rename(staged.c_str(), target.c_str()) != 0) {
    const Error replace = renameError(staged, target, errno);
    if (::rename(backup.c_str(), target.c_str()) != 0) {
      return Join({Wrap(replace, "replace existing torrent"),
                   Wrap(renameError(backup, target, errno), "restore original torrent")});
    }
    return Wrap(replace, "replace existing torrent");
  }
  if (::unlink(backup.c_str()) != 0) {
    return Wrap(pathing::PathErrorFromErrno("remove", backup, errno), "remove replaced torrent backup");
  }
  return Ok();
}

Result<void> writeTorrentMeta(const std::string& path, std::string_view label, const metainfo::MetaInfo& mi) {
  const std::string dir = fp::Dir(path);
  if (auto made = pathing::MkdirAll(dir, 0700); !made) return Wrapf(made.error(), "trackers: create {} dir", label);
  auto file = createTempFile(dir, fp::Base(path) + ".tmp-");
  if (!file) return Wrapf(file.error(), "trackers: create temp {}", label);
  const std::string staged = file->name();
  auto fail = [&](Error err) -> Result<void> {
    (void)file->Close();
    ::unlink(staged.c_str());
    return err;
  };
  if (::fchmod(file->fd(), 0600) != 0) {
    return fail(Wrapf(pathing::PathErrorFromErrno("chmod", staged, errno), "trackers: chmod temp {}", label));
  }
  auto written = mi.Write([&](std::string_view bytes) { return file->WriteAll(bytes); });
  if (!written) return fail(Wrapf(written.error(), "trackers: write {}", label));
  if (auto closed = file->Close(); !closed) return fail(Wrapf(closed.error(), "trackers: close temp {}", label));
  if (auto replaced = replaceStagedTorrent(staged, path); !replaced) {
    return fail(Wrapf(replaced.error(), "trackers: replace {}", label));
  }
  return Ok();
}

Result<void> WriteUploadTorrent(const std::string& source, const std::string& destination) {
  auto mi = metainfo::LoadFromFile(source);
  if (!mi) {
    return Error::Wrapping(fmt::format("trackers: load upload torrent: {}: {}", ErrInvalidUploadTorrent.message(),
                                       mi.error().message()),
                           {ErrInvalidUploadTorrent, mi.error()});
  }
  cleanTorrentMeta(*mi);
  TRY(rewriteTorrentInfoSource(*mi, "", kUploadLabel));
  return writeTorrentMeta(destination, kUploadLabel, *mi);
}

}  // namespace strev::trackers
