#include "api/release_name.h"

#include <algorithm>
#include <set>

#include "base/strings.h"
#include "json/record.h"

namespace strev::api {

STREV_JSON_RECORD(ReleaseNameComponent,
                  STREV_JSON_FIELD(Role, "Role"),
                  STREV_JSON_FIELD(Value, "Value"),
                  STREV_JSON_FIELD(AvailableValue, "AvailableValue"),
                  STREV_JSON_FIELD(Present, "Present"),
                  STREV_JSON_FIELD(Manual, "Manual"),
                  STREV_JSON_FIELD(Join, "Join"),
                  STREV_JSON_FIELD(AttachTo, "AttachTo", json::kOmitEmpty))

STREV_JSON_RECORD(ReleaseNameVariant,
                  STREV_JSON_FIELD(NameNoTag, "NameNoTag"),
                  STREV_JSON_FIELD(Name, "Name"),
                  STREV_JSON_FIELD(CleanName, "CleanName"))

STREV_JSON_RECORD(ReleaseNameDocument,
                  STREV_JSON_FIELD(Version, "Version"),
                  STREV_JSON_FIELD(Components, "Components"))

STREV_JSON_RECORD(GeneratedReleaseNameVariants,
                  STREV_JSON_FIELD(IncludeEpisodeTitle, "IncludeEpisodeTitle"),
                  STREV_JSON_FIELD(OmitEpisodeTitle, "OmitEpisodeTitle"))

STREV_JSON_RECORD(ReleaseNamePresentation,
                  STREV_JSON_FIELD(Version, "Version"),
                  STREV_JSON_FIELD(OmitAlternateTitle, "OmitAlternateTitle"),
                  STREV_JSON_FIELD(OmitYear, "OmitYear"),
                  STREV_JSON_FIELD(OmitSeasonEpisode, "OmitSeasonEpisode"),
                  STREV_JSON_FIELD(UseDailyDate, "UseDailyDate"))

STREV_JSON_RECORD(ReleaseNameElementPolicy,
                  STREV_JSON_FIELD(Version, "Version"),
                  STREV_JSON_FIELD(EpisodeTitleMode, "EpisodeTitleMode"))

namespace {

std::string collapseSpaces(std::string_view text) {
  std::string out;
  for (std::string_view word : Fields(text)) {
    if (!out.empty()) out += ' ';
    out += word;
  }
  return out;
}

bool isFilenameControl(char32_t rune) { return rune < 0x20 || (rune >= 0x7F && rune <= 0x9F); }

bool isFilenameReserved(char32_t rune) {
  switch (rune) {
    case '<': case '>': case ':': case '"': case '/': case '\\': case '|': case '?': case '*':
      return true;
    default:
      return false;
  }
}

// Windows refuses these names as a whole and before any extension, in any letter case.
bool isReservedDeviceName(std::string_view stem) {
  const std::string upper = ToUpper(stem);
  static constexpr std::string_view kNames[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  if (std::find(std::begin(kNames), std::end(kNames), upper) != std::end(kNames)) return true;
  if (upper.size() < 4 || !(upper.starts_with("COM") || upper.starts_with("LPT"))) return false;
  const std::string_view digit = std::string_view(upper).substr(3);
  if (digit.size() == 1) return digit[0] >= '0' && digit[0] <= '9';
  return digit == "\u00B9" || digit == "\u00B2" || digit == "\u00B3";
}

// Extensions longer than this are ordinary name text when a name is cut.
constexpr size_t kMaxKeptExtensionBytes = 16;

void trimFilenameEnd(std::string& name) {
  while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.pop_back();
}

// The longest prefix of valid UTF-8 `text` of at most `limit` bytes that ends on a
// character boundary.
size_t utf8Prefix(std::string_view text, size_t limit) {
  if (text.size() <= limit) return text.size();
  size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return end;
}

}  // namespace

bool IsValidReleaseNameRole(const ReleaseNameRole& role) {
  static const std::set<std::string, std::less<>> roles = {
      "3d",           "alternate_title", "audio",       "cut",          "daily_date",      "distributor",
      "downscale",    "dual_audio",      "dubbed",      "dvd_size",     "dvd_system",      "edition",
      "edition_display", "edition_set",  "episode",     "episode_title", "group",          "hdr",
      "hybrid",       "language_marker", "locale",      "original_group", "part",          "presentation",
      "region",       "repack",          "resolution",  "season",       "service",         "source",
      "subtitle_marker", "title",        "uhd",         "video_codec",  "video_encode",    "video_format",
      "year",
  };
  return roles.contains(role.str());
}

Result<void> ReleaseNameDocument::Validate() const {
  if (Version != kReleaseNameDocumentVersion) {
    return Errorf("unsupported release name document version {}", Quote(Version));
  }
  if (!Components || Components->empty()) return Error::New("release name document components are required");
  std::set<ReleaseNameRole> seen;
  for (const ReleaseNameComponent& c : *Components) {
    if (!IsValidReleaseNameRole(c.Role)) return Errorf("unsupported release name role {}", Quote(c.Role.str()));
    if (!seen.insert(c.Role).second) return Errorf("duplicate release name role {}", Quote(c.Role.str()));
    if (c.AttachTo) {
      for (const ReleaseNameRole& attach : *c.AttachTo) {
        if (!IsValidReleaseNameRole(attach)) {
          return Errorf("unsupported release name attachment role {}", Quote(attach.str()));
        }
        if (attach == c.Role) return Errorf("release name role {} cannot attach to itself", Quote(c.Role.str()));
      }
    }
    if (c.Present && IsBlank(c.Value)) {
      return Errorf("present release name role {} requires a value", Quote(c.Role.str()));
    }
  }
  return Ok();
}

std::string renderReleaseNameComponents(const std::vector<ReleaseNameComponent>& components, bool omit_group) {
  std::string out;
  const ReleaseNameRole* last_role = nullptr;
  for (const ReleaseNameComponent& c : components) {
    if (!c.Present || (omit_group && c.Role == ReleaseNameRoleGroup)) continue;
    const std::string value = collapseSpaces(c.Value);
    if (value.empty()) continue;
    if (!out.empty()) {
      const bool attached = last_role != nullptr && c.AttachTo &&
                            std::find(c.AttachTo->begin(), c.AttachTo->end(), *last_role) != c.AttachTo->end();
      if (!attached) out += c.Join;
    }
    out += value;
    last_role = &c.Role;
  }
  return out;
}

ReleaseNameVariant ReleaseNameDocument::Render() const {
  if (!Components) return ReleaseNameVariant{};
  ReleaseNameVariant v;
  v.NameNoTag = renderReleaseNameComponents(*Components, true);
  v.Name = renderReleaseNameComponents(*Components, false);
  v.CleanName = CleanReleaseNameFilename(v.Name);
  return v;
}

std::optional<ReleaseNameComponent> ReleaseNameDocument::Component(const ReleaseNameRole& role) const {
  if (!Components) return std::nullopt;
  for (const ReleaseNameComponent& c : *Components) {
    if (c.Role == role) return c;
  }
  return std::nullopt;
}

ReleaseNameDocument ReleaseNameDocument::Clone() const {
  ReleaseNameDocument copy = *this;
  if (copy.Components && copy.Components->empty()) copy.Components.reset();
  if (copy.Components) {
    for (ReleaseNameComponent& c : *copy.Components) {
      if (c.AttachTo && c.AttachTo->empty()) c.AttachTo.reset();
    }
  }
  return copy;
}

Result<void> ValidateReleaseNameDocument(const std::optional<ReleaseNameDocument>& doc) {
  if (!doc) return Error::New("release name document is required");
  return doc->Validate();
}

ReleaseNameVariant RenderReleaseNameDocument(const std::optional<ReleaseNameDocument>& doc) {
  return doc ? doc->Render() : ReleaseNameVariant{};
}

std::optional<ReleaseNameComponent> ReleaseNameDocumentComponent(const std::optional<ReleaseNameDocument>& doc,
                                                                 const ReleaseNameRole& role) {
  return doc ? doc->Component(role) : std::nullopt;
}

std::optional<ReleaseNameDocument> CloneReleaseNameDocument(const std::optional<ReleaseNameDocument>& doc) {
  if (!doc) return std::nullopt;
  return doc->Clone();
}

std::string CleanReleaseNameFilename(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (size_t i = 0; i < name.size();) {
    const DecodedRune r = DecodeRune(name.substr(i));
    i += r.size;
    if (isFilenameReserved(r.rune) || isFilenameControl(r.rune)) {
      out += '-';
    } else {
      AppendRune(out, r.rune);
    }
  }
  // A leading dot hides the file, and "." and ".." are path elements, not names.
  out.erase(0, std::min(out.find_first_not_of(". "), out.size()));
  // Windows drops trailing dots and spaces, which would make two names the same file.
  trimFilenameEnd(out);

  if (out.size() > kMaxReleaseNameFilenameBytes) {
    // The extension (a short last dot element) survives; the text before it is cut on a
    // character boundary.
    const size_t dot = out.rfind('.');
    const bool has_extension = dot != std::string::npos && dot > 0 && out.size() - dot <= kMaxKeptExtensionBytes;
    const std::string extension = has_extension ? out.substr(dot) : std::string();
    std::string stem = out.substr(0, has_extension ? dot : out.size());
    stem.resize(utf8Prefix(stem, kMaxReleaseNameFilenameBytes - extension.size()));
    trimFilenameEnd(stem);
    out = std::move(stem) + extension;
  }

  std::string_view stem = std::string_view(out).substr(0, out.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
  if (isReservedDeviceName(stem)) out.insert(stem.size(), "_");
  if (out.empty()) return std::string(kReleaseNameFilenameFallback);
  return out;
}

ReleaseNameElementPolicy ReleaseNameElementPolicy::Normalized() const {
  ReleaseNameElementPolicy out;
  out.Version = std::string(TrimSpace(Version));
  out.EpisodeTitleMode = NormalizeEpisodeTitleMode(EpisodeTitleMode.str());
  return out;
}

EpisodeTitleMode NormalizeEpisodeTitleMode(std::string_view mode) {
  std::string normalized = ToLower(TrimSpace(mode));
  if (normalized.empty()) return EpisodeTitleMode("include");
  return EpisodeTitleMode(std::move(normalized));
}

}  // namespace strev::api
