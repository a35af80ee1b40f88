// The shared I/O record, the exit-status error and the common option-error handling.
#include "cli_io.h"

#include <fmt/format.h>

#include <istream>
#include <ostream>
#include <sstream>
#include <streambuf>

#include "base/strings.h"
#include "flag_parser.h"

namespace strev::cli {

namespace {

// A stream buffer that accepts and drops every write.
class cliIODiscardBuffer : public std::streambuf {
 protected:
  int_type overflow(int_type c) override { return traits_type::not_eof(c); }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

std::istream& cliIOEmptyInput() {
  static std::istringstream* empty = new std::istringstream(std::string());
  return *empty;
}

std::ostream& cliIODiscard() {
  static cliIODiscardBuffer* buffer = new cliIODiscardBuffer();
  static std::ostream* stream = new std::ostream(buffer);
  return *stream;
}

}  // namespace

cliIO normalizedCLIIO(const cliIO& io) {
  cliIO out = io;
  if (out.in == nullptr) out.in = &cliIOEmptyInput();
  if (out.out == nullptr) out.out = &cliIODiscard();
  if (out.errOut == nullptr) out.errOut = &cliIODiscard();
  return out;
}

Error newCLIExitError(int code, Error err) {
  std::string message = err.message();
  return Error::Typed(cliExitError{code}, std::move(message), {std::move(err)});
}

int cliExitCode(const Error& err) {
  if (const cliExitError* exit = err.As<cliExitError>()) return exit->code;
  return kExitFailure;
}

Error translatePFlagError(const Error& err) {
  const flagParseError* parsed = err.As<flagParseError>();
  if (parsed == nullptr) return err;
  switch (parsed->kind) {
    case flagParseError::Kind::UnknownFlag:
      return Errorf("flag provided but not defined: -{}", parsed->name);
    case flagParseError::Kind::NeedsArgument:
      return Errorf("flag needs an argument: -{}", parsed->name);
    case flagParseError::Kind::InvalidValue: {
      std::vector<Error> causes;
      std::string message = fmt::format("invalid value {} for flag -{}", Quote(parsed->value), parsed->name);
      if (parsed->valueError) {
        message += ": " + parsed->valueError->message();
        causes.push_back(*parsed->valueError);
      }
      return Error::Wrapping(std::move(message), std::move(causes));
    }
    case flagParseError::Kind::BadSyntax:
      return Errorf("bad flag syntax: {}", parsed->argument);
  }
  return err;
}

commandConventions configureCommand(int exitCode, std::string context, std::function<std::string()> usage,
                                    const cliIO& io) {
  commandConventions out;
  out.exitCode = exitCode;
  out.context = std::move(context);
  out.usage = std::move(usage);
  out.io = normalizedCLIIO(io);
  return out;
}

void commandConventions::WriteHelp() const {
  std::ostream& stream = *normalizedCLIIO(io).out;
  stream << (usage ? usage() : std::string());
  stream.flush();
}

Result<void> commandConventions::WriteUsage() const {
  std::ostream& stream = *normalizedCLIIO(io).out;
  stream << (usage ? usage() : std::string());
  stream.flush();
  if (!stream) {
    stream.clear();
    return Error::New("write command usage: write failed");
  }
  return Ok();
}

Error commandConventions::OptionError(const Error& parseErr) const {
  return newCLIExitError(exitCode, Wrap(translatePFlagError(parseErr), context));
}

}  // namespace strev::cli
