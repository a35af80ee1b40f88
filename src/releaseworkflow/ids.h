// Identifiers the engine generates: a kind word, "_" and 32 lower-case hexadecimal digits
// written from 16 bytes of the cryptographic random source ("workflow_3f2a...").
//
// The generator is a port so that tests can make identifiers they can predict; the engine
// always asks through Module::NewID, which names the kind in its failure.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"

namespace strev::releaseworkflow {

class IDGenerator {
 public:
  virtual ~IDGenerator() = default;
  // A new identifier of the kind (trimmed of white space first).
  virtual Result<std::string> NewID(std::string_view kind) = 0;
};

// The random generator. A failure of the random source is "generate workflow id: <cause>",
// whatever the kind.
Result<std::string> GenerateRandomID(std::string_view kind);

// A shared generator over GenerateRandomID; safe for concurrent use.
std::shared_ptr<IDGenerator> RandomIDGenerator();

}  // namespace strev::releaseworkflow
