#include "connectiontest/html_notice.h"

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/strings.h"

namespace strev::connectiontest {

namespace {

// A small document tree: enough of HTML's structure to tell which text lies below which
// element. Unknown or unbalanced markup is taken as it comes, never refused.
struct Node {
  std::string tag;  // empty for a text node
  std::string text;
  std::vector<std::pair<std::string, std::string>> attrs;
  std::vector<std::unique_ptr<Node>> children;
  Node* parent = nullptr;
};

const std::set<std::string, std::less<>> kVoid{"area", "base", "br", "col", "embed", "hr", "img", "input",
                                               "link", "meta", "param", "source", "track", "wbr"};
const std::set<std::string, std::less<>> kRawText{"script", "style", "textarea", "title"};

std::string DecodeEntities(std::string_view s) {
  static const std::pair<std::string_view, std::string_view> kEntities[] = {
      {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&nbsp;", " "}};
  std::string out;
  for (size_t i = 0; i < s.size();) {
    bool replaced = false;
    if (s[i] == '&') {
      for (auto [from, to] : kEntities) {
        if (s.substr(i, from.size()) == from) {
          out += to;
          i += from.size();
          replaced = true;
          break;
        }
      }
    }
    if (!replaced) out += s[i++];
  }
  return out;
}

void ParseAttrs(std::string_view s, Node& node) {
  size_t i = 0;
  auto skip_space = [&] {
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
  };
  while (i < s.size()) {
    skip_space();
    size_t start = i;
    while (i < s.size() && !std::isspace(static_cast<unsigned char>(s[i])) && s[i] != '=' && s[i] != '/') ++i;
    std::string name = ToLower(s.substr(start, i - start));
    if (name.empty()) {
      ++i;
      continue;
    }
    skip_space();
    std::string value;
    if (i < s.size() && s[i] == '=') {
      ++i;
      skip_space();
      if (i < s.size() && (s[i] == '"' || s[i] == '\'')) {
        char q = s[i++];
        size_t end = s.find(q, i);
        if (end == std::string_view::npos) end = s.size();
        value = s.substr(i, end - i);
        i = end + 1;
      } else {
        size_t vs = i;
        while (i < s.size() && !std::isspace(static_cast<unsigned char>(s[i]))) ++i;
        value = s.substr(vs, i - vs);
      }
    }
    node.attrs.emplace_back(std::move(name), DecodeEntities(value));
  }
}

std::unique_ptr<Node> Parse(std::string_view html) {
  auto root = std::make_unique<Node>();
  root->tag = "#document";
  Node* current = root.get();
  auto add_text = [&](std::string_view text) {
    if (text.empty()) return;
    auto n = std::make_unique<Node>();
    n->text = DecodeEntities(text);
    n->parent = current;
    current->children.push_back(std::move(n));
  };
  size_t i = 0;
  while (i < html.size()) {
    size_t lt = html.find('<', i);
    if (lt == std::string_view::npos) {
      add_text(html.substr(i));
      break;
    }
    add_text(html.substr(i, lt - i));
    if (html.substr(lt, 4) == "<!--") {
      size_t end = html.find("-->", lt + 4);
      i = end == std::string_view::npos ? html.size() : end + 3;
      continue;
    }
    size_t gt = html.find('>', lt);
    if (gt == std::string_view::npos) {
      add_text(html.substr(lt));
      break;
    }
    std::string_view inner = html.substr(lt + 1, gt - lt - 1);
    i = gt + 1;
    if (inner.empty() || inner[0] == '!' || inner[0] == '?') continue;
    if (inner[0] == '/') {
      auto name = ToLower(TrimSpace(inner.substr(1)));
      for (Node* n = current; n != nullptr && n != root.get(); n = n->parent) {
        if (n->tag == name) {
          current = n->parent;
          break;
        }
      }
      continue;
    }
    bool self_closing = inner.ends_with('/');
    if (self_closing) inner.remove_suffix(1);
    size_t name_end = 0;
    while (name_end < inner.size() && !std::isspace(static_cast<unsigned char>(inner[name_end]))) ++name_end;
    auto node = std::make_unique<Node>();
    node->tag = ToLower(inner.substr(0, name_end));
    ParseAttrs(inner.substr(name_end), *node);
    node->parent = current;
    Node* raw = node.get();
    current->children.push_back(std::move(node));
    if (self_closing || kVoid.contains(raw->tag)) continue;
    if (kRawText.contains(raw->tag)) {
      auto close = ToLower(html.substr(i));
      size_t end = close.find("</" + raw->tag);
      size_t stop = end == std::string::npos ? html.size() : i + end;
      Node* saved = current;
      current = raw;
      add_text(html.substr(i, stop - i));
      current = saved;
      size_t gt2 = end == std::string::npos ? std::string_view::npos : html.find('>', stop);
      i = gt2 == std::string_view::npos ? html.size() : gt2 + 1;
      continue;
    }
    current = raw;
  }
  return root;
}

void CollectText(const Node& n, std::string& out) {
  if (n.tag.empty()) {
    out += n.text;
    out += ' ';
  }
  for (const auto& c : n.children) CollectText(*c, out);
}

bool IsAlert(const Node& n) {
  std::string cls, role;
  for (const auto& [k, v] : n.attrs) {
    if (k == "class") cls = v;
    if (k == "role") role = v;
  }
  auto tokens = Fields(cls);
  auto has = [&](std::string_view t) { return std::find(tokens.begin(), tokens.end(), t) != tokens.end(); };
  return has("alert-danger") || (role == "alert" && has("error"));
}

bool ContainsAny(std::string_view text, std::initializer_list<std::string_view> parts) {
  for (auto p : parts) {
    if (text.find(p) != std::string_view::npos) return true;
  }
  return false;
}

// nullopt: go on; an empty code: skip this subtree; otherwise the verdict.
std::optional<Outcome> Examine(const Node& n) {
  bool alert = IsAlert(n);
  if (n.tag != "title" && n.tag != "h1" && !alert) return std::nullopt;
  std::string raw;
  CollectText(n, raw);
  auto text = ToLower(Join([&] {
    std::vector<std::string> words;
    for (auto w : Fields(raw)) words.emplace_back(w);
    return words;
  }(), " "));
  if (text.empty()) return Outcome{};
  if (ContainsAny(text, {"just a moment", "checking your browser", "verify you are human"})) {
    return Outcome{"challenge_required",
                   "The service returned a browser or anti-bot challenge. Check whether its API is accessible from "
                   "this server and proxy."};
  }
  if (ContainsAny(text, {"service unavailable", "under maintenance", "internal server error", "bad gateway"})) {
    return Outcome{"unavailable",
                   "The service returned an unavailable or maintenance page. Check service and reverse-proxy "
                   "status, then retry."};
  }
  if (text == "access denied" || text == "forbidden" || text == "unauthorized") {
    return Outcome{"access_denied",
                   "The service returned an access-denied page. Check account permissions, IP restrictions and "
                   "proxy access."};
  }
  if (alert) {
    return Outcome{"remote_error",
                   "The service displayed an error notice. Check the service directly for account or availability "
                   "issues, then retry."};
  }
  return std::nullopt;
}

// A verdict, or nothing to go on with; `stopped` when the context ended.
std::optional<Outcome> Walk(const Context& ctx, const Node& n, bool& stopped) {
  for (const auto& c : n.children) {
    if (ctx.Done()) {
      stopped = true;
      return std::nullopt;
    }
    if (c->tag.empty()) continue;
    auto verdict = Examine(*c);
    if (verdict && verdict->code.empty()) continue;  // an empty element: its subtree is skipped
    if (verdict) return verdict;
    if (auto inner = Walk(ctx, *c, stopped); inner || stopped) return inner;
  }
  return std::nullopt;
}

}  // namespace

std::optional<Outcome> ClassifyHTML(const Context& ctx, std::string_view html) {
  auto root = Parse(html);
  bool stopped = false;
  return Walk(ctx, *root, stopped);
}

}  // namespace strev::connectiontest
