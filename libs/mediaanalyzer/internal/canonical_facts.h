// The structured facts a reader collects for one stream before it knows which survive, and
// writes into the stream at the end. Each fact has a canonical value (what the store keeps:
// a duration in milliseconds) and a projected value (what the structured report prints: the
// seconds with as many decimals as the reader worked out). Belongs to one reader on one
// thread; nothing is locked.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "mediaanalyzer/internal/fields.h"

namespace strev::mediaanalyzer {

class CanonicalStreamBuilder;

struct CanonicalStructuredFact {
  std::string name;  // the field name, also its structured key
  std::string canonical;
  std::string projection;  // may be empty
  friend bool operator==(const CanonicalStructuredFact&, const CanonicalStructuredFact&) = default;
};

// At most one fact per name, in the order of first recording. Setting a recorded name again
// replaces its values in place.
class CanonicalStructuredFacts {
 public:
  // Records distinct canonical and projected values; nothing unless all three texts are set.
  void Set(std::string_view name, std::string_view canonical, std::string_view projection);
  // Records one value as both forms; nothing unless both texts are set.
  void SetSame(std::string_view name, std::string_view value);
  // Records a canonical value with an empty projected one; nothing unless both are set.
  void SetCanonical(std::string_view name, std::string_view canonical);
  // Removes every fact of the name; nothing for an empty name.
  void Delete(std::string_view name);

  // The values of the last fact of the name; empty when there is none.
  std::string Canonical(std::string_view name) const;
  std::string Projection(std::string_view name) const;

  // A copy of the facts sorted stably by the kind's default structured order, unlisted names
  // last; equal ranks by name, byte by byte.
  std::vector<CanonicalStructuredFact> Ordered(std::string_view kind) const;

  // Writes the facts in that order into the builder's stream without replacing a structured
  // value the stream already shows. A duration whose projected value has more than three
  // decimals gets that many structured decimals, whether or not its value was written.
  void Apply(CanonicalStreamBuilder* builder) const;
  // Writes the facts into a finished stream's canonical seed, replacing the values of the same
  // keys; the same decimals rule.
  void ApplyToStream(Stream* stream) const;

  const std::vector<CanonicalStructuredFact>& values() const { return values_; }

 private:
  void Record(std::string_view name, std::string_view canonical, std::string_view projection);

  std::vector<CanonicalStructuredFact> values_;
};

}  // namespace strev::mediaanalyzer
