#include <gtest/gtest.h>
#include <pthread.h>

#include <functional>
#include <string>

#include "json/codec.h"
#include "json/value.h"

namespace strev::json {
namespace parse_test {

TEST(ParseTest, ReadsEveryKind) {
  auto v = Parse(R"( {"a":[1,-2.5e3,true,false,null],"b":"x\u00e9\ud83c\udfac\n","a":{}} )");
  ASSERT_TRUE(v) << v.error().message();
  ASSERT_TRUE(v->is_object());
  EXPECT_EQ(v->as_object().size(), 3u) << "duplicates are kept";
  EXPECT_TRUE(v->Find("a")->is_object()) << "lookups take the last duplicate";
  EXPECT_EQ(v->Find("b")->as_string(), "xé🎬\n");
  EXPECT_EQ(v->as_object()[0].value.as_array()[1].number_literal(), "-2.5e3");
}

TEST(ParseTest, ReportsErrorsLikeTheWireFormatExpects) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"", "unexpected end of JSON input"},
      {"{", "unexpected end of JSON input"},
      {"[1,", "unexpected end of JSON input"},
      {"x", "invalid character 'x' looking for beginning of value"},
      {"{1:2}", "invalid character '1' looking for beginning of object key string"},
      {R"({"a" 1})", "invalid character '1' after object key"},
      {R"({"a":1 "b":2})", "invalid character '\"' after object key:value pair"},
      {"[1 2]", "invalid character '2' after array element"},
      {"1 2", "invalid character '2' after top-level value"},
      {"01", "invalid character '1' after top-level value"},
      {"-x", "invalid character 'x' in numeric literal"},
      {"1.e", "invalid character 'e' after decimal point in numeric literal"},
      {"\"a\tb\"", "invalid character '\\t' in string literal"},
      {R"("\x")", "invalid character 'x' in string escape code"},
      {R"("\u12g4")", "invalid character 'g' in \\u hexadecimal character escape"},
      {"tru", "unexpected end of JSON input"},
      {"nul!", "invalid character '!' in literal null (expecting 'l')"},
  };
  for (const auto& c : cases) {
    auto v = Parse(c.in);
    ASSERT_FALSE(v) << c.in;
    EXPECT_EQ(v.error().message(), c.want) << c.in;
  }
}

TEST(ParseTest, InvalidTextBecomesReplacementCharacters) {
  EXPECT_EQ(Parse("\"a\xffz\"")->as_string(), "a\uFFFDz");
  EXPECT_EQ(Parse(R"("\ud800x")")->as_string(), "\uFFFDx") << "a lone surrogate";
  EXPECT_EQ(Parse(R"("\udc00")")->as_string(), "\uFFFD");
}

TEST(ParseTest, DepthIsLimited) {
  std::string deep(50, '[');
  deep += std::string(50, ']');
  EXPECT_TRUE(Parse(deep, {.max_depth = 50}));
  auto v = Parse(deep, {.max_depth = 49});
  ASSERT_FALSE(v);
  EXPECT_EQ(v.error().message(), "exceeded max depth of 49 levels");
}

// Runs `fn` on a thread whose stack holds `bytes`.
void RunOnStack(size_t bytes, const std::function<void()>& fn) {
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, bytes), 0);
  pthread_t thread;
  auto run = [](void* arg) -> void* {
    (*static_cast<const std::function<void()>*>(arg))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, run, const_cast<std::function<void()>*>(&fn)), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

// The default depth is read on a thread with a small stack (1 MiB, the default of a thread
// on some platforms), and anything deeper is refused there instead of overflowing it.
TEST(ParseTest, DefaultDepthFitsASmallStack) {
#if defined(__SANITIZE_ADDRESS__)
  constexpr size_t kStack = 16u << 20;  // instrumented frames are many times larger
#else
  constexpr size_t kStack = 1u << 20;
#endif
  auto arrays = [](int n) { return std::string(static_cast<size_t>(n), '[') + std::string(static_cast<size_t>(n), ']'); };
  auto objects = [](int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += R"({"a":)";
    out += "1";
    return out + std::string(static_cast<size_t>(n), '}');
  };
  for (const std::string& deepest : {arrays(kDefaultMaxDepth), objects(kDefaultMaxDepth)}) {
    bool ok = false;
    RunOnStack(kStack, [&] {
      Value any;
      ok = Parse(deepest).has_value() && Unmarshal(deepest, any).has_value();
    });
    EXPECT_TRUE(ok) << deepest.substr(0, 10);
  }
  for (const std::string& hostile : {arrays(100000), objects(100000)}) {
    std::string message;
    RunOnStack(kStack, [&] {
      auto v = Parse(hostile);
      if (!v) message = v.error().message();
    });
    EXPECT_EQ(message, "exceeded max depth of 512 levels") << hostile.substr(0, 10);
  }
}

}  // namespace parse_test
}  // namespace strev::json
