#include "torrentclient/name_matching.h"

#include <unicode/uchar.h>

#include "base/strings.h"
#include "pathing/filepath.h"
#include "pathing/pathing.h"
#include "torrentclient/link_staging.h"

namespace strev::torrentclient {

namespace {

bool IsLetterRune(char32_t r) {
  auto t = u_charType(static_cast<UChar32>(r));
  return t == U_UPPERCASE_LETTER || t == U_LOWERCASE_LETTER || t == U_TITLECASE_LETTER || t == U_MODIFIER_LETTER ||
         t == U_OTHER_LETTER;
}
bool IsDigitRune(char32_t r) { return u_charType(static_cast<UChar32>(r)) == U_DECIMAL_DIGIT_NUMBER; }
bool IsSymbolRune(char32_t r) {
  auto t = u_charType(static_cast<UChar32>(r));
  return t == U_MATH_SYMBOL || t == U_CURRENCY_SYMBOL || t == U_MODIFIER_SYMBOL || t == U_OTHER_SYMBOL;
}

// Keeps the runes for which `keep` holds; invalid bytes are kept as they are.
template <class Pred>
std::string FilterRunes(std::string_view text, Pred keep) {
  std::string out;
  while (!text.empty()) {
    auto d = DecodeRune(text);
    size_t n = d.size == 0 ? 1 : d.size;
    if (keep(d.rune)) out.append(text.substr(0, n));
    text.remove_prefix(n);
  }
  return out;
}

bool IsASCIILetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

std::string SanitizeSearchTerm(std::string_view value) {
  auto kept = FilterRunes(value, [](char32_t r) { return !IsSymbolRune(r); });
  return std::string(TrimSpace(kept));
}

std::string NormalizeSearchBase(std::string_view value) {
  auto trimmed = TrimSpace(value);
  if (trimmed == "." || trimmed == "/") return "";
  std::string text(value);
  for (auto& c : text) {
    if (c == '[' || c == ']') c = '.';
  }
  return SanitizeSearchTerm(text);
}

bool LooksLikeFileExtension(std::string_view ext) {
  auto e = ToLower(TrimSpace(ext));
  std::string_view v = e;
  if (v.starts_with('.')) v.remove_prefix(1);
  if (v.size() < 2 || v.size() > 8) return false;
  bool first = true;
  while (!v.empty()) {
    auto d = DecodeRune(v);
    if (d.size == 0) return false;
    if (first ? !IsLetterRune(d.rune) : !(IsLetterRune(d.rune) || IsDigitRune(d.rune))) return false;
    first = false;
    v.remove_prefix(d.size);
  }
  return true;
}

std::string ExtensionlessSearchBase(std::string_view value) {
  auto trimmed = TrimSpace(value);
  std::string_view ext;
  for (size_t i = trimmed.size(); i > 0; --i) {
    char c = trimmed[i - 1];
    if (c == '/' || c == '\\') break;
    if (c == '.') {
      ext = trimmed.substr(i - 1);
      break;
    }
  }
  if (ext.empty() || !LooksLikeFileExtension(ext)) return "";
  auto rest = TrimSpace(trimmed.substr(0, trimmed.size() - ext.size()));
  if (rest.empty() || rest == trimmed) return "";
  return std::string(rest);
}

void AddSearchTerm(std::vector<std::string>& terms, std::set<std::string>& seen, std::string_view value) {
  auto term = NormalizeSearchBase(value);
  if (term.empty()) return;
  auto key = ToLower(term);
  if (!seen.insert(key).second) return;
  terms.push_back(std::move(term));
}

std::string NormalizeClientContentPath(std::string_view path) {
  auto trimmed = TrimSpace(path);
  if (trimmed.empty()) return "";
  std::string slashed(trimmed);
  for (auto& c : slashed) {
    if (c == '\\') c = '/';
  }
  bool share = slashed.starts_with("//");
  auto cleaned = pathing::Clean(slashed);
  if (share && !cleaned.starts_with("//")) cleaned.insert(0, "/");
  return cleaned;
}

std::string TopSubfolderSearchBase(std::string_view path) {
  auto p = NormalizeClientContentPath(path);
  std::string_view rest;
  if (p.starts_with("//")) {
    auto parts = Split(std::string_view(p).substr(2), "/");
    if (parts.size() < 3) return "";
    // Server and share are the first two components; the rest follows the second slash.
    auto offset = 2 + parts[0].size() + 1 + parts[1].size() + 1;
    rest = std::string_view(p).substr(offset);
  } else if (p.size() >= 3 && IsASCIILetter(p[0]) && p[1] == ':' && p[2] == '/') {
    rest = std::string_view(p).substr(3);
  } else if (p.starts_with('/')) {
    rest = std::string_view(p).substr(1);
  } else {
    return "";
  }
  auto components = Split(rest, "/");
  if (components.size() < 3) return "";
  return std::string(components[1]);
}

std::vector<std::string> BuildSearchTerms(const api::ClientSubject& subject) {
  std::vector<std::string> terms;
  std::set<std::string> seen;
  auto base = pathing::Base(subject.SourcePath);
  bool single = subject.DiscType.empty() && subject.FileList.size() == 1;
  std::string file_base = single ? pathing::Base(subject.FileList[0]) : std::string();
  AddSearchTerm(terms, seen, base);
  if (subject.DiscType.empty() && (!single || EqualFold(base, file_base))) {
    AddSearchTerm(terms, seen, ExtensionlessSearchBase(base));
  }
  if (single && !EqualFold(file_base, base)) {
    AddSearchTerm(terms, seen, file_base);
    AddSearchTerm(terms, seen, ExtensionlessSearchBase(file_base));
  }
  AddSearchTerm(terms, seen, TopSubfolderSearchBase(subject.SourcePath));
  return terms;
}

std::string CanonicalTorrentName(std::string_view value) {
  auto lower = ToLower(TrimSpace(value));
  return FilterRunes(lower, [](char32_t r) { return IsLetterRune(r) || IsDigitRune(r); });
}

bool TorrentNameEquals(std::string_view a, std::string_view b) {
  if (EqualFold(TrimSpace(a), TrimSpace(b))) return true;
  auto ca = CanonicalTorrentName(a);
  return !ca.empty() && ca == CanonicalTorrentName(b);
}

bool TorrentNameEqualsExtensionless(std::string_view name, std::string_view other) {
  auto form = ExtensionlessSearchBase(other);
  return !form.empty() && TorrentNameEquals(name, form);
}

bool TorrentNameMatches(std::string_view name, const api::ClientSubject& subject) {
  if (IsBlank(name)) return false;
  auto base = pathing::Base(subject.SourcePath);
  if (!subject.DiscType.empty()) return TorrentNameEquals(name, base);
  if (subject.FileList.size() == 1) {
    auto file_base = pathing::Base(subject.FileList[0]);
    return TorrentNameEquals(name, file_base) || TorrentNameEquals(name, base) ||
           TorrentNameEqualsExtensionless(name, file_base) || TorrentNameEqualsExtensionless(name, base);
  }
  if (!subject.FileList.empty()) return TorrentNameEquals(name, base);
  return TorrentNameEquals(name, base) || TorrentNameEqualsExtensionless(name, base);
}

bool TorrentMatchesMeta(const qbittorrent::Torrent& torrent, const api::ClientSubject& subject) {
  if (TorrentNameMatches(torrent.Name, subject)) return true;
  auto cb = pathing::Base(torrent.ContentPath);
  if (!cb.empty() && TorrentNameMatches(cb, subject)) return true;
  auto top = TopSubfolderSearchBase(subject.SourcePath);
  if (top.empty()) return false;
  return TorrentNameEquals(torrent.Name, top) || TorrentNameEquals(cb, top);
}

bool WindowsClientPath(std::string_view p) {
  return p.starts_with("//") || (p.size() >= 3 && IsASCIILetter(p[0]) && p[1] == ':' && p[2] == '/');
}

bool ClientContentPathsEqual(std::string_view a, std::string_view b) {
  auto na = NormalizeClientContentPath(a);
  auto nb = NormalizeClientContentPath(b);
  if (na.empty() || nb.empty()) return false;
  if (WindowsClientPath(na) || WindowsClientPath(nb)) return EqualFold(na, nb);
  return na == nb;
}

bool QbitTorrentUploadComplete(const qbittorrent::Torrent& t) {
  static const std::set<std::string, std::less<>> kSeeding{"uploading", "stalledUP", "queuedUP",
                                                           "forcedUP",  "pausedUP",  "stoppedUP"};
  return !(t.Progress < 1) && t.AmountLeft == 0 && t.Size > 0 && t.Size == t.TotalSize &&
         kSeeding.contains(t.State);
}

bool QbitTorrentSourceMatches(const qbittorrent::Torrent& torrent, const api::ClientSubject& subject,
                              const config::TorrentClientConfig& client) {
  auto expected = SourcePathForQbitSavePath(subject);
  if (!expected) return false;
  std::string want = *expected;
  if (auto mapped = MappedRemotePath(want, client.LocalPath, client.RemotePath)) want = *mapped;
  return ClientContentPathsEqual(torrent.ContentPath, want);
}

bool QbitTorrentDataVerified(const qbittorrent::Torrent& torrent, const api::ClientSubject& subject,
                             const config::TorrentClientConfig& client) {
  return QbitTorrentUploadComplete(torrent) && QbitTorrentSourceMatches(torrent, subject, client);
}

}  // namespace strev::torrentclient
