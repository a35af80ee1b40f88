#include "metainfo/bencode.h"

#include <cxxabi.h>
#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <limits>
#include <memory>
#include <set>

namespace strev::bencode {

// ---- errors ----

Error NewSyntaxError(int64_t offset, Error what) {
  std::string message = fmt::format("bencode: syntax error (offset: {}): {}", offset, what.message());
  return Error::Typed(SyntaxError{offset, what}, std::move(message), {what});
}

Error NewUnmarshalTypeError(std::string_view bencode_type_name, std::string target_type) {
  std::string message = fmt::format("can't unmarshal a bencode {} into a {}", bencode_type_name, target_type);
  return Error::Typed(UnmarshalTypeError{std::string(bencode_type_name), std::move(target_type)}, std::move(message));
}

Error NewMarshalTypeError(std::string type) {
  std::string message = "bencode: unsupported type: " + (type.empty() ? std::string("nil") : type);
  return Error::Typed(MarshalTypeError{std::move(type)}, std::move(message));
}

Error NewMarshalerError(std::string type, Error err) {
  std::string message = fmt::format("bencode: MarshalBencode failed for type {}: {}", type, err.message());
  return Error::Typed(MarshalerError{std::move(type), err}, std::move(message), {err});
}

Error NewUnmarshalerError(std::string type, Error err) {
  std::string message = fmt::format("bencode: UnmarshalBencode failed for type {}: {}", type, err.message());
  return Error::Typed(UnmarshalerError{std::move(type), err}, std::move(message), {err});
}

Error NewUnusedTrailingBytes(int64_t count) {
  return Error::Typed(ErrUnusedTrailingBytes{count}, fmt::format("{} unused trailing bytes", count));
}

Error NewNilTargetError() {
  return Error::Typed(UnmarshalInvalidArgError{}, "bencode: target must be a non-nil pointer, got nil");
}

Error NewNilPointerTargetError(std::string type) {
  std::string message = "bencode: target pointer must not be nil (" + type + ")";
  return Error::Typed(UnmarshalInvalidArgError{std::move(type)}, std::move(message));
}

// ---- field tables ----

namespace {

struct Candidate {
  std::string_view key;
  std::vector<const FieldInfo*> chain;
  size_t order;  // declaration order across the walk
};

void Flatten(const RecordInfo& info, std::vector<const FieldInfo*>& prefix, std::set<const RecordInfo*>& visited,
             std::vector<Candidate>& out) {
  if (!visited.insert(&info).second) return;  // a record type is visited once per walk
  for (const FieldInfo& field : info.fields) {
    prefix.push_back(&field);
    if (field.embedded != nullptr) {
      Flatten(*field.embedded, prefix, visited, out);
    } else {
      out.push_back({field.key, prefix, out.size()});
    }
    prefix.pop_back();
  }
}

}  // namespace

RecordInfo::RecordInfo(std::string_view record_name, std::initializer_list<FieldInfo> declared)
    : name(record_name), fields(declared) {
  std::vector<Candidate> candidates;
  std::vector<const FieldInfo*> prefix;
  std::set<const RecordInfo*> visited;
  Flatten(*this, prefix, visited, candidates);
  std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    if (a.key != b.key) return a.key < b.key;
    if (a.chain.size() != b.chain.size()) return a.chain.size() < b.chain.size();
    return a.order < b.order;
  });
  for (Candidate& c : candidates) {
    if (!members.empty() && members.back().key == c.key) continue;
    members.push_back({c.key, std::move(c.chain)});
  }
}

const RecordInfo::Member* RecordInfo::Find(std::string_view key) const {
  auto it = std::lower_bound(members.begin(), members.end(), key,
                             [](const Member& m, std::string_view k) { return m.key < k; });
  if (it == members.end() || it->key != key) return nullptr;
  return &*it;
}

namespace {

void* FieldPointer(const RecordInfo::Member& member, void* record) {
  void* p = record;
  for (const FieldInfo* f : member.chain) p = f->get_mut(p);
  return p;
}

const void* FieldPointer(const RecordInfo::Member& member, const void* record) {
  const void* p = record;
  for (const FieldInfo* f : member.chain) p = f->get(p);
  return p;
}

}  // namespace

Result<void> DecodeRecord(Decoder& d, const RecordInfo& info, void* record, int depth) {
  d.Open();
  while (true) {
    if (TRY(d.AtEnd())) return Ok();
    const std::string_view key = TRY(d.ReadDictKey());
    const RecordInfo::Member* member = info.Find(key);
    if (member == nullptr) {
      TRY(d.SkipValue(depth + 1));
      continue;
    }
    const FieldInfo& leaf = member->leaf();
    void* field = FieldPointer(*member, record);
    if ((leaf.flags & kIgnoreTypeError) == 0) {
      if (auto r = leaf.decode(d, field, depth + 1); !r) return detail::KeyError(key, r.error());
      continue;
    }
    // The value is captured first so that a type error deep inside it still leaves the read
    // position after the whole value; it is then decoded on its own with offsets that
    // continue from where it stood.
    const size_t at = d.pos();
    auto raw = d.CaptureValue(depth + 1);
    if (!raw) return detail::KeyError(key, raw.error());
    Decoder sub(*raw, d.Offset(at));
    if (auto r = leaf.decode(sub, field, depth + 1); !r) {
      if (!IsUnmarshalTypeError(r.error())) return detail::KeyError(key, r.error());
      if (leaf.reset != nullptr) leaf.reset(field);
    }
  }
}

