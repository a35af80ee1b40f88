// The disc title from the English disc metadata file: a small XML token walk. The reader knows
// only the five predefined entities and character references; document type declarations are
// passed over unread, so no entity can be declared, expanded or fetched.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/strings.h"
#include "discscanner/internal/bdrom/bdrom.h"

namespace strev::discscanner::bdrom {

namespace {

// The metadata file is a few kilobytes; anything far larger is not read at all.
constexpr int64_t kMaxTitleFileBytes = 1 << 20;

struct xmlEvent {
  enum Kind { kStart, kEnd, kText } kind = kText;
  std::string name;  // local name, for start and end
  std::string text;
};

void AppendUTF8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | c >> 6);
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | c >> 12);
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | c >> 18);
    out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Text with its references resolved; false for an unknown or malformed reference.
bool Unescape(std::string_view in, std::string& out) {
  out.clear();
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '&') {
      out += in[i];
      continue;
    }
    const size_t semi = in.find(';', i);
    if (semi == std::string_view::npos) return false;
    const std::string_view ref = in.substr(i + 1, semi - i - 1);
    if (ref == "lt") out += '<';
    else if (ref == "gt") out += '>';
    else if (ref == "amp") out += '&';
    else if (ref == "apos") out += '\'';
    else if (ref == "quot") out += '"';
    else if (ref.size() > 1 && ref[0] == '#') {
      const bool hex = ref[1] == 'x';
      const std::string_view digits = ref.substr(hex ? 2 : 1);
      if (digits.empty() || digits.size() > 8) return false;
      uint32_t c = 0;
      for (const char d : digits) {
        int v = -1;
        if (d >= '0' && d <= '9') v = d - '0';
        else if (hex && d >= 'a' && d <= 'f') v = d - 'a' + 10;
        else if (hex && d >= 'A' && d <= 'F') v = d - 'A' + 10;
        if (v < 0) return false;
        c = c * (hex ? 16 : 10) + static_cast<uint32_t>(v);
      }
      if (c == 0 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
      AppendUTF8(out, c);
    } else {
      return false;
    }
    i = semi;
  }
  return true;
}

bool NameChar(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == ':' || c == '.' || c == '-';
}

bool Space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string LocalName(std::string_view name) {
  const size_t colon = name.rfind(':');
  return std::string(colon == std::string_view::npos ? name : name.substr(colon + 1));
}

// Tokens of an XML document, strict: end tags must match, references must be known.
class xmlTokens {
 public:
  explicit xmlTokens(std::string_view in) : in_(in) {}

  // 1 with an event, 0 at the end of the input, -1 on a malformed document.
  int next(xmlEvent& e) {
    if (pendingEnd_) {
      pendingEnd_ = false;
      e = {xmlEvent::kEnd, LocalName(stack_.back()), ""};
      stack_.pop_back();
      return 1;
    }
    if (pos_ >= in_.size()) return stack_.empty() ? 0 : -1;
    if (in_[pos_] != '<') {
      const size_t lt = in_.find('<', pos_);
      const std::string_view raw = in_.substr(pos_, lt == std::string_view::npos ? std::string_view::npos : lt - pos_);
      pos_ += raw.size();
      e.kind = xmlEvent::kText;
      return Unescape(raw, e.text) ? 1 : -1;
    }
    const std::string_view rest = in_.substr(pos_);
    if (rest.starts_with("<?")) return Skip("?>") ? next(e) : -1;
    if (rest.starts_with("<!--")) return Skip("-->") ? next(e) : -1;
    if (rest.starts_with("<![CDATA[")) {
      const size_t end = in_.find("]]>", pos_ + 9);
      if (end == std::string_view::npos) return -1;
      e = {xmlEvent::kText, "", std::string(in_.substr(pos_ + 9, end - pos_ - 9))};
      pos_ = end + 3;
      return 1;
    }
    if (rest.starts_with("<!")) return SkipDirective() ? next(e) : -1;
    if (rest.starts_with("</")) {
      pos_ += 2;
      const std::string name = Name();
      while (pos_ < in_.size() && Space(in_[pos_])) ++pos_;
      if (name.empty() || pos_ >= in_.size() || in_[pos_] != '>' || stack_.empty() || stack_.back() != name) return -1;
      ++pos_;
      stack_.pop_back();
      e = {xmlEvent::kEnd, LocalName(name), ""};
      return 1;
    }
    ++pos_;
    const std::string name = Name();
    if (name.empty()) return -1;
    for (;;) {
      while (pos_ < in_.size() && Space(in_[pos_])) ++pos_;
      if (pos_ >= in_.size()) return -1;
      if (in_[pos_] == '>') {
        ++pos_;
        break;
      }
      if (in_[pos_] == '/') {
        if (pos_ + 1 >= in_.size() || in_[pos_ + 1] != '>') return -1;
        pos_ += 2;
        pendingEnd_ = true;
        break;
      }
      if (Name().empty()) return -1;
      while (pos_ < in_.size() && Space(in_[pos_])) ++pos_;
      if (pos_ >= in_.size() || in_[pos_] != '=') return -1;
      ++pos_;
      while (pos_ < in_.size() && Space(in_[pos_])) ++pos_;
      if (pos_ >= in_.size() || (in_[pos_] != '"' && in_[pos_] != '\'')) return -1;
      const char quote = in_[pos_++];
      const size_t close = in_.find(quote, pos_);
      if (close == std::string_view::npos) return -1;
      std::string value;
      if (!Unescape(in_.substr(pos_, close - pos_), value)) return -1;
      pos_ = close + 1;
    }
    stack_.push_back(name);
    e = {xmlEvent::kStart, LocalName(name), ""};
    return 1;
  }

