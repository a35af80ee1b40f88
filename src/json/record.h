// Field descriptions of records, for .cpp files only.
//
//   STREV_JSON_RECORD(ReleaseRef,
//       STREV_JSON_FIELD(SourcePath, "SourcePath"),
//       STREV_JSON_FIELD(Generation, "Generation"));
//
// Members are written in the order listed, which is the declaration order of the record.
// Fields that are not serialised are simply not listed. STREV_JSON_EMBED writes the fields
// of an embedded record as if they were the outer record's own, at its position; an outer
// field hides an embedded one of the same key.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "json/codec.h"
#include "json/fwd.h"

namespace strev::json {

enum FieldFlags : unsigned {
  kNone = 0,
  kOmitEmpty = 1,  // left out when IsEmptyValue
  kOmitZero = 2,   // left out when IsZeroValue
};

struct FieldInfo {
  std::string_view name;
  std::string_view key;
  unsigned flags = 0;
  const void* (*get)(const void* record) = nullptr;
  void* (*get_mut)(void* record) = nullptr;
  void (*encode)(Writer& w, const void* field) = nullptr;
  Result<void> (*decode)(const Value& j, void* field) = nullptr;
  bool (*is_empty)(const void* field) = nullptr;
  bool (*is_zero)(const void* field) = nullptr;
  const RecordInfo* embedded = nullptr;  // set for embedded records
};

struct RecordInfo {
  RecordInfo(std::string_view name, std::initializer_list<FieldInfo> fields);

  // One serialised member: the chain of fields from the record down to it (longer than one
  // for members of embedded records).
  struct Path {
    std::vector<const FieldInfo*> chain;
    const FieldInfo& leaf() const { return *chain.back(); }
  };

  std::string_view name;
  std::vector<FieldInfo> fields;
  std::vector<Path> members;  // in output order, hidden members removed
};

namespace detail {
template <class C, class F>
C ClassOf(F C::*);
template <class C, class F>
F FieldOf(F C::*);
}  // namespace detail

// The codec operations of one field type, shared by every field of that type so that
// each type's encoder and decoder are compiled once per translation unit.
template <class F>
struct FieldOps {
  static void encode(Writer& w, const void* p) { Encode(w, *static_cast<const F*>(p)); }
  static Result<void> decode(const Value& j, void* p) { return Decode(j, *static_cast<F*>(p)); }
  static bool is_empty(const void* p) { return IsEmptyValue(*static_cast<const F*>(p)); }
  static bool is_zero(const void* p) { return IsZeroValue(*static_cast<const F*>(p)); }
};

template <auto M>
FieldInfo Field(std::string_view name, std::string_view key, unsigned flags = kNone) {
  using C = decltype(detail::ClassOf(M));
  using F = decltype(detail::FieldOf(M));
  FieldInfo f;
  f.name = name;
  f.key = key;
  f.flags = flags;
  f.get = [](const void* r) -> const void* { return &(static_cast<const C*>(r)->*M); };
  f.get_mut = [](void* r) -> void* { return &(static_cast<C*>(r)->*M); };
  f.encode = &FieldOps<F>::encode;
  f.decode = &FieldOps<F>::decode;
  f.is_empty = &FieldOps<F>::is_empty;
  f.is_zero = &FieldOps<F>::is_zero;
  return f;
}

template <auto M>
FieldInfo Embed(std::string_view name) {
  using C = decltype(detail::ClassOf(M));
  using F = decltype(detail::FieldOf(M));
  FieldInfo f;
  f.name = name;
  f.key = name;
  f.get = [](const void* r) -> const void* { return &(static_cast<const C*>(r)->*M); };
  f.get_mut = [](void* r) -> void* { return &(static_cast<C*>(r)->*M); };
  f.is_zero = &FieldOps<F>::is_zero;
  f.embedded = &JsonRecordInfo(static_cast<const F*>(nullptr));
  return f;
}

}  // namespace strev::json

#define STREV_JSON_RECORD(T, ...)                                                \
  const ::strev::json::RecordInfo& JsonRecordInfo(const T*) {                    \
    using Self = T;                                                              \
    static const ::strev::json::RecordInfo strev_record_info(#T, {__VA_ARGS__}); \
    return strev_record_info;                                                    \
  }

#define STREV_JSON_FIELD(member, key, ...) \
  ::strev::json::Field<&Self::member>(#member, key __VA_OPT__(, ) __VA_ARGS__)

#define STREV_JSON_EMBED(member) ::strev::json::Embed<&Self::member>(#member)
