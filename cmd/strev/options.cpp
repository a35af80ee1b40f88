// The upload run's argument list parsed into the option record.
#include "options.h"

#include "base/error.h"
#include "cli_io.h"
#include "flag_parser.h"
#include "normalize.h"

namespace strev::cli {

Result<parsedCLIOptions> parseUploadFlags(const std::vector<std::string>& args) {
  parsedCLIOptions out;
  flagSet set("strev");
  set.SetInterspersed(false);
  bindUploadFlags(set, out.options);
  partitionedArgs parts = partitionUploadArgs(set, args);
  if (auto parsed = set.Parse(parts.optionArgs); !parsed) {
    if (parsed.error().Is(ErrHelp)) return Wrap(parsed.error(), "parse CLI options");
    return Wrap(translatePFlagError(parsed.error()), "parse CLI options");
  }
  const auto aliases = cliFlagAliases();
  out.given = canonicalChangedFlags(set, &aliases);
  out.inputPaths = std::move(parts.inputPaths);
  return out;
}

}  // namespace strev::cli
