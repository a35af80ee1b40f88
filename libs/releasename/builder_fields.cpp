// The builder's middle stages: collect fills the release's fields from the tags, inspect
// decides the kind of release, specialDate reads a month name before a magazine's year, and
// unset takes back what tags foreign to the release type contributed.
#include <algorithm>
#include <array>

#include "base/strings.h"
#include "releasename/builder.h"
#include "releasename/internal/builder_util.h"

namespace strev::releasename {

using internal::Demote;
using internal::Peek;
using TT = TagType;

namespace {

void setIfEmpty(std::string& field, std::string value) {
  if (field.empty()) field = std::move(value);
}

void setIfZero(int& field, int value) {
  if (field == 0) field = value;
}

bool contains(const std::vector<std::string>& list, std::string_view value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

}  // namespace

void TagBuilder::collect(Release& r) const {
  for (const Tag& tag : r.tags_) {
    switch (tag.TagType()) {
      case TT::Platform: setIfEmpty(r.Platform, tag.Platform()); break;
      case TT::Arch: setIfEmpty(r.Arch, tag.Arch()); break;
      case TT::Source: {
        std::string s = tag.Source();
        if (r.Source.empty() || r.Source == "CD" || (r.Source == "DVD" && s != "CD")) r.Source = std::move(s);
        break;
      }
      case TT::Resolution: setIfEmpty(r.Resolution, tag.Resolution()); break;
      case TT::Collection: setIfEmpty(r.Collection, tag.Collection()); break;
      case TT::Date: std::tie(r.Year, r.Month, r.Day) = tag.Date(); break;
      case TT::Series: {
        auto [season, episode] = tag.Series();
        setIfZero(r.Series, season);
        setIfZero(r.Episode, episode);
        break;
      }
      case TT::Version: setIfEmpty(r.Version, tag.Version()); break;
      case TT::Disc: setIfEmpty(r.Disc, tag.Format('s')); break;
      case TT::Codec: r.Codec.push_back(tag.Codec()); break;
      case TT::HDR: r.HDR.push_back(tag.HDR()); break;
      case TT::BitDepth: setIfEmpty(r.BitDepth, tag.BitDepth()); break;
      case TT::Audio: r.Audio.push_back(tag.Audio()); break;
      case TT::Channels: setIfEmpty(r.Channels, tag.Channels()); break;
      case TT::Other: r.Other.push_back(tag.Other()); break;
      case TT::Cut: r.Cut.push_back(tag.Cut()); break;
      case TT::Edition: r.Edition.push_back(tag.Edition()); break;
      case TT::Language: r.Language.push_back(tag.Language()); break;
      case TT::Size: setIfEmpty(r.Size, tag.Size()); break;
      case TT::Region: setIfEmpty(r.Region, tag.Region()); break;
      case TT::Container: setIfEmpty(r.Container, tag.Container()); break;
      case TT::Genre: setIfEmpty(r.Genre, tag.Genre()); break;
      case TT::ID: setIfEmpty(r.ID, tag.ID()); break;
      case TT::Group: r.Group = tag.Group(); break;
      case TT::Meta: {
        auto [key, value] = tag.Meta();
        if (key == "site" && r.Site.empty()) {
          r.Site = value;
        } else if (key == "sum" && r.Sum.empty()) {
          r.Sum = value;
        } else if (key == "pass" && r.Pass.empty()) {
          r.Pass = value;
        } else if (key == "req") {
          r.Req = true;
        } else {
          r.Meta.push_back(key + ":" + value);
        }
        break;
      }
      case TT::Ext: r.Ext = tag.Ext(); break;
      default: break;
    }
  }
  for (auto it = r.dates_.rbegin(); it != r.dates_.rend(); ++it) {
    auto [year, month, day] = r.tags_[*it].Date();
    if (year != 0) setIfZero(r.Year, year);
    if (month != 0) setIfZero(r.Month, month);
    if (day != 0) setIfZero(r.Day, day);
  }
}

releasename::Type TagBuilder::inspect(Release& r, bool retry) const {
  using RT = releasename::Type;
  if (r.Type != RT::Unknown) return r.Type;
  const TagList& tags = r.tags_;
  const int size = static_cast<int>(tags.size());
  // Each tag's entry is looked up once: a lookup tries the type's patterns one by one.
  std::vector<const taginfo::Taginfo*> infos(tags.size());
  std::vector<RT> types(tags.size(), RT::Unknown);
  bool seriesTag = false, movieOutsideGroup = false;
  for (int c = 0; c < size; ++c) {
    infos[c] = tags[c].Info();
    if (infos[c] != nullptr) types[c] = static_cast<RT>(infos[c]->Type());
    seriesTag = seriesTag || tags[c].Is(TT::Series);
    movieOutsideGroup = movieOutsideGroup || (!tags[c].Is(TT::Group) && types[c] == RT::Movie);
  }
  const bool fullDate = r.Year != 0 && r.Month != 0 && r.Day != 0;
  auto firstBefore = [&](int c, std::initializer_list<RT> wanted) {
    for (int j = c - 1; j >= 0; --j) {
      if (std::find(wanted.begin(), wanted.end(), types[j]) != wanted.end()) return types[j];
    }
    return RT::Unknown;
  };

  for (int c = size - 1; c >= 0; --c) {
    RT t = types[c];
    bool education = t == RT::Education && (r.Series != 0 || r.Episode != 0);
    if (t == RT::Audiobook || t == RT::Comic || t == RT::Magazine) return t;
    if (t == RT::Education && !education) return RT::Education;
    if (t == RT::Episode || t == RT::Series) {
      if (r.Episode != 0) return RT::Episode;
      if (r.Series != 0 || contains(r.Other, "BOXSET")) return RT::Series;
      return RT::Episode;
    }
    if (t == RT::Music) return firstBefore(c, {RT::Audiobook}) == RT::Audiobook ? RT::Audiobook : RT::Music;
    if (t == RT::Book || t == RT::Game) {
      if (t == RT::Game && tags[c].Is(TT::Group) && movieOutsideGroup &&
          (seriesTag || !r.Resolution.empty() || fullDate)) {
        continue;
      }
      const RT before = firstBefore(c, {RT::Comic, RT::Education, RT::Magazine});
      return before != RT::Unknown ? before : t;
    }
    // Movie, app, none, and education in a name with an episode.
    if (infos[c] != nullptr && infos[c]->Excl() && r.Version.empty() && r.Series == 0 && r.Episode == 0 && r.Day == 0 &&
        r.Month == 0) {
      return t;
    }
  }

  int framed = 0;
  for (int c = size - 2; c >= 1; --c) {
    if (!tags[c].Is(TT::Date, TT::Codec, TT::HDR, TT::BitDepth, TT::Audio, TT::Resolution, TT::Source, TT::Language)) {
      continue;
    }
    if (Peek(tags, c - 1, TT::Delim) && HasSuffix(tags[c - 1].Delim(), "-") && Peek(tags, c + 1, TT::Delim) &&
        HasPrefix(tags[c + 1].Delim(), "-") && ++framed == 2) {
      return RT::Music;
    }
  }
  if (r.Episode != 0) return RT::Episode;
  if (fullDate) return RT::Episode;
  if (r.Series != 0 || seriesTag) return RT::Series;
  if (std::find(types.begin(), types.end(), RT::App) != types.end()) return RT::App;
  if (!r.Version.empty() && r.Resolution.empty()) return RT::App;
  if (std::find(types.begin(), types.end(), RT::Movie) != types.end()) return RT::Movie;
  if (!r.Resolution.empty()) return RT::Movie;
  if ((r.Source.empty() || r.Source == "WEB") && r.Year != 0) return RT::Music;
  if (!retry) return RT::Unknown;

  bool restored = false;
  for (int c = size - 1; c >= 0; --c) {
    if (!r.tags_[c].Was(TT::Platform, TT::Arch)) continue;
    r.tags_[c] = r.tags_[c].Revert();
    (r.tags_[c].Is(TT::Platform) ? r.Platform : r.Arch) = r.tags_[c].Normalize();
    restored = true;
  }
  return restored ? inspect(r, false) : RT::Unknown;
}

void TagBuilder::specialDate(Release& r) const {
  if (r.Type != releasename::Type::Magazine || r.Year == 0 || r.Month != 0 || r.Day != 0 || r.dates_.empty()) return;
  TagList& tags = r.tags_;
  int p = r.dates_.front() - 1;
  while (p >= 1 && tags[p].Is(TT::Delim)) --p;
  if (p < 0 || !tags[p].Is(TT::Text)) return;
  static constexpr std::array<std::string_view, 12> kMonths = {"january",   "february", "march",    "april",
                                                               "may",       "june",     "july",     "august",
                                                               "september", "october",  "november", "december"};
  const std::string word = ToLower(tags[p].Text());
  auto it = std::find(kMonths.begin(), kMonths.end(), word);
  if (it == kMonths.end()) return;
  r.Month = static_cast<int>(it - kMonths.begin()) + 1;
  tags[p] = NewTag(TT::Date, nullptr, {tags[p].Value(0), std::to_string(r.Year), std::to_string(r.Month), ""});
  r.dates_.push_back(p);
}

namespace {

// The field a tag type feeds, for the types unset can take back.
struct Field {
  std::string* text = nullptr;
  std::vector<std::string>* list = nullptr;
};

Field fieldOf(Release& r, TT type) {
  switch (type) {
    case TT::Platform: return {&r.Platform};
    case TT::Arch: return {&r.Arch};
    case TT::Source: return {&r.Source};
    case TT::Resolution: return {&r.Resolution};
    case TT::Collection: return {&r.Collection};
    case TT::Codec: return {nullptr, &r.Codec};
    case TT::HDR: return {nullptr, &r.HDR};
    case TT::BitDepth: return {&r.BitDepth};
    case TT::Audio: return {nullptr, &r.Audio};
    case TT::Channels: return {&r.Channels};
    case TT::Other: return {nullptr, &r.Other};
    case TT::Cut: return {nullptr, &r.Cut};
    case TT::Edition: return {nullptr, &r.Edition};
    case TT::Language: return {nullptr, &r.Language};
    case TT::Size: return {&r.Size};
    case TT::Region: return {&r.Region};
    case TT::Container: return {&r.Container};
    case TT::Genre: return {&r.Genre};
    case TT::Group: return {&r.Group};
    case TT::Ext: return {&r.Ext};
    default: return {};
  }
}

}  // namespace

void TagBuilder::unset(Release& r) const {
  using RT = releasename::Type;
  const bool media =
      r.Type == RT::Movie || r.Type == RT::Series || r.Type == RT::Episode || r.Type == RT::Music || r.Type == RT::Game;
  bool sourceDemoted = false;
  TagList& tags = r.tags_;
  for (int i = 0; i < static_cast<int>(tags.size()); ++i) {
    const Tag& tag = tags[i];
    if (sourceDemoted && tag.Is(TT::Source) && r.Source.empty()) r.Source = tag.Normalize();

    const taginfo::Taginfo* info = tag.Info();
    const RT infoType = info != nullptr ? static_cast<RT>(info->Type()) : RT::Unknown;
    const Field field = fieldOf(r, tag.TagType());
    const bool foreign =
        infoType != r.Type && (field.text != nullptr || field.list != nullptr) && info != nullptr && info->Excl();
    if (foreign) {
      const std::string norm = tag.Normalize();
      if (field.text != nullptr) {
        const bool guide = tag.Is(TT::Platform) && contains(r.Other, "Strategy.Guide");
        if (*field.text == norm && !guide) {
          field.text->clear();
          Demote(tags, i);
        }
      } else if (contains(*field.list, norm)) {
        std::erase(*field.list, norm);
        Demote(tags, i);
      }
      continue;
    }
    if (media) continue;
    if (tag.Is(TT::Source) && (infoType == RT::Movie || infoType == RT::Series || infoType == RT::Episode)) {
      if (r.Source == tag.Normalize()) r.Source.clear();
      Demote(tags, i);
      sourceDemoted = true;
    } else if (tag.Is(TT::Channels)) {
      Demote(tags, i);
      r.Channels.clear();
    }
  }
}

}  // namespace strev::releasename
