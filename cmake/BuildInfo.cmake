# Run at build time (cmake -P) to stamp the version, commit and commit time into a source
# file. The file is rewritten only when its content changes, so a build with nothing new
# stays a no-op.
execute_process(COMMAND git -C ${SOURCE_DIR} rev-parse --short=12 HEAD
                OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  set(commit "")
endif()
set(commit_time "")
set(modified "false")
if(commit)
  execute_process(COMMAND git -C ${SOURCE_DIR} log -1 --format=%cI
                  OUTPUT_VARIABLE commit_time OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  execute_process(COMMAND git -C ${SOURCE_DIR} status --porcelain --untracked-files=no
                  OUTPUT_VARIABLE status OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(status)
    set(modified "true")
  endif()
endif()
set(content "// Generated at build time.
namespace strev::buildinfo {
extern const char* const kVersion = \"${VERSION}\";
extern const char* const kCommit = \"${commit}\";
extern const char* const kCommitTime = \"${commit_time}\";
extern const bool kModified = ${modified};
extern const char* const kCompiler = \"${COMPILER}\";
}  // namespace strev::buildinfo
")
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} old)
else()
  set(old "")
endif()
if(NOT old STREQUAL content)
  file(WRITE ${OUTPUT} "${content}")
endif()