 private:
  std::string Name() {
    const size_t start = pos_;
    while (pos_ < in_.size() && NameChar(in_[pos_])) ++pos_;
    return std::string(in_.substr(start, pos_ - start));
  }
  bool Skip(std::string_view terminator) {
    const size_t end = in_.find(terminator, pos_);
    if (end == std::string_view::npos) return false;
    pos_ = end + terminator.size();
    return true;
  }
  // A declaration such as <!DOCTYPE ...>, with any internal subset, passed over unread.
  bool SkipDirective() {
    int depth = 0;
    char quote = 0;
    for (++pos_; pos_ < in_.size(); ++pos_) {
      const char c = in_[pos_];
      if (quote != 0) {
        if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '<') {
        ++depth;
      } else if (c == '>') {
        if (depth == 0) {
          ++pos_;
          return true;
        }
        --depth;
      }
    }
    return false;
  }

  std::string_view in_;
  size_t pos_ = 0;
  std::vector<std::string> stack_;
  bool pendingEnd_ = false;
};

}  // namespace

std::string discTitleFromXML(std::string_view xml) {
  xmlTokens tokens(xml);
  bool in_title = false, in_name = false;
  std::string buffer;
  xmlEvent e;
  for (;;) {
    if (tokens.next(e) != 1) return "";
    switch (e.kind) {
      case xmlEvent::kStart:
        if (e.name == "title") {
          in_title = true;
        } else if (e.name == "name" && in_title) {
          buffer.clear();
          in_name = true;
        }
        break;
      case xmlEvent::kText:
        if (in_title && in_name) buffer += e.text;
        break;
      case xmlEvent::kEnd:
        if (e.name == "name") {
          if (in_title && in_name) {
            const std::string title(TrimSpace(buffer));
            if (EqualFold(title, "blu-ray")) return "";
            if (!title.empty()) return title;
          }
          in_name = false;
        } else if (e.name == "title") {
          in_title = false;
        }
        break;
    }
  }
}

std::string readDiscTitleFS(const fs::DirectoryInfoPtr& meta) {
  if (!meta) return "";
  const fs::FileInfoPtr file = findFileCaseInsensitive(meta, "bdmt_eng.xml");
  if (!file || file->Length() > kMaxTitleFileBytes) return "";
  auto reader = file->OpenRead();
  if (!reader) return "";
  std::string xml;
  bool failed = false;
  uint8_t chunk[16384];
  for (;;) {
    auto n = (*reader)->Read(chunk, sizeof(chunk));
    if (!n) {
      failed = true;
      break;
    }
    if (*n == 0) break;
    xml.append(reinterpret_cast<const char*>(chunk), *n);
    if (static_cast<int64_t>(xml.size()) > kMaxTitleFileBytes) {
      failed = true;
      break;
    }
  }
  (void)(*reader)->Close();
  if (failed) return "";
  return discTitleFromXML(xml);
}

}  // namespace strev::discscanner::bdrom
