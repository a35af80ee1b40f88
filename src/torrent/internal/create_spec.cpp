#include "torrent/internal/create_spec.h"

#include <algorithm>

#include "base/sentinels.h"
#include "base/strings.h"
#include "filesystem/copy.h"
#include "pathing/dirs.h"
#include "pathing/filepath.h"
#include "pathing/layout.h"
#include "pathing/pathing.h"
#include "torrent/internal/fsutil.h"

namespace strev::torrent {

namespace fp = pathing::filepath;

namespace {

// The path of an absolute file below an absolute root, "/"-separated.
Result<std::string> relativeSlashPath(const std::string& abs_root, const std::string& abs_file) {
  std::string rel = TRY(fp::Rel(abs_root, abs_file));
  std::replace(rel.begin(), rel.end(), fp::kSeparator, '/');
  return rel;
}

}  // namespace

std::string globLiteral(std::string_view text) {
  std::string out = "{";
  while (!text.empty()) {
    const DecodedRune r = DecodeRune(text);
    const std::string_view ch = text.substr(0, static_cast<size_t>(r.size));
    text.remove_prefix(static_cast<size_t>(r.size));
    if (ch == "*" || ch == "?" || ch == "{" || ch == "}") {
      out += "[";
      out += ch;
      out += "]";
    } else if (ch == "[") {
      out += "[[]";
    } else {
      out += ch;
    }
  }
  out += "}";
  return out;
}

Result<std::string> safeTorrentRootName(std::string_view root) {
  const std::string name = fp::Base(fp::Clean(root));
  if (name.empty() || name == "." || name == "/" || fp::IsAbs(name)) {
    return Errorf("torrent: invalid source root name {}", Quote(root));
  }
  return name;
}

Result<void> ensureWithinRoot(std::string_view root, std::string_view path) {
  const std::string clean_root = fp::Clean(root);
  const std::string clean_path = fp::Clean(path);
  if (!pathing::SamePath(clean_root, clean_path) && pathing::IsWithinRoot(clean_root, clean_path)) return Ok();
  return Errorf("torrent: wanted file {} is outside source root {}", Quote(clean_path), Quote(clean_root));
}

Result<std::vector<std::string>> wantedFilesWithin(std::string_view root, const std::vector<std::string>& wanted) {
  std::vector<std::string> out;
  if (wanted.empty()) return out;
  auto abs_root = fp::Abs(root);
  if (!abs_root) return Wrap(abs_root.error(), "torrent: resolve source root");
  for (const std::string& entry : wanted) {
    const std::string_view trimmed = TrimSpace(entry);
    if (trimmed.empty()) continue;
    auto abs = fp::Abs(trimmed);
    if (!abs) return Wrap(abs.error(), "torrent: resolve wanted file");
    TRY(ensureWithinRoot(*abs_root, *abs));
    auto st = fsx::Stat(*abs);
    if (!st) {
      if (fsx::IsNotExist(st.error())) return Wrapf(ErrNotFound, "torrent: wanted file {}", Quote(*abs));
      return Wrapf(st.error(), "torrent: stat wanted file {}", Quote(*abs));
    }
    if (!st->isRegular) return Errorf("torrent: wanted file {} is not a regular file", Quote(*abs));
    const std::string cleaned = fp::Clean(*abs);
    const bool seen = std::any_of(out.begin(), out.end(), [&](const std::string& p) { return pathing::SamePath(p, cleaned); });
    if (!seen) out.push_back(cleaned);
  }
  std::sort(out.begin(), out.end());
  return out;
}

Result<std::vector<std::string>> includePatternsForFiles(std::string_view root, const std::vector<std::string>& files) {
  auto abs_root = fp::Abs(root);
  if (!abs_root) return Wrap(abs_root.error(), "torrent: resolve source root");
  std::vector<std::string> patterns;
  for (const std::string& file : files) {
    auto abs = fp::Abs(file);
    if (!abs) return Wrap(abs.error(), "torrent: resolve wanted file");
    TRY(ensureWithinRoot(*abs_root, *abs));
    auto rel = relativeSlashPath(*abs_root, *abs);
    if (!rel) return Wrap(rel.error(), "torrent: wanted file relative path");
    // A brace group cannot hold a literal comma.
    if (rel->find(',') != std::string::npos) return Errorf("torrent: wanted file {} requires staging", Quote(*rel));
    patterns.push_back(globLiteral(*rel));
  }
  return patterns;
}

bool needsWantedFileStaging(std::string_view root, const std::vector<std::string>& files) {
  auto abs_root = fp::Abs(root);
  if (!abs_root) return false;
  for (const std::string& file : files) {
    auto abs = fp::Abs(file);
    if (!abs) continue;
    auto rel = relativeSlashPath(*abs_root, *abs);
    if (!rel) continue;
    if (rel->find(',') != std::string::npos) return true;
  }
  return false;
}

Result<std::pair<std::string, std::string>> stageWantedFiles(const Context& ctx, std::string_view tmp_root,
                                                            std::string_view root,
                                                            const std::vector<std::string>& files) {
  if (IsBlank(tmp_root)) return Error::New("torrent: tmp root is required for staged wanted files");
  const std::string root_name = TRY(safeTorrentRootName(root));
  auto release = layout::ReleaseTempDirFor(ctx, tmp_root, root, layout::ReleaseNameParts{});
  if (!release) return Wrap(release.error(), "torrent: resolve staging owner");
  auto staging = fsx::MakeTempDir(release->Dir, "wanted-files-");
  if (!staging) return Wrap(staging.error(), "torrent: create wanted file staging dir");
  const std::string staged_root = fp::Join({*staging, root_name});
  auto fail = [&](Error err) -> Result<std::pair<std::string, std::string>> {
    (void)fsx::RemoveAll(*staging);
    return err;
  };
  auto abs_root = fp::Abs(root);
  if (!abs_root) return fail(Wrap(abs_root.error(), "torrent: resolve source root"));
  for (const std::string& file : files) {
    auto abs = fp::Abs(file);
    if (!abs) return fail(Wrap(abs.error(), "torrent: resolve wanted file"));
    auto rel = fp::Rel(*abs_root, *abs);
    if (!rel) return fail(Wrap(rel.error(), "torrent: wanted file relative path"));
    const std::string destination = fp::Join({staged_root, *rel});
    if (auto made = pathing::MkdirAll(fp::Dir(destination), 0700); !made) {
      return fail(Wrap(made.error(), "torrent: create wanted file staging parent"));
    }
    auto linked = fsx::Link(*abs, destination);
    if (linked) continue;
    auto copied = filesystem::CopyFile(*abs, destination);
    if (copied) continue;
    return fail(Error::Wrapping(fmt::format("torrent: stage wanted file {}: link: {}; copy: {}", Quote(*abs),
                                            linked.error().message(), copied.error().message()),
                                {linked.error(), copied.error()}));
  }
  return std::make_pair(staged_root, *staging);
}

Result<createSpec> resolveCreateSpec(const Context& ctx, std::string_view source_arg, std::string_view tmp_root,
                                     const api::TorrentSubject& subject) {
  const std::string source(TrimSpace(source_arg));
  if (source.empty()) return ErrInvalidInput;
  auto st = fsx::Stat(source);
  if (!st) {
    if (fsx::IsNotExist(st.error())) return Wrapf(ErrNotFound, "torrent: path {}", Quote(source));
    return Wrapf(st.error(), "torrent: path {}", Quote(source));
  }
  if (!st->isDir) return createSpec{source};
  if (!IsBlank(subject.DiscType)) return createSpec{fp::Clean(source)};
  const std::vector<std::string> wanted = TRY(wantedFilesWithin(source, subject.FileList));
  if (wanted.empty()) return createSpec{source};
  if (wanted.size() == 1 && !subject.KeepFolder) return createSpec{wanted.front()};
  const std::string name = fp::Base(fp::Clean(source));
  if (needsWantedFileStaging(source, wanted)) {
    auto [staged_root, staging_dir] = TRY(stageWantedFiles(ctx, tmp_root, source, wanted));
    return createSpec{staged_root, name, {}, staging_dir};
  }
  return createSpec{source, name, TRY(includePatternsForFiles(source, wanted))};
}

}  // namespace strev::torrent
