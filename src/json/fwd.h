// What a record's public header needs to declare its JSON form without pulling in the
// codec. The record's .cpp defines the form with STREV_JSON_RECORD (json/record.h).
#pragma once

#include "base/result.h"

namespace strev::json {
struct RecordInfo;
class Writer;
class Value;
}  // namespace strev::json

// Declares that record T has a field description (defined in a .cpp with STREV_JSON_RECORD).
// Use in T's namespace so that argument-dependent lookup finds it.
#define STREV_JSON_DECLARE(T) const ::strev::json::RecordInfo& JsonRecordInfo(const T*)

// Declares a custom JSON form for T: MarshalJson writes one value, UnmarshalJson reads one.
#define STREV_JSON_DECLARE_CUSTOM(T)                                  \
  void MarshalJson(::strev::json::Writer& w, const T& v);             \
  ::strev::Result<void> UnmarshalJson(const ::strev::json::Value& j, T& v)
