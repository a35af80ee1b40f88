// Small builders of name documents and upload subjects shared by the naming tests.
#pragma once

#include <string>
#include <vector>

#include "api/release_name.h"
#include "api/upload_subject.h"

namespace strev::trackers::testing {

inline api::ReleaseNameComponent component(std::string role, std::string value, bool present = true,
                                           std::string join = " ") {
  api::ReleaseNameComponent c;
  c.Role = api::ReleaseNameRole(std::move(role));
  c.Value = value;
  c.AvailableValue = value;
  c.Present = present;
  c.Join = std::move(join);
  return c;
}

inline api::ReleaseNameDocument document(std::vector<api::ReleaseNameComponent> components) {
  api::ReleaseNameDocument doc;
  doc.Version = std::string(api::kReleaseNameDocumentVersion);
  doc.Components = std::move(components);
  return doc;
}

// "Film 2019 1080p BluRay x264-GRP": the group attaches to the codec with "-".
inline api::ReleaseNameDocument filmDocument() {
  api::ReleaseNameComponent group = component("group", "GRP", true, "-");
  return document({component("title", "Film"), component("year", "2019"), component("resolution", "1080p"),
                   component("source", "BluRay"), component("video_codec", "x264"), group});
}

// A film subject that still carries the name generated from `doc`, with current provider
// metadata for generation 3 of its source.
inline api::UploadSubject filmSubject(const api::ReleaseNameDocument& doc = filmDocument()) {
  api::UploadSubject subject;
  subject.SourcePath = "D:\\Media\\Film.2019.1080p.BluRay.x264-GRP.mkv";
  subject.GeneratedName = doc;
  const api::ReleaseNameVariant names = doc.Render();
  subject.ReleaseName = names.Name;
  subject.ReleaseNameNoTag = names.NameNoTag;
  subject.ReleaseNameClean = names.CleanName;
  subject.GeneratedReleaseNames.IncludeEpisodeTitle = names;
  subject.Release.Title = "Film";
  subject.Release.Year = 2019;
  subject.Release.Category = "MOVIE";
  subject.EffectiveMetadata.Title = "Film";
  subject.Identity.SourcePath = subject.SourcePath;
  subject.Identity.Generation = 3;
  subject.Identity.Category = api::CanonicalCategory("movie");
  subject.ProviderMetadata.SourcePath = subject.SourcePath;
  subject.ProviderMetadata.Generation = 3;
  return subject;
}

inline std::vector<std::string> roles(const api::ReleaseNameDocument& doc) {
  std::vector<std::string> out;
  for (const auto& c : doc.Components.value_or(std::vector<api::ReleaseNameComponent>{})) out.push_back(c.Role.str());
  return out;
}

}  // namespace strev::trackers::testing
