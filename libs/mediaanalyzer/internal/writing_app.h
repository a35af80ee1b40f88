// The program that wrote a container and the library that encoded a track, as free text such as
// "mkvmerge v80.0 ('Roundabout') 64-bit": the whole text is always reported; its name and
// version are reported as facts of their own only for a known set of muxers and encoders.
#pragma once

#include <string>
#include <string_view>

namespace strev::mediaanalyzer {

struct WritingApplicationParts {
  std::string name;
  std::string version;
  std::string remainder;
  friend bool operator==(const WritingApplicationParts&, const WritingApplicationParts&) = default;
};

// The text without surrounding white space.
std::string NormalizeWritingApplication(std::string_view text);
// Name, version and remainder: the first word and the rest (a leading lower-case "v" dropped
// from the version); "HandBrake <version> <10-digit build>" names "HandBrake <version>".
WritingApplicationParts SplitWritingApplication(std::string_view text);
// Whether the name and version are reported on their own: some muxers with any version,
// mkvmerge except for a list of releases whose reports never carried them.
bool ExposeWritingApplicationComponents(std::string_view name, std::string_view version);

}  // namespace strev::mediaanalyzer
