#include "discscanner/internal/bdrom/streamfile.h"

#include "base/strings.h"

namespace strev::discscanner::bdrom {

std::shared_ptr<StreamClipFile> NewStreamClipFile(fs::FileInfoPtr file) {
  auto clip = std::make_shared<StreamClipFile>();
  if (file) clip->Name = ToUpper(file->Name());
  clip->FileInfo = std::move(file);
  return clip;
}

std::shared_ptr<StreamFile> NewStreamFile(fs::FileInfoPtr file) {
  auto sf = std::make_shared<StreamFile>();
  if (file) {
    sf->Name = ToUpper(file->Name());
    sf->Size = file->Length();
  }
  sf->FileInfo = std::move(file);
  return sf;
}

std::shared_ptr<InterleavedFile> NewInterleavedFile(fs::FileInfoPtr file) {
  auto ssif = std::make_shared<InterleavedFile>();
  if (file) {
    ssif->Name = ToUpper(file->Name());
    ssif->Size = file->Length();
  }
  ssif->FileInfo = std::move(file);
  return ssif;
}

std::string containerPath(const fs::FileInfoPtr& file, std::string_view prefix) {
  if (!file) return std::string(prefix);
  std::string full = file->FullName();
  for (char& c : full) {
    if (c == '\\') c = '/';
  }
  const std::vector<std::string_view> parts = Split(full, "/");
  // Directory components only: the last part is the file itself.
  for (size_t i = parts.size() >= 1 ? parts.size() - 1 : 0; i-- > 0;) {
    if (EqualFold(parts[i], "BDMV")) {
      std::string out;
      for (size_t k = i; k < parts.size(); ++k) {
        if (k > i) out += '/';
        out += parts[k];
      }
      return out;
    }
  }
  return std::string(prefix) + file->Name();
}

disctally::video::Source streamSource(const StreamFile& file, bool use_ssif) {
  disctally::video::Source source;
  source.LogicalClip = file.Name;
  if (use_ssif && file.InterleavedFile) {
    source.Path = containerPath(file.InterleavedFile->FileInfo, "BDMV/STREAM/SSIF/");
    source.Kind = "ssif";
  } else {
    source.Path = containerPath(file.FileInfo, "BDMV/STREAM/");
    source.Kind = "m2ts";
  }
  return source;
}

}  // namespace strev::discscanner::bdrom
