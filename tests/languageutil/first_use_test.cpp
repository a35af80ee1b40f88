// The name dictionary is built once, on the first call that needs it. These run in a fresh
// child process (death-test machinery), so they start from an unbuilt dictionary.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "languageutil/internal/language.h"
#include "languageutil/languageutil.h"

namespace strev::languageutil {
namespace first_use_test {

[[noreturn]] void exitWith(bool ok, const std::string& message) {
  if (!ok) std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  std::_Exit(ok ? 0 : 1);
}

[[noreturn]] void codesAloneChild() {
  std::string failures;
  if (internal::languageNameMapBuilt()) failures += "built before any call; ";
  if (NormalizeLanguageCode("fre") != "fr") failures += "fre; ";
  if (NormalizeLanguageCode("pt_BR (Forced)") != "pt") failures += "pt_BR; ";
  if (NormalizeLanguageDisplay("cmn") != "Mandarin Chinese") failures += "cmn; ";
  if (!SameLanguage("eng", "en-GB")) failures += "eng/en-GB; ";
  if (internal::languageNameMapBuilt()) failures += "built by codes; ";
  if (NormalizeLanguageCode("French") != "fr") failures += "French; ";
  if (!internal::languageNameMapBuilt()) failures += "not built by a name; ";
  exitWith(failures.empty(), failures);
}

[[noreturn]] void concurrentFirstUseChild() {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"French", "French"},
      {"pt-BR", "Portuguese [pt-BR]"},
      {"Chinese (Simplified)", "Chinese [zh-Hans]"},
      {"english (forced)", "English (Forced)"},
      {"Ga", "Ga [gaa]"},
      {"Mandarin", "Mandarin Chinese"},
      {"Klingonish", ""},
  };
  constexpr int kThreads = 8;
  std::latch start(kThreads);
  std::vector<std::vector<std::string>> results(kThreads);
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        start.arrive_and_wait();
        // Each thread begins at another case, so different lookups race the build.
        for (std::size_t i = 0; i < cases.size(); ++i) {
          const auto& [value, want] = cases[(i + t) % cases.size()];
          if (NormalizeLanguageName(value) != want) results[t].push_back(value);
        }
      });
    }
  }
  std::string failures;
  for (int t = 0; t < kThreads; ++t) {
    for (const std::string& value : results[t]) failures += "thread " + std::to_string(t) + ": " + value + "; ";
  }
  if (!internal::languageNameMapBuilt()) failures += "not built; ";
  exitWith(failures.empty(), failures);
}

class FirstUseTest : public testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(FirstUseTest, CodesAloneNeverBuildTheNameDictionary) {
  EXPECT_EXIT(codesAloneChild(), testing::ExitedWithCode(0), "");
}

TEST_F(FirstUseTest, ConcurrentFirstUseSeesOneCompleteDictionary) {
  EXPECT_EXIT(concurrentFirstUseChild(), testing::ExitedWithCode(0), "");
}

}  // namespace first_use_test
}  // namespace strev::languageutil
