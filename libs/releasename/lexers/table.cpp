// The lexers of the tag-table words: one per table type on the work buffer or the source
// text, and the audio, genre and identifier lexers.

#include "base/strings.h"
#include "releasename/internal/lexer_util.h"
#include "releasename/internal/regex.h"
#include "releasename/lexer.h"
#include "releasename/reutil/reutil.h"

namespace strev::releasename {

namespace {

using internal::entriesOf;
using internal::str;

struct TableState {
  TagType type;
  bool caseInsensitive;
  internal::Regex re;
  FindFunc find;
};

}  // namespace

LexerPtr NewRegexpLexer(TagType type, bool caseInsensitive) {
  auto state = std::make_shared<TableState>(TableState{type, caseInsensitive, nullptr, {}});
  auto lexer = std::make_unique<TagLexer>();
  lexer->Init = [state](const taginfo::Dictionary& infos, const re2::RE2&, const ShortSet&) {
    const taginfo::Entries& entries = entriesOf(infos, ToLower(String(state->type)));
    state->re = internal::MustCompile(reutil::Taginfo(state->caseInsensitive ? "^ib" : "^b", entries));
    state->find = taginfo::Find(entries);
  };
  lexer->Lex = [state](std::string_view src, std::string_view buf, TagList& start, TagList&, std::size_t& i,
                       std::size_t& n) {
    internal::Groups groups;
    if (!internal::Search(*state->re, buf.substr(i, n - i), &groups)) return false;
    std::vector<std::string> values = {str(src.substr(i, groups[0].size()))};
    for (std::size_t g = 1; g < groups.size(); ++g) values.emplace_back(groups[g]);
    start.push_back(NewTag(state->type, &state->find, std::move(values)));
    i += groups[0].size();
    return true;
  };
  return lexer;
}

LexerPtr NewRegexpSourceLexer(TagType type, bool caseInsensitive) {
  auto state = std::make_shared<TableState>(TableState{type, caseInsensitive, nullptr, {}});
  auto lexer = std::make_unique<TagLexer>();
  lexer->Init = [state](const taginfo::Dictionary& infos, const re2::RE2&, const ShortSet&) {
    const taginfo::Entries& entries = entriesOf(infos, ToLower(String(state->type)));
    state->re =
        internal::MustCompile(reutil::Taginfo(state->caseInsensitive ? "^i" : "^", entries) + R"((?:\b|[\-\._ ]))");
    state->find = taginfo::Find(entries);
  };
  lexer->Lex = [state](std::string_view src, std::string_view, TagList& start, TagList&, std::size_t& i,
                       std::size_t& n) {
    internal::Groups groups;
    if (!internal::Search(*state->re, src.substr(i, n - i), &groups)) return false;
    if (groups[0].size() == groups[1].size()) {
      std::vector<std::string> values;
      for (std::size_t g = 0; g < groups.size(); ++g) values.emplace_back(groups[g]);
      start.push_back(NewTag(state->type, &state->find, std::move(values)));
    } else {
      const std::string word = str(groups[1]), delim = str(groups[0].substr(groups[1].size()));
      start.push_back(NewTag(state->type, &state->find, {word, word}));
      start.push_back(NewTag(TagType::Delim, nullptr, {delim, delim}));
    }
    i += groups[0].size();
    return true;
  };
  return lexer;
}

// When the layout is followed by a delimiter that the expression takes as its end (no word
// boundary, as before "_"), the delimiter becomes a tag of its own: the audio tag keeps the
// audio text, the channel tag the layout, and the tags still spell the name.
LexerPtr NewAudioLexer() {
  struct State {
    internal::Regex re;
    std::size_t channelGroup = 0, codecGroup = 0;
    FindFunc audio, channels;
  };
  auto state = std::make_shared<State>();
  auto lexer = std::make_unique<TagLexer>();
  lexer->Init = [state](const taginfo::Dictionary& infos, const re2::RE2&, const ShortSet&) {
    const taginfo::Entries& audio = entriesOf(infos, "audio");
    const taginfo::Entries& channels = entriesOf(infos, "channels");
    std::vector<std::string> layouts;
    for (const taginfo::Entry& entry : channels) {
      std::string layout;
      for (char c : entry->Tag()) layout += c == '.' ? std::string(R"([\._ ]?)") : std::string(1, c);
      layouts.push_back(std::move(layout));
    }
    const std::string audioPart = reutil::Taginfo("^i", audio);
    state->re =
        internal::MustCompile(audioPart + R"((?:[\-\._ ]?()" + reutil::Join(false, layouts) + R"())?(?:\b|[\-\._ ]|()" +
                              reutil::Taginfo("", entriesOf(infos, "codec")) + R"((?:\b|[\-\._ ]))))");
    // Groups inside the audio entries' own patterns come before the layout group.
    state->channelGroup = static_cast<std::size_t>(internal::GroupCount(*internal::MustCompile(audioPart))) + 1;
    state->codecGroup = state->channelGroup + 1;
    state->audio = taginfo::Find(audio);
    state->channels = taginfo::Find(channels);
  };
  lexer->Lex = [state](std::string_view src, std::string_view, TagList& start, TagList&, std::size_t& i,
                       std::size_t& n) {
    internal::Groups groups;
    if (!internal::Search(*state->re, src.substr(i, n - i), &groups)) return false;
    std::string_view rest = groups[0];
    const std::string_view layout = groups[state->channelGroup];
    const std::string_view codec = groups[state->codecGroup];
    rest.remove_suffix(codec.size());
    const std::size_t advance = rest.size();
    std::string_view trailing;
    if (!layout.empty() && !HasSuffix(rest, layout)) {
      // The match ends with a delimiter after the layout.
      trailing = rest.substr(groups.End(state->channelGroup));
      rest = rest.substr(0, groups.End(state->channelGroup));
    }
    if (!layout.empty()) rest.remove_suffix(layout.size());
    start.push_back(NewTag(TagType::Audio, &state->audio, {str(rest), str(groups[1])}));
    if (!layout.empty()) start.push_back(NewTag(TagType::Channels, &state->channels, {str(layout), str(layout)}));
    if (!trailing.empty()) start.push_back(NewTag(TagType::Delim, nullptr, {str(trailing), str(trailing)}));
    i += advance;
    return true;
  };
  return lexer;
}

LexerPtr NewGenreLexer() {
  struct State {
    internal::Regex paren, behind, marker;
    FindFunc find;
  };
  auto state = std::make_shared<State>();
  auto lexer = std::make_unique<TagLexer>();
  lexer->Init = [state](const taginfo::Dictionary& infos, const re2::RE2&, const ShortSet&) {
    const taginfo::Entries& genres = entriesOf(infos, "genre");
    std::vector<std::string> alternatives, markers;
    for (const taginfo::Entry& entry : genres) {
      alternatives.push_back(entry->RE());
      if (!entry->Other().empty()) markers.push_back(entry->Other());
    }
    const std::string g = R"(\(?()" + reutil::Join(false, alternatives) + R"()\s*\))";
    state->paren = internal::MustCompile("(?i)^" + g);
    state->behind = internal::MustCompile(R"((?i)\(\s*)" + g + "$");
    state->marker = internal::MustCompile("(?i)^(" + reutil::Join(false, markers) + R"()\b)");
    state->find = taginfo::Find(genres);
  };
  lexer->Lex = [state](std::string_view src, std::string_view buf, TagList& start, TagList&, std::size_t& i,
                       std::size_t& n) {
    internal::Groups groups;
    auto emit = [&](std::string_view written) {
      std::vector<std::string> values = {str(written)};
      for (std::size_t g = 1; g < groups.size(); ++g) values.emplace_back(groups[g]);
      start.push_back(NewTag(TagType::Genre, &state->find, std::move(values)));
      i += groups[0].size();
      return true;
    };
    if (internal::Search(*state->paren, src.substr(i, n - i), &groups) &&
        internal::Search(*state->behind, src.substr(0, i + groups[0].size()))) {
      return emit(groups[0]);
    }
    if (internal::Search(*state->marker, buf.substr(i, n - i), &groups) && !groups[0].empty()) {
      return emit(groups[0]);
    }
    return false;
  };
  return lexer;
}

LexerPtr NewIDLexer() {
  auto behind = internal::MustCompile(R"(\([\._ ]{0,2}$)");
  auto id = internal::MustCompile(R"(^([A-Z\d\-\_\. ]{2,24})\))");
  auto letters = internal::MustCompile("[A-Z]");
  auto digits = internal::MustCompile(R"(\d)");
  auto delims = internal::MustCompile(R"([\-\._ ])");
  auto lexer = std::make_unique<TagLexer>();
  lexer->Lex = [=](std::string_view src, std::string_view buf, TagList& start, TagList&, std::size_t& i,
                   std::size_t& n) {
    if (!internal::Search(*behind, src.substr(0, i))) return false;
    internal::Groups groups;
    if (!internal::Search(*id, buf.substr(i, n - i), &groups)) return false;
    auto count = [](const internal::Expr& re, std::string_view text) {
      int found = 0;
      for (std::size_t k = 0; k < text.size(); ++k) {
        if (internal::Search(re, text.substr(k, 1))) ++found;
      }
      return found;
    };
    const std::string_view ident = groups[1];
    const int l = count(*letters, ident), d = count(*digits, ident), s = count(*delims, ident);
    const bool accepted = (l == 0 && d > 4 && s < 4) || (l > 1 && d > 1 && l + d > 4 && s < 4);
    if (!accepted) return false;
    start.push_back(NewTag(TagType::ID, nullptr, {str(src.substr(i, groups[0].size())), str(ident)}));
    i += groups[0].size();
    return true;
  };
  return lexer;
}

}  // namespace strev::releasename
