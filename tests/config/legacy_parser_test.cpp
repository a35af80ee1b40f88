#include <gtest/gtest.h>

#include <string>

#include "base/strings.h"
#include "config/legacy/parser.h"

namespace strev::config::legacy {
namespace legacy_parser_test {

// The file with one dictionary value under DEFAULT.
std::string WithDefault(std::string_view literal) { return "config = {'DEFAULT': {'v': " + std::string(literal) + "}}\n"; }

Value ParseDefaultValue(std::string_view literal) {
  auto parsed = ParseLegacyConfig(WithDefault(literal));
  EXPECT_TRUE(parsed) << literal << ": " << parsed.error().message();
  if (!parsed) return {};
  const Value* v = parsed->Default.Find("v");
  EXPECT_NE(v, nullptr) << literal;
  return v ? *v : Value{};
}

TEST(LegacyParserTest, LocatesTheAssignment) {
  struct Case {
    std::string text;
    bool found;
  };
  const Case cases[] = {
      {"config = {}", true},
      {"  \tconfig = {}", true},                                   // indented
      {"config: dict = {}", true},                                 // annotated
      {"config: Dict[str, Any] = {}", true},                       // brackets in the annotation
      {"config: 'x=y' = {}", true},                                // quoted "=" in the annotation
      {"config\n=\n{}", true},                                     // "=" and "{" on later lines
      {"config  # note\n  = # more\n {}", true},                   // comments between
      {"# config = {}", false},                                    // comment before it
      {"x.config = {}", false},                                    // not at the line start
      {"configs = {}", false},                                     // a longer name
      {"config_2 = {}", false},
      {"configé = {}", false},                                     // a Unicode letter continues the name
      {"config == {}", false},                                     // a comparison
      {"config = dict()", false},                                  // a call
      {"config: dict\n= {}", false},                               // annotation ends its line without "="
      {"\xEF\xBB\xBF" "config = {}", false},                       // byte-order mark before it
      {"configuration = {}\nconfig = {'DEFAULT': {'screens': 3}}", true},
      {"x = 1\nconfig: int == 2\nconfig = {}", true},
  };
  for (const Case& c : cases) {
    auto parsed = ParseLegacyConfig(c.text);
    EXPECT_EQ(bool(parsed), c.found) << Quote(c.text) << (parsed ? "" : " -> " + parsed.error().message());
    if (!c.found && !parsed) {
      EXPECT_EQ(parsed.error().message(), "legacy config: could not find 'config = {' assignment");
    }
  }
  auto second = ParseLegacyConfig("configuration = {}\nconfig = {'DEFAULT': {'screens': 3}}");
  ASSERT_TRUE(second);
  EXPECT_EQ(second->Default.Find("screens")->i, 3);
}

TEST(LegacyParserTest, EmptyDictionaryGivesThreeEmptyParts) {
  auto parsed = ParseLegacyConfig("config = {}\n");
  ASSERT_TRUE(parsed);
  EXPECT_TRUE(parsed->Default.is_map() && parsed->Default.map.empty());
  EXPECT_TRUE(parsed->Trackers.is_map() && parsed->Trackers.map.empty());
  EXPECT_TRUE(parsed->TorrentClients.is_map() && parsed->TorrentClients.map.empty());
}

TEST(LegacyParserTest, ErrorsNameTheirPositionFromTheBrace) {
  struct Case {
    std::string text;
    std::string want;
  };
  const Case cases[] = {
      {"x = 1\nconfig = {'a' 1}", "legacy config: expected ':' but got '1' at position 5"},
      {"config = {,}", "legacy config: dict key: empty scalar at position 1"},
      {"config = {'a': ", "legacy config: dict value for key \"a\": unexpected end of input"},
      {"config = {'a'", "legacy config: expected ':' but reached end of input"},
      {"config = {'a': 1", "legacy config: unterminated dict"},
      {"config = {'a': 1 2}", "legacy config: expected ',' or '}' in dict at position 8"},
      {"config = {'a': [1 2]}", "legacy config: dict value for key \"a\": expected ',' or ']' in list at position 9"},
      {"config = {'a': [1,", "legacy config: dict value for key \"a\": unterminated list"},
      {"config = {'a': [,]}", "legacy config: dict value for key \"a\": list element: empty scalar at position 7"},
      {"config = {'a': (1 2)}", "legacy config: dict value for key \"a\": expected ',' or ')' in tuple at position 9"},
      {"config = {'a': (1,", "legacy config: dict value for key \"a\": unterminated tuple"},
      {"config = {'a': (,)}", "legacy config: dict value for key \"a\": tuple element: empty scalar at position 7"},
      {"config = {'a': 'abc}", "legacy config: dict value for key \"a\": unterminated string"},
      {"config = {'a': 'abc\\", "legacy config: dict value for key \"a\": unterminated string escape"},
      {"config = {'a': '''abc''}", "legacy config: dict value for key \"a\": unterminated triple-quoted string"},
      {"config = {'TRACKERS': {'BLU': {'api_key': 'x' 'y'}}}",
       "legacy config: dict value for key \"TRACKERS\": dict value for key \"BLU\": expected ',' or '}' in dict at "
       "position 37"},
  };
  for (const Case& c : cases) {
    auto parsed = ParseLegacyConfig(c.text);
    ASSERT_FALSE(parsed) << c.text;
    EXPECT_EQ(parsed.error().message(), c.want) << c.text;
  }
}

// The top dictionary is level 1; every value inside a container is one level deeper.
TEST(LegacyParserTest, NestingLimitCountsEveryValue) {
  auto nested = [](int lists, std::string_view inner) {
    return "config = {'k': " + std::string(lists, '[') + std::string(inner) + std::string(lists, ']') + "}";
  };
  EXPECT_TRUE(ParseLegacyConfig(nested(62, "1")));  // the number sits at level 64
  EXPECT_TRUE(ParseLegacyConfig(nested(63, "")));   // the 63rd list is at level 64 and empty
  auto deep = ParseLegacyConfig(nested(63, "1"));
  ASSERT_FALSE(deep);
  EXPECT_TRUE(HasSuffix(deep.error().message(), ": nesting depth exceeds 64")) << deep.error().message();
  EXPECT_TRUE(HasPrefix(deep.error().message(), "legacy config: dict value for key \"k\": list element: "));

  // A hostile file nests far deeper; the parser refuses it instead of recursing without bound.
  auto hostile = ParseLegacyConfig(nested(100000, ""));
  ASSERT_FALSE(hostile);
  EXPECT_TRUE(HasSuffix(hostile.error().message(), "nesting depth exceeds 64"));
}

TEST(LegacyParserTest, ScalarsFollowTheLiteralRules) {
  Value v = ParseDefaultValue("True");
  EXPECT_EQ(v.kind, Value::Kind::kBool);
  EXPECT_TRUE(v.b);
  EXPECT_EQ(ParseDefaultValue("False").kind, Value::Kind::kBool);
  EXPECT_EQ(ParseDefaultValue("None").kind, Value::Kind::kNone);
  // The words are case-sensitive: anything else is a string.
  EXPECT_EQ(ParseDefaultValue("true").s, "true");
  EXPECT_EQ(ParseDefaultValue("none").s, "none");
  EXPECT_EQ(ParseDefaultValue("yes").s, "yes");

  v = ParseDefaultValue("9223372036854775807");
  EXPECT_EQ(v.kind, Value::Kind::kInt);
  EXPECT_EQ(v.i, 9223372036854775807LL);
  v = ParseDefaultValue("-42");
  EXPECT_EQ(v.i, -42);
  v = ParseDefaultValue("9223372036854775808");
  EXPECT_EQ(v.kind, Value::Kind::kFloat);
  EXPECT_DOUBLE_EQ(v.f, 9223372036854775808.0);
  v = ParseDefaultValue("0.5");
  EXPECT_EQ(v.kind, Value::Kind::kFloat);
  EXPECT_DOUBLE_EQ(v.f, 0.5);
  EXPECT_DOUBLE_EQ(ParseDefaultValue("1e3").f, 1000);

  // A prefixed string is not recognised: the whole word stays as written.
  EXPECT_EQ(ParseDefaultValue("r'abc'").s, "r'abc'");
  EXPECT_EQ(ParseDefaultValue("b\"x\"").s, "b\"x\"");
}

TEST(LegacyParserTest, StringsAndEscapes) {
  EXPECT_EQ(ParseDefaultValue(R"('a\'b')").s, "a'b");
  EXPECT_EQ(ParseDefaultValue(R"("a\"b\\c")").s, "a\"b\\c");
  EXPECT_EQ(ParseDefaultValue(R"('l1\nl2\tx\r')").s, "l1\nl2\tx\r");
  EXPECT_EQ(ParseDefaultValue(R"('\x41')").s, "\\x41");  // unknown escapes keep both bytes
  EXPECT_EQ(ParseDefaultValue("'line\nbreak'").s, "line\nbreak");
  EXPECT_EQ(ParseDefaultValue(R"('''raw\n "q" ''')").s, "raw\\n \"q\" ");  // no escapes in triple quotes
  EXPECT_EQ(ParseDefaultValue(R"("""two
lines""")").s, "two\nlines");
  EXPECT_EQ(ParseDefaultValue("''").s, "");
}

TEST(LegacyParserTest, ContainersKeysAndTrailingText) {
  Value v = ParseDefaultValue("(5)");
  ASSERT_EQ(v.kind, Value::Kind::kList);
  ASSERT_EQ(v.list.size(), 1u);
  EXPECT_EQ(v.list[0].i, 5);
  EXPECT_TRUE(ParseDefaultValue("()").list.empty());
  EXPECT_EQ(ParseDefaultValue("[1, 'a', [2,], (3,),]").list.size(), 4u);

  auto parsed = ParseLegacyConfig(
      "config = {\n"
      "  'DEFAULT': {1: 'int', True: 'bool', 'k': 1, 'k': 2,},  # comment\n"
      "}\n"
      "this is not python ((( at all");
  ASSERT_TRUE(parsed) << parsed.error().message();
  EXPECT_EQ(parsed->Default.Find("1")->s, "int");
  EXPECT_EQ(parsed->Default.Find("true")->s, "bool");
  EXPECT_EQ(parsed->Default.Find("k")->i, 2);  // a later duplicate replaces the earlier one
  EXPECT_EQ(parsed->Default.map.size(), 3u);
}

TEST(LegacyParserTest, TopLevelPartsAreMatchedUpperCasedAndMustBeDictionaries) {
  auto parsed = ParseLegacyConfig(
      "config = {'default': {'a': 1}, 'Trackers': {'BLU': {}}, 'torrent_clients': {'q': {}}, 'OTHER': {'x': 1}}");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->Default.Find("a")->i, 1);
  EXPECT_NE(parsed->Trackers.Find("BLU"), nullptr);
  EXPECT_NE(parsed->TorrentClients.Find("q"), nullptr);

  auto list = ParseLegacyConfig("config = {'DEFAULT': ['not', 'a', 'dict']}");
  ASSERT_TRUE(list);
  EXPECT_TRUE(list->Default.map.empty());
}

TEST(LegacyParserTest, NothingIsExecuted) {
  // Calls, imports and expressions are never evaluated: outside the literal they are ignored,
  // inside it they are words or errors.
  auto parsed = ParseLegacyConfig(
      "import os\nos.system('touch /tmp/never')\nconfig = {'DEFAULT': {'tmdb_api': __import__}}\n");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->Default.Find("tmdb_api")->s, "__import__");
  auto call = ParseLegacyConfig("config = {'DEFAULT': {'tmdb_api': open('/etc/passwd').read()}}");
  ASSERT_FALSE(call);
}

TEST(LegacyParserTest, TextForms) {
  Value list{Value::Kind::kList};
  list.list = {Value::Int(1), Value::String("a"), Value::Bool(false), Value::None(), Value::Float(0.5)};
  EXPECT_EQ(TextForm(list), "[1 a false <nil> 0.5]");
  EXPECT_EQ(TextForm(Value::Float(1e21)), "1e+21");
  EXPECT_EQ(TextForm(Value::Float(2)), "2");
}

}  // namespace legacy_parser_test
}  // namespace strev::config::legacy
