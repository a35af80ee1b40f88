// The program's entry point, kept in the command-line library so tests can drive it.
#pragma once

namespace strev::cli {

// Runs the command line and returns the process exit status.
int Main(int argc, char** argv);

}  // namespace strev::cli
