#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "base/strings.h"
#include "json/record.h"

namespace strev::json {

Error TypeMismatch(std::string got, std::string want) {
  std::string message = fmt::format("json: cannot unmarshal {} into value of type {}", got, want);
  return Error::Typed(UnmarshalTypeError{std::move(got), std::move(want), "", ""}, std::move(message));
}

Error TypeMismatch(const Value& got, std::string want) { return TypeMismatch(got.kind_name(), std::move(want)); }

namespace {

// Names the field that failed: the record nearest the failure is replaced by the outer one
// and the path grows by the member key. Errors of custom decoders pass unchanged.
Error WithFieldContext(const Error& err, std::string_view record, std::string_view key) {
  const UnmarshalTypeError* te = err.OwnPayload<UnmarshalTypeError>();
  if (te == nullptr) return err;
  UnmarshalTypeError next = *te;
  next.record = std::string(record);
  next.path = te->path.empty() ? std::string(key) : std::string(key) + "." + te->path;
  std::string message = fmt::format("json: cannot unmarshal {} into field {}.{} of type {}", next.got, next.record,
                                    next.path, next.want);
  return Error::Typed(std::move(next), std::move(message));
}

void CollectMembers(const RecordInfo& info, std::vector<const FieldInfo*>& prefix,
                    std::vector<std::pair<size_t, RecordInfo::Path>>& out) {
  for (const FieldInfo& f : info.fields) {
    prefix.push_back(&f);
    if (f.embedded != nullptr) {
      CollectMembers(*f.embedded, prefix, out);
    } else {
      out.push_back({prefix.size(), RecordInfo::Path{prefix}});
    }
    prefix.pop_back();
  }
}

const void* Resolve(const RecordInfo::Path& path, const void* record) {
  const void* p = record;
  for (const FieldInfo* f : path.chain) p = f->get(p);
  return p;
}

void* ResolveMut(const RecordInfo::Path& path, void* record) {
  void* p = record;
  for (const FieldInfo* f : path.chain) p = f->get_mut(p);
  return p;
}

}  // namespace

namespace {
thread_local bool strict_decoding = false;
}

StrictDecoding::StrictDecoding() : previous_(strict_decoding) { strict_decoding = true; }
StrictDecoding::~StrictDecoding() { strict_decoding = previous_; }
bool StrictDecoding::active() { return strict_decoding; }

RecordInfo::RecordInfo(std::string_view record_name, std::initializer_list<FieldInfo> list)
    : name(record_name), fields(list) {
  std::vector<const FieldInfo*> prefix;
  std::vector<std::pair<size_t, Path>> all;
  CollectMembers(*this, prefix, all);
  // The shallowest member of a key wins; at equal depth the first listed one.
  std::vector<bool> hidden(all.size(), false);
  for (size_t i = 0; i < all.size(); ++i) {
    for (size_t k = 0; k < all.size() && !hidden[i]; ++k) {
      if (k == i || all[k].second.leaf().key != all[i].second.leaf().key) continue;
      hidden[i] = all[k].first < all[i].first || (all[k].first == all[i].first && k < i);
    }
  }
  for (size_t i = 0; i < all.size(); ++i) {
    if (!hidden[i]) members.push_back(std::move(all[i].second));
  }
}

std::string RecordName(const RecordInfo& info) { return std::string(info.name); }

void EncodeRecord(Writer& w, const RecordInfo& info, const void* record) {
  w.BeginObject();
  for (const RecordInfo::Path& path : info.members) {
    const FieldInfo& f = path.leaf();
    const void* p = Resolve(path, record);
    if ((f.flags & kOmitEmpty) != 0 && f.is_empty(p)) continue;
    if ((f.flags & kOmitZero) != 0 && f.is_zero(p)) continue;
    w.Key(f.key);
    f.encode(w, p);
  }
  w.EndObject();
}

Result<void> DecodeRecord(const Value& j, const RecordInfo& info, void* record) {
  if (j.is_null()) return Ok();
  if (!j.is_object()) return TypeMismatch(j, std::string(info.name));
  // Members usually come in the record's own order, so the one after the last match is tried
  // first; keys are unique among a record's members, so this finds the same field as a scan.
  size_t next = 0;
  const size_t count = info.members.size();
  for (const Member& m : j.as_object()) {
    const RecordInfo::Path* target = nullptr;
    if (next < count && info.members[next].leaf().key == m.key) {
      target = &info.members[next];
    } else {
      for (const RecordInfo::Path& path : info.members) {
        if (path.leaf().key == m.key) {
          target = &path;
          break;
        }
      }
    }
    if (target != nullptr) next = static_cast<size_t>(target - info.members.data()) + 1;
    if (target == nullptr) {
      for (const RecordInfo::Path& path : info.members) {
        if (EqualFold(path.leaf().key, m.key)) {
          target = &path;
          break;
        }
      }
    }
    if (target == nullptr) {
      if (StrictDecoding::active()) return Errorf("json: unknown field {}", Quote(m.key));
      continue;
    }
    auto decoded = target->leaf().decode(m.value, ResolveMut(*target, record));
    if (!decoded) return WithFieldContext(decoded.error(), info.name, target->leaf().key);
  }
  return Ok();
}

bool RecordIsZero(const RecordInfo& info, const void* record) {
  for (const FieldInfo& f : info.fields) {
    if (!f.is_zero(f.get(record))) return false;
  }
  return true;
}

Result<void> DecodeDouble(const Value& j, double& out) {
  if (!j.is_number()) return TypeMismatch(j, "float64");
  const std::string& lit = j.number_literal();
  errno = 0;
  const double d = std::strtod(lit.c_str(), nullptr);
  if (errno == ERANGE && std::isinf(d)) return TypeMismatch("number " + lit, "float64");
  out = d;
  return Ok();
}

Result<void> DecodeTime(const Value& j, Time& out) {
  if (!j.is_string()) return TypeMismatch(j, "time");
  out = TRY(Time::ParseRFC3339(j.as_string()));
  return Ok();
}

Result<void> DecodeAny(const Value& j, Value& out) {
  switch (j.kind()) {
    case Value::Kind::kNumber: {
      double d = 0;
      TRY(DecodeDouble(j, d));
      out = Value::Float(d);
      return Ok();
    }
    case Value::Kind::kArray: {
      Array items;
      items.reserve(j.as_array().size());
      for (const Value& item : j.as_array()) {
        Value v;
        TRY(DecodeAny(item, v));
        items.push_back(std::move(v));
      }
      out = Value::MakeArray(std::move(items));
      return Ok();
    }
    case Value::Kind::kObject: {
      Object members;
      members.reserve(j.as_object().size());
      Value obj = Value::MakeObject(std::move(members));
      for (const Member& m : j.as_object()) {
        Value v;
        TRY(DecodeAny(m.value, v));
        obj.Set(m.key, std::move(v));
      }
      out = std::move(obj);
      return Ok();
    }
    default:
      out = j;
      return Ok();
  }
}

}  // namespace strev::json
