#include "pathing/filepath.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace strev::pathing::filepath {

std::string Clean(std::string_view path) {
  if (path.empty()) return ".";
  const bool rooted = path[0] == kSeparator;
  const size_t n = path.size();
  std::string out;
  out.reserve(n);
  size_t r = 0;
  size_t dotdot = 0;  // out[:dotdot] may not be removed by ".."
  if (rooted) {
    out.push_back(kSeparator);
    r = 1;
    dotdot = 1;
  }
  while (r < n) {
    if (path[r] == kSeparator) {
      ++r;
    } else if (path[r] == '.' && (r + 1 == n || path[r + 1] == kSeparator)) {
      ++r;
    } else if (path[r] == '.' && path[r + 1] == '.' && (r + 2 == n || path[r + 2] == kSeparator)) {
      r += 2;
      if (out.size() > dotdot) {
        size_t w = out.size() - 1;
        while (w > dotdot && out[w] != kSeparator) --w;
        out.resize(w);
      } else if (!rooted) {
        if (!out.empty()) out.push_back(kSeparator);
        out += "..";
        dotdot = out.size();
      }
    } else {
      if ((rooted && out.size() != 1) || (!rooted && !out.empty())) out.push_back(kSeparator);
      for (; r < n && path[r] != kSeparator; ++r) out.push_back(path[r]);
    }
  }
  if (out.empty()) return ".";
  return out;
}

bool IsAbs(std::string_view path) { return !path.empty() && path[0] == kSeparator; }

std::string Join(std::initializer_list<std::string_view> elements) {
  std::string joined;
  bool any = false;
  for (std::string_view e : elements) {
    if (e.empty()) continue;
    if (any) joined.push_back(kSeparator);
    joined.append(e);
    any = true;
  }
  if (!any) return "";
  return Clean(joined);
}

Result<std::string> Abs(std::string_view path) {
  if (IsAbs(path)) return Clean(path);
  std::vector<char> buf(4096);
  while (::getcwd(buf.data(), buf.size()) == nullptr) {
    if (errno != ERANGE) return Errorf("getwd: {}", std::strerror(errno));
    buf.resize(buf.size() * 2);
  }
  return Join({std::string_view(buf.data()), path});
}

std::string Dir(std::string_view path) {
  size_t i = path.rfind(kSeparator);
  if (i == std::string_view::npos) return ".";
  return Clean(path.substr(0, i + 1));
}

std::string Base(std::string_view path) {
  if (path.empty()) return ".";
  while (!path.empty() && path.back() == kSeparator) path.remove_suffix(1);
  if (path.empty()) return std::string(1, kSeparator);
  size_t i = path.rfind(kSeparator);
  if (i != std::string_view::npos) path.remove_prefix(i + 1);
  return std::string(path);
}

std::string Ext(std::string_view path) {
  for (size_t i = path.size(); i > 0; --i) {
    char c = path[i - 1];
    if (c == kSeparator) break;
    if (c == '.') return std::string(path.substr(i - 1));
  }
  return "";
}

Result<std::string> Rel(std::string_view basepath, std::string_view targpath) {
  const std::string base_clean = Clean(basepath);
  const std::string targ_clean = Clean(targpath);
  if (targ_clean == base_clean) return std::string(".");
  std::string_view base = base_clean;
  std::string_view targ = targ_clean;
  if (base == ".") base = "";
  const bool base_slashed = !base.empty() && base[0] == kSeparator;
  const bool targ_slashed = !targ.empty() && targ[0] == kSeparator;
  auto cannot = [&] { return Errorf("Rel: can't make {} relative to {}", targpath, basepath); };
  if (base_slashed != targ_slashed) return cannot();
  // Position base[b0:bi] and targ[t0:ti] at the first differing elements.
  const size_t bl = base.size();
  const size_t tl = targ.size();
  size_t b0 = 0, bi = 0, t0 = 0, ti = 0;
  for (;;) {
    while (bi < bl && base[bi] != kSeparator) ++bi;
    while (ti < tl && targ[ti] != kSeparator) ++ti;
    if (targ.substr(t0, ti - t0) != base.substr(b0, bi - b0)) break;
    if (bi < bl) ++bi;
    if (ti < tl) ++ti;
    b0 = bi;
    t0 = ti;
    if (b0 >= bl && t0 >= tl) break;
  }
  if (base.substr(b0, bi - b0) == "..") return cannot();
  if (b0 != bl) {
    // Base elements are left: climb out of them before descending into target.
    std::string out = "..";
    for (size_t i = b0; i < bl; ++i) {
      if (base[i] == kSeparator) out += "/..";
    }
    if (t0 != tl) {
      out.push_back(kSeparator);
      out.append(targ.substr(t0));
    }
    return out;
  }
  return std::string(targ.substr(t0));
}

}  // namespace strev::pathing::filepath
