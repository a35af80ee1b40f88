#include "mediaanalyzer/internal/structured_node.h"

#include <gtest/gtest.h>

#include "mediaanalyzer/internal/mpeg_ps_canonical.h"

namespace strev::mediaanalyzer {
namespace structured_node_test {

TEST(RenderJSONStringTest, EscapesAsTheReportsDo) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"plain", "\"plain\""},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {std::string("\x01\x1f", 2), R"("\u0001\u001f")"},
      {"<a>&", R"("\u003ca\u003e\u0026")"},
      {"\u2028\u2029", R"("\u2028\u2029")"},
      {"x\xFFy", "\"x\xEF\xBF\xBDy\""},
      {"\xEF\xBF\xBD", "\"\xEF\xBF\xBD\""},
      {"\x7F\xC2\x85", "\"\x7F\xC2\x85\""},
      {"é", "\"é\""},
  };
  for (const auto& c : cases) EXPECT_EQ(RenderJSONString(c.in), c.want) << c.in;
}

TEST(StructuredNodeTest, RendersCompactJSON) {
  StructuredNode object = StructuredNode::MakeObject({
      {"a", StructuredNode::String("x")},
      {"b", {StructuredNodeKind::kNumber, "2", {}, {}}},
  });
  EXPECT_EQ(RenderStructuredNode(object), R"({"a":"x","b":2})");

  StructuredNode array;
  array.Kind = StructuredNodeKind::kArray;
  array.Array = {{StructuredNodeKind::kBool, "true", {}, {}},
                 {StructuredNodeKind::kNull, "", {}, {}},
                 StructuredNode::MakeObject({})};
  EXPECT_EQ(RenderStructuredNode(array), "[true,null,{}]");

  StructuredNode bad;
  bad.Kind = static_cast<StructuredNodeKind>(9);
  EXPECT_EQ(RenderStructuredNode(bad), "");
  EXPECT_EQ(StructuredNodeText(bad), "");
}

TEST(StructuredNodeTest, RawNodesNeverBreakTheOutput) {
  StructuredNode raw{StructuredNodeKind::kRaw, R"( {"k":[1,2]} )", {}, {}};
  EXPECT_EQ(RenderStructuredNode(raw), R"({"k":[1,2]})") << "a valid fragment is written from its parsed value";
  raw.Text = "\"<\xFF\"";
  EXPECT_EQ(RenderStructuredNode(raw), "\"\\u003c\xEF\xBF\xBD\"") << "escaped and made valid UTF-8, never verbatim";
  raw.Text = R"({"k":)";
  EXPECT_EQ(RenderStructuredNode(raw), R"("{\"k\":")") << "an invalid one is written as a string";
  EXPECT_EQ(StructuredNodeText(raw), R"({"k":)");
}

TEST(StructuredNodeTest, PlainText) {
  EXPECT_EQ(StructuredNodeText(StructuredNode::String("say \"hi\"")), "say \"hi\"");
  EXPECT_EQ(StructuredNodeText({StructuredNodeKind::kNull, "", {}, {}}), "");
  EXPECT_EQ(StructuredNodeText({StructuredNodeKind::kNumber, "1.50", {}, {}}), "1.50");
  EXPECT_EQ(StructuredNodeText(StructuredNode::MakeObject({{"a", StructuredNode::String("<")}})), R"({"a":"\u003c"})");
}

TEST(StructuredNodeTest, ParsesOneValue) {
  auto number = ParseStructuredNode(" 1.50 ");
  ASSERT_TRUE(number) << number.error().message();
  EXPECT_EQ(number->Kind, StructuredNodeKind::kNumber);
  EXPECT_EQ(number->Text, "1.50");

  auto object = ParseStructuredNode(R"({"a":1,"a":{"b":[true,null,"s"]}})");
  ASSERT_TRUE(object) << object.error().message();
  ASSERT_EQ(object->Object.size(), 2u) << "duplicate keys are kept in order";
  EXPECT_EQ(RenderStructuredNode(*object), R"({"a":1,"a":{"b":[true,null,"s"]}})");

  struct Case {
    std::string in, error;
  } failures[] = {
      {"", "unexpected end of JSON input"},
      {"   ", "unexpected end of JSON input"},
      {"1 2", "multiple JSON values"},
      {R"({"a":1} {"b":2})", "multiple JSON values"},
      {"[1] x", "invalid character 'x' looking for beginning of value"},
      {"{", "unexpected end of JSON input"},
      {"}", "invalid character '}' looking for beginning of value"},
  };
  for (const auto& c : failures) {
    auto r = ParseStructuredNode(c.in);
    ASSERT_FALSE(r) << c.in;
    EXPECT_EQ(r.error().message(), c.error) << c.in;
  }
}

TEST(StructuredObjectFromKVsTest, RawPairsParseOrStayText) {
  StructuredNode node = StructuredObjectFromKVs({
      {"obj", R"({"x":1})", true},
      {"two", "1 2", true},
      {"empty", "", true},
      {"broken", R"({"x":)", true},
      {"plain", "42", false},
      {"plain", "again", false},
  });
  ASSERT_EQ(node.Kind, StructuredNodeKind::kObject);
  ASSERT_EQ(node.Object.size(), 6u);
  EXPECT_EQ(node.Object[0].Value.Kind, StructuredNodeKind::kObject);
  for (size_t i = 1; i < 5; ++i) EXPECT_EQ(node.Object[i].Value.Kind, StructuredNodeKind::kString) << i;
  EXPECT_EQ(RenderStructuredNode(node),
            R"({"obj":{"x":1},"two":"1 2","empty":"","broken":"{\"x\":","plain":"42","plain":"again"})")
      << "text that does not parse is quoted, so the report stays valid JSON";
  EXPECT_EQ(RenderStructuredNode(StructuredObjectFromKVs({})), "{}");
}

}  // namespace structured_node_test
}  // namespace strev::mediaanalyzer
