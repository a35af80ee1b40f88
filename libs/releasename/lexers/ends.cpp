// The once-run lexers that peel off what stands at the two ends of a name: white space, a
// file extension, bracketed meta annotations and the release group.

#include <unordered_set>

#include "base/strings.h"
#include "releasename/internal/lexer_util.h"
#include "releasename/internal/fatal.h"
#include "releasename/internal/regex.h"
#include "releasename/internal/startup.h"
#include "releasename/lexer.h"
#include "releasename/reutil/reutil.h"

namespace strev::releasename {

namespace {

using internal::entriesOf;
using internal::str;

}  // namespace

LexerPtr NewTrimWhitespaceLexer() {
  const std::string w = "(\t|\n|\f|\r| |\u2B50|\uFE0F)+";
  auto front = internal::MustCompile("^" + w);
  auto back = internal::MustCompile(w + "$");
  auto lexer = std::make_unique<TagLexer>();
  lexer->Once = true;
  lexer->Lex = [front, back](std::string_view src, std::string_view, TagList& start, TagList& end, std::size_t& i,
                             std::size_t& n) {
    internal::Groups groups;
    bool matched = false;
    if (internal::Search(*front, src.substr(i, n - i), &groups)) {
      start.push_back(NewTag(TagType::Whitespace, nullptr, {str(groups[0]), str(groups[1])}));
      i += groups[0].size();
      matched = true;
    }
    if (internal::Search(*back, src.substr(i, n - i), &groups)) {
      end.push_back(NewTag(TagType::Whitespace, nullptr, {str(groups[0]), str(groups[1])}));
      n -= groups[0].size();
      matched = true;
    }
    return matched;
  };
  return lexer;
}

LexerPtr NewExtLexer() {
  struct State {
    internal::Regex re;
    FindFunc find;
  };
  auto state = std::make_shared<State>();
  auto lexer = std::make_unique<TagLexer>();
  lexer->Once = true;
  lexer->Init = [state](const taginfo::Dictionary& infos, const re2::RE2&, const ShortSet&) {
    const taginfo::Entries& entries = entriesOf(infos, "ext");
    state->re = internal::MustCompile("(?i:\\." + reutil::Taginfo("$", entries) + ")");
    state->find = taginfo::Find(entries);
  };
  lexer->Lex = [state](std::string_view src, std::string_view, TagList&, TagList& end, std::size_t& i, std::size_t& n) {
    internal::Groups groups;
    if (!internal::Search(*state->re, src.substr(i, n - i), &groups)) return false;
    std::vector<std::string> values;
    for (std::size_t g = 0; g < groups.size(); ++g) values.emplace_back(groups[g]);
    end.push_back(NewTag(TagType::Ext, &state->find, std::move(values)));
    n -= groups[0].size();
    return true;
  };
  return lexer;
}

LexerPtr NewMetaLexer(const std::vector<std::string>& forms) {
  if (forms.size() % 4 != 0) internal::Fatal("must be divisible by 4");
  struct Form {
    std::string key;
    bool shortOpening = false;
    internal::Regex front, back;
    int groups = 0;
  };
  struct State {
    std::vector<Form> forms;
    const re2::RE2* delim = nullptr;
    const ShortSet* shortTags = nullptr;
  };
  auto state = std::make_shared<State>();
  for (std::size_t k = 0; k < forms.size(); k += 4) {
    Form form;
    form.key = forms[k];
    form.shortOpening = forms[k + 1].size() == 1;
    const std::string body = "\\s*\\Q" + forms[k + 1] + "\\E\\s*" + forms[k + 3] + "\\s*\\Q" + forms[k + 2] + "\\E\\s*";
    form.front = internal::MustCompile("^" + body);
    form.back = internal::MustCompile(body + "$");
    form.groups = internal::GroupCount(*form.front);
    if (form.groups != 1 && form.groups != 2) internal::Fatal("must have exactly 1 or 2 capture groups");
    state->forms.push_back(std::move(form));
  }

  auto lexer = std::make_unique<TagLexer>();
  lexer->Once = true;
  lexer->Init = [state](const taginfo::Dictionary&, const re2::RE2& delim, const ShortSet& shortTags) {
    state->delim = &delim;
    state->shortTags = &shortTags;
  };
  lexer->Lex = [state](std::string_view src, std::string_view, TagList& start, TagList& end, std::size_t& i,
                       std::size_t& n) {
    std::unordered_set<std::string> seen;
    // The first form accepted on `text`: fills the match, key and value.
    auto accept = [&](std::string_view text, bool front, internal::Groups& groups, std::string& key,
                      std::string& value) {
      for (const Form& form : state->forms) {
        if (!internal::Search(front ? *form.front : *form.back, text, &groups)) continue;
        key = form.groups == 2 ? str(groups[1]) : form.key;
        value = str(groups[form.groups == 2 ? 2 : 1]);
        const bool shortTag = form.shortOpening && state->shortTags->contains(ToUpper(value));
        const bool blank = value.find_first_of("\t\r\n\f +") != std::string::npos;
        const bool fresh = seen.insert(key).second;
        if (fresh && !shortTag && !blank) return true;
      }
      return false;
    };
    auto isDelim = [&](char c) { return internal::Search(*state->delim, std::string_view(&c, 1)); };

    bool matched = false;
    internal::Groups groups;
    std::string key, value, pending;
    std::size_t p = i;
    while (p < n) {
      if (accept(src.substr(p, n - p), true, groups, key, value)) {
        if (!pending.empty()) start.push_back(NewTag(TagType::Delim, nullptr, {pending, pending}));
        start.push_back(NewTag(TagType::Meta, nullptr, {str(groups[0]), key, value}));
        p += groups[0].size();
        pending.clear();
        matched = true;
      } else if (isDelim(src[p])) {
        pending += src[p++];
      } else {
        break;
      }
    }
    i = p - pending.size();

    pending.clear();
    while (i < n) {
      if (accept(src.substr(i, n - i), false, groups, key, value)) {
        if (!pending.empty()) end.push_back(NewTag(TagType::Delim, nullptr, {pending, pending}));
        end.push_back(NewTag(TagType::Meta, nullptr, {str(groups[0]), key, value}));
        n -= groups[0].size();
        pending.clear();
        matched = true;
      } else if (isDelim(src[n - 1])) {
        pending.insert(pending.begin(), src[--n]);
      } else {
        break;
      }
    }
    if (!pending.empty()) {
      end.push_back(NewTag(TagType::Delim, nullptr, {pending, pending}));
      matched = true;
    }
    return matched;
  };
  return lexer;
}

LexerPtr NewGroupLexer() {
  struct State {
    internal::Regex otherSuffix, listed;
    internal::Regex year = internal::MustCompile(R"(\b(19|20)\d{2}\b)");
    internal::Regex closing = internal::MustCompile(R"(^[\]\)\}])");
    FindFunc group, other;
    const ShortSet* shortTags = nullptr;
  };
  auto state = std::make_shared<State>();
  auto lexer = std::make_unique<TagLexer>();
  lexer->Once = true;
  lexer->Init = [state](const taginfo::Dictionary& infos, const re2::RE2&, const ShortSet& shortTags) {
    const taginfo::Entries& groups = entriesOf(infos, "group");
    const taginfo::Entries& others = entriesOf(infos, "other");
    std::vector<std::string> suffixes;
    for (const taginfo::Entry& entry : others) {
      if (!entry->Other().empty()) suffixes.push_back(entry->Other());
    }
    state->otherSuffix = internal::MustCompile("(?i)_(" + reutil::Join(false, suffixes) + ")$");
    state->listed = internal::MustCompile("(?i)[\\-\\._ ]+" + reutil::Taginfo("$", groups));
    state->group = taginfo::Find(groups);
    state->other = taginfo::Find(others);
    state->shortTags = &shortTags;
  };
  lexer->Lex = [state](std::string_view src, std::string_view buf, TagList&, TagList& end, std::size_t& i,
                       std::size_t& n) {
    internal::Groups groups;
    bool matched = false;
    if (internal::Search(*state->otherSuffix, src.substr(i, n - i), &groups)) {
      end.push_back(NewTag(TagType::Other, &state->other, {str(groups[0]), str(groups[1])}));
      n -= groups[0].size();
      matched = true;
    }
    if (internal::Search(*state->listed, src.substr(i, n - i), &groups)) {
      end.push_back(NewTag(TagType::Group, &state->group, {str(groups[0]), str(groups[1])}));
      n -= groups[0].size();
      return true;
    }

    std::size_t scan = i;
    if (internal::Search(*state->year, buf.substr(i, n - i), &groups)) scan = i + groups.End(0);
    const std::size_t hyphen = buf.substr(0, n).rfind('-');
    if (hyphen == std::string_view::npos || hyphen < scan) return matched;

    const std::string_view candidate = src.substr(hyphen + 1, n - hyphen - 1);
    const std::size_t first = candidate.find_first_not_of(" \t_");
    const std::string_view trimmed = first == std::string_view::npos
                                         ? std::string_view()
                                         : candidate.substr(first, candidate.find_last_not_of(" \t_") - first + 1);
    const bool plain = candidate.find_first_of(" _.()[]{}+") == std::string_view::npos ||
                       (candidate.size() <= 14 && internal::FullMatch(internal::PlainWordRegexp(), trimmed));
    const bool afterClosing = !end.empty() && internal::Search(*state->closing, end.back().Text());
    if (trimmed.empty() || !plain || state->shortTags->contains(str(trimmed)) || afterClosing) return matched;

    end.push_back(NewTag(TagType::Group, nullptr, {str(candidate), str(trimmed)}));
    end.push_back(NewTag(TagType::Delim, nullptr, {str(src.substr(hyphen, 1)), "-"}));
    n = hyphen;
    return true;
  };
  return lexer;
}

}  // namespace strev::releasename