Result<void> EncodeRecord(std::string& out, const RecordInfo& info, const void* record) {
  out += 'd';
  for (const RecordInfo::Member& member : info.members) {
    const FieldInfo& leaf = member.leaf();
    const void* field = FieldPointer(member, record);
    if ((leaf.flags & kOmitEmpty) != 0 && leaf.is_empty(field)) continue;
    detail::AppendString(out, member.key);
    TRY(leaf.encode(out, field));
  }
  out += 'e';
  return Ok();
}

bool RecordIsEmpty(const RecordInfo& info, const void* record) {
  return std::all_of(info.members.begin(), info.members.end(), [&](const RecordInfo::Member& member) {
    return member.leaf().is_empty(FieldPointer(member, record));
  });
}

// ---- helpers ----

namespace detail {

std::string DemangledName(const std::type_info& type) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
  std::string out = status == 0 && name ? std::string(name.get()) : std::string(type.name());
  if (out.rfind("strev::", 0) == 0) out.erase(0, 7);
  return out;
}

std::string IntegerTypeName(bool is_signed, size_t bytes) {
  return (is_signed ? "int" : "uint") + std::to_string(bytes * 8);
}

bool ParseSigned(std::string_view literal, int bits, int64_t* out) {
  int64_t v = 0;
  const auto [end, ec] = std::from_chars(literal.data(), literal.data() + literal.size(), v);
  if (ec != std::errc() || end != literal.data() + literal.size()) return false;
  if (bits < 64) {
    const int64_t max = (int64_t{1} << (bits - 1)) - 1;
    if (v > max || v < -max - 1) return false;
  }
  *out = v;
  return true;
}

bool ParseUnsigned(std::string_view literal, int bits, uint64_t* out) {
  uint64_t v = 0;
  const auto [end, ec] = std::from_chars(literal.data(), literal.data() + literal.size(), v);
  if (ec != std::errc() || end != literal.data() + literal.size()) return false;  // "-" included
  if (bits < 64 && v > (uint64_t{1} << bits) - 1) return false;
  *out = v;
  return true;
}

bool ParseBoolText(std::string_view text) {
  static constexpr std::string_view kTrue[] = {"1", "t", "T", "TRUE", "true", "True"};
  static constexpr std::string_view kFalse[] = {"0", "f", "F", "FALSE", "false", "False"};
  if (std::find(std::begin(kTrue), std::end(kTrue), text) != std::end(kTrue)) return true;
  if (std::find(std::begin(kFalse), std::end(kFalse), text) != std::end(kFalse)) return false;
  return !text.empty();
}

bool ParseBoolInteger(std::string_view literal) {
  int64_t v = 0;
  if (!ParseSigned(literal, 64, &v)) return true;
  return v != 0;
}

Error KeyError(std::string_view key, Error cause) {
  return Wrap(std::move(cause), "parsing value for key " + Quote(key));
}

void AppendInteger(std::string& out, int64_t value) {
  char buf[24];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  out += 'i';
  out.append(buf, end);
  out += 'e';
}

void AppendUnsigned(std::string& out, uint64_t value) {
  char buf[24];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  out += 'i';
  out.append(buf, end);
  out += 'e';
}

void AppendString(std::string& out, std::string_view bytes) {
  char buf[24];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, bytes.size());
  out.append(buf, end);
  out += ':';
  out += bytes;
}

Result<void> EncodeDynamic(std::string& out, const Value& value) {
  if (value.IsAbsent()) return NewMarshalTypeError("");
  if (value.IsInt()) {
    AppendInteger(out, value.AsInt());
  } else if (value.IsString()) {
    AppendString(out, value.AsString());
  } else if (value.IsList()) {
    out += 'l';
    for (const Value& element : value.AsList()) TRY(EncodeDynamic(out, element));
    out += 'e';
  } else {
    out += 'd';
    for (const auto& [key, element] : value.AsDict()) {
      AppendString(out, key);
      TRY(EncodeDynamic(out, element));
    }
    out += 'e';
  }
  return Ok();
}

}  // namespace detail

Result<void> Encoder::Flush(std::string_view bytes) {
  constexpr size_t kBlock = 4096;
  while (!bytes.empty()) {
    const size_t n = std::min(kBlock, bytes.size());
    TRY(writer_(bytes.substr(0, n)));
    bytes.remove_prefix(n);
  }
  return Ok();
}

}  // namespace strev::bencode
