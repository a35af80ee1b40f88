# The headers precompiled for every library and test executable.
set(STREV_PCH_HEADERS
    <algorithm> <array> <atomic> <chrono> <cstdint> <cstring> <deque> <expected> <functional> <map> <memory>
    <mutex> <optional> <set> <span> <sstream> <string> <string_view> <tuple> <unordered_map> <unordered_set>
    <utility> <variant> <vector> <fmt/core.h> <fmt/format.h>)

# strev_module(<name> [UNITY] [ORCHESTRATION] SOURCES ... [DEPS strev_x ...] [LIBS ...] [PRIVATE_LIBS ...])
# One static library per module, named strev_<name>. Headers are included as
# "<module path>/<file>.h" relative to src/ (or libs/ for the self-contained libraries).
# UNITY compiles the sources in batches; a module that uses it keeps file-local helpers
# distinct across its files (no two files define the same name in an anonymous namespace).
# ORCHESTRATION marks a module whose run time is spent waiting on the database, the network
# and child processes rather than computing (the contracts, the store, the workflow engine,
# the core, the command line): it is optimised with -O1, which costs about 40 % less to
# compile than -O2 for the same code size; the computing modules (hashing, media and disc
# analysis, image work) keep -O2.
function(strev_module name)
  cmake_parse_arguments(M "UNITY;ORCHESTRATION" "" "SOURCES;DEPS;LIBS;PRIVATE_LIBS" ${ARGN})
  add_library(strev_${name} STATIC ${M_SOURCES})
  if(M_UNITY)
    set_target_properties(strev_${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  endif()
  target_include_directories(strev_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/libs)
  target_link_libraries(strev_${name} PUBLIC ${M_DEPS} ${M_LIBS} PRIVATE ${M_PRIVATE_LIBS})
  # The standard library and fmt are most of every file's parse: one precompiled copy shared by
  # every library (the flags of all of them are the same; fmt's definitions come with it).
  target_link_libraries(strev_${name} PRIVATE fmt::fmt)
  if(M_ORCHESTRATION)
    strev_orchestration_flags(strev_${name})
  else()
    target_precompile_headers(strev_${name} REUSE_FROM strev_pch)
  endif()
endfunction()

# The optimisation of an orchestration target (see strev_module), with the precompiled
# headers built under the same flags.
function(strev_orchestration_flags target)
  target_compile_options(${target} PRIVATE -O1)
  target_precompile_headers(${target} REUSE_FROM strev_pch_o1)
endfunction()

# The precompiled headers every library and every test executable reuse; see strev_module
# and strev_test.
function(strev_pch_target)
  add_library(strev_pch STATIC ${PROJECT_SOURCE_DIR}/cmake/pch.cpp)
  target_link_libraries(strev_pch PUBLIC fmt::fmt)
  target_precompile_headers(strev_pch PRIVATE ${STREV_PCH_HEADERS})
  add_library(strev_pch_o1 STATIC ${PROJECT_SOURCE_DIR}/cmake/pch.cpp)
  target_link_libraries(strev_pch_o1 PUBLIC fmt::fmt)
  target_compile_options(strev_pch_o1 PRIVATE -O1)
  target_precompile_headers(strev_pch_o1 PRIVATE ${STREV_PCH_HEADERS})
  if(STREV_BUILD_TESTS)
    # Built with the test executables' own flags (unoptimised, GoogleTest's definitions), so
    # that one copy serves them all.
    add_library(strev_test_pch STATIC ${PROJECT_SOURCE_DIR}/cmake/pch.cpp)
    target_link_libraries(strev_test_pch PUBLIC fmt::fmt GTest::gtest GTest::gmock)
    target_compile_options(strev_test_pch PRIVATE -Og)
    target_precompile_headers(strev_test_pch PRIVATE <gtest/gtest.h> <gmock/gmock.h> ${STREV_PCH_HEADERS})
  endif()
endfunction()

# strev_test(<module> [UNITY] SOURCES ... DEPS ...): one test executable per module.
# UNITY compiles the test files in batches: they share most of their template instantiations,
# so a batch costs little more than one file (sixteen files cost about two thirds of two
# batches of eight). Each file then keeps its helpers in a namespace named after the file
# (namespace <file>_test { ... }) so that batched files cannot collide.
function(strev_test name)
  cmake_parse_arguments(T "UNITY" "" "SOURCES;DEPS" ${ARGN})
  add_executable(strev_${name}_tests ${T_SOURCES})
  target_include_directories(strev_${name}_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(strev_${name}_tests PRIVATE ${T_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  # Test code is bound by compile time, not run time: -Og builds in about two thirds of the
  # time of -O2, slightly faster than -O0, and emits less than half of -O0's code (smaller
  # objects, faster links); the code under test keeps its own optimisation.
  target_compile_options(strev_${name}_tests PRIVATE -Og)  # GoogleTest's headers are the bulk of every test file's parse; one precompiled copy shared
  # by every test executable (building one per executable cost more than a tenth of the build).
  target_precompile_headers(strev_${name}_tests REUSE_FROM strev_test_pch)
  if(T_UNITY)
    set_target_properties(strev_${name}_tests PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 16)
    # Shared test support keeps its private helpers private: compiled on its own.
    foreach(src IN LISTS T_SOURCES)
      if(NOT src MATCHES "_test\\.cpp$")
        set_source_files_properties(${src} TARGET_DIRECTORY strev_${name}_tests
                                    PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      endif()
    endforeach()
  endif()
  gtest_discover_tests(strev_${name}_tests DISCOVERY_MODE PRE_TEST TEST_PREFIX "${name}."
                       PROPERTIES ENVIRONMENT "STREV_TEST_BINARY=$<TARGET_FILE:strev_${name}_tests>")
endfunction()
