// Field tables that give a record its YAML form: one entry per YAML key, in output order.
//
//   static const YamlFields<LoggingConfig> kFields = {
//       YamlField<&LoggingConfig::Level>("level"), ...};
//
// Reading matches keys exactly and ignores keys outside the table; writing emits every
// field in table order.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/internal/yaml.h"
#include "config/lists.h"

namespace strev::config::internal {

// The list rules of the two list types.
Result<void> DecodeYamlCSVList(const YamlNode& node, CSVList& out);
Result<void> DecodeYamlStringList(const YamlNode& node, StringList& out);

inline Result<void> DecodeYamlValue(const YamlNode& n, std::string& out) { return DecodeYamlString(n, out); }
inline Result<void> DecodeYamlValue(const YamlNode& n, bool& out) { return DecodeYamlBool(n, out); }
inline Result<void> DecodeYamlValue(const YamlNode& n, int64_t& out) { return DecodeYamlInt(n, out); }
inline Result<void> DecodeYamlValue(const YamlNode& n, double& out) { return DecodeYamlFloat(n, out); }
inline Result<void> DecodeYamlValue(const YamlNode& n, std::vector<std::string>& out) {
  return DecodeYamlStrings(n, out);
}
inline Result<void> DecodeYamlValue(const YamlNode& n, CSVList& out) { return DecodeYamlCSVList(n, out); }
inline Result<void> DecodeYamlValue(const YamlNode& n, StringList& out) { return DecodeYamlStringList(n, out); }
template <class T>
Result<void> DecodeYamlValue(const YamlNode& n, std::optional<T>& out) {
  if (n.is_null()) {
    out.reset();
    return Ok();
  }
  T v{};
  TRY(DecodeYamlValue(n, v));
  out = v;
  return Ok();
}

YamlNode EncodeYamlValue(const std::string& v);
YamlNode EncodeYamlValue(bool v);
YamlNode EncodeYamlValue(int64_t v);
YamlNode EncodeYamlValue(double v);
YamlNode EncodeYamlValue(const std::vector<std::string>& v);
template <class T>
YamlNode EncodeYamlValue(const std::optional<T>& v) {
  return v ? EncodeYamlValue(*v) : YamlNode::Null();
}

// Whether a field holds anything: non-zero, non-empty, or a present optional.
inline bool IsSetValue(const std::string& v) { return !v.empty(); }
inline bool IsSetValue(bool v) { return v; }
inline bool IsSetValue(int64_t v) { return v != 0; }
inline bool IsSetValue(double v) { return v != 0; }
inline bool IsSetValue(const std::vector<std::string>& v) { return !v.empty(); }
template <class T>
bool IsSetValue(const std::optional<T>& v) {
  return v.has_value();
}

template <class R>
struct YamlFieldInfo {
  std::string_view key;
  Result<void> (*decode)(const YamlNode& node, R& record) = nullptr;
  YamlNode (*encode)(const R& record) = nullptr;
  bool (*is_set)(const R& record) = nullptr;
};

template <class R>
using YamlFields = std::vector<YamlFieldInfo<R>>;

namespace detail {
template <class C, class F>
C ClassOf(F C::*);
}  // namespace detail

template <auto M>
YamlFieldInfo<decltype(detail::ClassOf(M))> YamlField(std::string_view key) {
  using C = decltype(detail::ClassOf(M));
  YamlFieldInfo<C> f;
  f.key = key;
  f.decode = [](const YamlNode& n, C& r) -> Result<void> { return DecodeYamlValue(n, r.*M); };
  f.encode = [](const C& r) { return EncodeYamlValue(r.*M); };
  f.is_set = [](const C& r) { return IsSetValue(r.*M); };
  return f;
}

template <class R>
const YamlFieldInfo<R>* FindYamlField(std::span<const YamlFieldInfo<R>> fields, std::string_view key) {
  for (const YamlFieldInfo<R>& f : fields) {
    if (f.key == key) return &f;
  }
  return nullptr;
}

// Decodes a mapping into `out`, field by field; a null node changes nothing. Keys outside
// the table are ignored.
template <class R>
Result<void> DecodeYamlRecord(const YamlNode& node, std::span<const YamlFieldInfo<R>> fields, R& out) {
  if (node.is_null()) return Ok();
  if (!node.is_mapping()) return YamlErrorAt(node, "cannot unmarshal " + ResolvedTag(node) + " into a mapping");
  for (const YamlNode::Entry& entry : node.entries) {
    const YamlFieldInfo<R>* f = FindYamlField(fields, entry.key);
    if (f == nullptr) continue;
    TRY(f->decode(entry.value, out));
  }
  return Ok();
}

template <class R>
YamlNode EncodeYamlRecord(std::span<const YamlFieldInfo<R>> fields, const R& record) {
  YamlNode map = YamlNode::Mapping();
  for (const YamlFieldInfo<R>& f : fields) map.Add(std::string(f.key), f.encode(record));
  return map;
}

}  // namespace strev::config::internal
