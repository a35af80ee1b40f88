// The builder record, the stage order and the first stage, init: the lexers guess tag types
// word by word; init re-reads those guesses in context and demotes tags that are really words
// of the title.
#include "releasename/builder.h"

#include <map>

#include "base/strings.h"
#include "releasename/internal/builder_util.h"

namespace strev::releasename {

using internal::Demote;
using internal::Peek;
using TT = TagType;

namespace internal {

std::string_view TrimLeftBy(std::string_view text, bool (*pred)(char32_t)) {
  std::size_t k = 0;
  while (k < text.size() && pred(static_cast<unsigned char>(text[k]))) ++k;
  return text.substr(k);
}

std::string_view TrimRightBy(std::string_view text, bool (*pred)(char32_t)) {
  std::size_t k = text.size();
  while (k > 0 && pred(static_cast<unsigned char>(text[k - 1]))) --k;
  return text.substr(0, k);
}

}  // namespace internal

namespace {

// Demotes every tag of the types before p, from p - 1 down; returns the positions in that
// order.
template <class... T>
std::vector<int> reset(TagList& tags, int p, T... types) {
  std::vector<int> demoted;
  for (int j = p - 1; j >= 0; --j) {
    if (tags[j].Is(types...)) {
      Demote(tags, j);
      demoted.push_back(j);
    }
  }
  return demoted;
}

// The position just after the last text tag before p, or 0.
int endOfText(const TagList& tags, int p) {
  while (p > 0 && !tags[p - 1].Is(TT::Text)) --p;
  return p;
}

// Whether the nearest word in direction d from i, among the tags before `end`, is a text tag.
// The tag right next to i is stepped over unseen (normally the delimiter between two words),
// and the last tag before `end` never counts as a neighbour.
bool isolated(const TagList& tags, int end, int i, int d) {
  const int last = end - 1;
  int j = i + d;
  while (0 < j && j < last && tags[j + d].Is(TT::Whitespace, TT::Delim)) j += d;
  j += d;
  return 0 <= j && j < last && tags[j].Is(TT::Text);
}

struct Pivots {
  std::map<TT, int> positions;  // each type's last position before end, or -1
  int pivot;                    // the smallest recorded position, or end
};

Pivots pivots(const TagList& tags, int end, std::initializer_list<TT> types) {
  Pivots out{{}, end};
  for (TT type : types) out.positions[type] = -1;
  for (int j = end - 1; j >= 0; --j) {
    auto it = out.positions.find(tags[j].TagType());
    if (it != out.positions.end() && it->second == -1) {
      it->second = j;
      out.pivot = j;
    }
  }
  return out;
}

}  // namespace

TagBuilder::TagBuilder()
    : missing_(internal::MustCompile(R"(\b[A-Z][\. ][A-Z](?:[\. ][A-Z])*[\. ]?\b)")),
      bad_(internal::MustCompile(R"([^A-Z][-\. ][A-Z]\.($|[^A-Z]))")),
      fix_(internal::MustCompile(R"(([A-Z])\.)")),
      spaces_(internal::MustCompile(R"(\s+)")),
      ellips_(internal::MustCompile(R"(\.{3,})")),
      plus_(internal::MustCompile(R"((\+))")),
      sum_(internal::MustCompile(R"((?i)^[a-f0-9]{8}$)")),
      digits_(internal::MustCompile(R"(^\d+$)")),
      digpre_(internal::MustCompile(R"(^\d+)")),
      digsuf_(internal::MustCompile(R"(\d+$)")) {}

TagBuilder NewTagBuilder() { return TagBuilder(); }

std::shared_ptr<const TagBuilder> TagBuilder::Init(taginfo::Dictionary infos) const {
  auto builder = std::make_shared<TagBuilder>(*this);
  auto entries = [&](std::string_view key) {
    auto it = infos.find(key);
    return it != infos.end() ? it->second : taginfo::Entries{};
  };
  builder->containerf_ = taginfo::Find(entries("container"));
  builder->audiof_ = taginfo::Find(entries("audio"));
  builder->infos_ = std::make_shared<const taginfo::Dictionary>(std::move(infos));
  return builder;
}

Release TagBuilder::Build(TagList tags, int end) const {
  Release r;
  r.tags_ = std::move(tags);
  r.end_ = end;
  init(r);
  collect(r);
  r.Type = inspect(r, true);
  specialDate(r);
  unset(r);
  unused(r, titles(r));
  return r;
}

void TagBuilder::init(Release& r) const {
  TagList& tags = r.tags_;
  fixFirstDate(r);
  Pivots p = pivots(tags, r.end_, {TT::Date, TT::Source, TT::Series, TT::Resolution, TT::Version});
  const int date = p.positions[TT::Date];
  const int series = p.positions[TT::Series];
  if (date != -1) {
    r.dates_.push_back(date);
    for (int demoted : reset(tags, date, TT::Date)) r.dates_.push_back(demoted);
  }
  if (date != -1 || series != -1) {
    const int at = date == -1 ? series : series == -1 ? date : std::min(date, series);
    fixSpecial(r, at, series != -1);
  }
  const int k = endOfText(tags, p.pivot);
  reset(tags, k, TT::Language, TT::Arch, TT::Platform);
  fixFirst(r);
  fixSourceWeb(r);
  int start = internal::FirstOf(tags, 0, r.end_, TT::Text);
  fixBad(r, start == -1 ? r.end_ : start, k);
  fixNoText(r, k);
  fixIsolated(r);
  fixMusic(r);
}

namespace {

// The first position before end whose tag is neither white space nor a delimiter, or end.
int firstWord(const TagList& tags, int end) {
  for (int j = 0; j < end; ++j) {
    if (!tags[j].Is(TT::Whitespace, TT::Delim)) return j;
  }
  return end;
}

}  // namespace

void TagBuilder::fixFirstDate(Release& r) const {
  TagList& tags = r.tags_;
  int last = -1;
  for (int j = r.end_ - 1; j >= 0 && last == -1; --j) {
    if (tags[j].Is(TT::Date)) last = j;
  }
  if (last == -1 || firstWord(tags, r.end_) != last) return;
  if (Peek(tags, last - 1, TT::Delim) && HasSuffix(tags[last - 1].Delim(), "(")) return;
  Demote(tags, last);
}

void TagBuilder::fixFirst(Release& r) const {
  TagList& tags = r.tags_;
  const int j = firstWord(tags, r.end_);
  if (j < r.end_ && tags[j].Is(TT::Platform, TT::Arch, TT::Source, TT::Resolution, TT::Codec, TT::HDR, TT::BitDepth,
                               TT::Audio, TT::Other, TT::Cut, TT::Edition, TT::Language, TT::Region)) {
    Demote(tags, j);
  }
}

void TagBuilder::fixSpecial(Release& r, int p, bool seriesSeen) const {
  TagList& tags = r.tags_;
  for (int j = p - 1; j >= 0; --j) {
    const Tag& tag = tags[j];
    bool demote = false;
    if (tag.Is(TT::Collection)) {
      const std::string n = tag.Normalize();
      demote = n == "CC" || n == "RED" || (n == "AMZN" && ToLower(tag.Text()) == "amazon");
    } else if (tag.Is(TT::Source)) {
      demote = tag.Text() == "Web";
    } else if (tag.Is(TT::Cut)) {
      demote = tag.Text() == "Uncut" || ToLower(tag.Text()) == "dc";
    } else if (tag.Is(TT::Other)) {
      const std::string o = tag.Other();
      demote = o == "MD" || o == "RESTORATiON";
    } else if (tag.Is(TT::Arch, TT::Platform)) {
      demote = seriesSeen;
    }
    if (demote) Demote(tags, j);
  }
}

void TagBuilder::fixBad(Release& r, int a, int b) const {
  TagList& tags = r.tags_;
  while (a < b &&
         tags[b - 1].Is(TT::Language, TT::Edition, TT::Cut, TT::Other, TT::Collection, TT::Delim, TT::Source)) {
    --b;
  }
  for (int d = b - 1; d >= a; --d) {
    const Tag& tag = tags[d];
    if (tag.Is(TT::Collection) && tag.Normalize() == "IMAX") continue;
    if (tag.Is(TT::Other) && tag.Other() == "REMiX") continue;
    if (tag.Is(TT::Collection, TT::Language, TT::Other, TT::Arch, TT::Platform)) Demote(tags, d);
  }
}

void TagBuilder::fixNoText(Release& r, int k) const {
  TagList& tags = r.tags_;
  const int m = std::min(k + 1, static_cast<int>(tags.size()));
  for (int j = 0; j < m; ++j) {
    if (tags[j].Is(TT::Text)) return;
  }
  for (int j = 0; j < m; ++j) {
    if (tags[j].Is(TT::Collection)) Demote(tags, j);
  }
}

void TagBuilder::fixSourceWeb(Release& r) const {
  TagList& tags = r.tags_;
  for (int i = 0; i < r.end_; ++i) {
    if (!tags[i].Is(TT::Source) || tags[i].Normalize() != "WEB") continue;
    if (isolated(tags, r.end_, i, -1) && internal::FirstOf(tags, i + 1, r.end_, TT::Source) != -1) Demote(tags, i);
  }
}

void TagBuilder::fixIsolated(Release& r) const {
  TagList& tags = r.tags_;
  for (int i = r.end_ - 2; i >= 1; --i) {
    const Tag& tag = tags[i];
    if (!tag.Is(TT::Collection, TT::Language, TT::Other, TT::Arch, TT::Platform)) continue;
    if (isolated(tags, r.end_, i, -1) && isolated(tags, r.end_, i, +1) && tag.Other() != "REMiX") Demote(tags, i);
  }
}

void TagBuilder::fixMusic(Release& r) const {
  TagList& tags = r.tags_;
  int cbr = -1;
  int audioCount = 0;
  bool exclusive = false;
  for (int i = 0; i < r.end_; ++i) {
    if (tags[i].Is(TT::Audio)) {
      if (tags[i].Audio() == "CBR") cbr = i;
      if (!exclusive) exclusive = tags[i].InfoExcl();
      ++audioCount;
    }
    if (i > 0 && tags[i].Is(TT::Other) && tags[i].Other() == "BOOTLEG") {
      const bool before = Peek(tags, i - 1, TT::Delim), after = Peek(tags, i + 1, TT::Delim);
      const std::string_view left = before ? std::string_view(tags[i - 1].Delim()) : std::string_view();
      const std::string_view right = after ? std::string_view(tags[i + 1].Delim()) : std::string_view();
      const bool hyphens = before && after && HasSuffix(left, "-") && HasPrefix(right, "-");
      const bool parens = before && after && HasSuffix(left, "(") && HasPrefix(right, ")");
      if (!hyphens && !parens) Demote(tags, i);
    }
    const bool single = tags[i].SingleEp();
    const bool bit16 = tags[i].Is(TT::Arch) && tags[i].Arch() == "16bit";
    if (!single && !bit16) continue;
    for (int j = i + 1; !exclusive && j < r.end_; ++j) {
      if (tags[j].Is(TT::Audio)) exclusive = tags[j].InfoExcl();
    }
    if (!exclusive) continue;
    if (single) {
      Demote(tags, i);
    } else {
      tags[i] = tags[i].As(TT::Audio, &audiof_);
    }
  }
  if (cbr != -1 && audioCount == 1) tags[cbr] = tags[cbr].As(TT::Container, &containerf_);
}

}  // namespace strev::releasename
