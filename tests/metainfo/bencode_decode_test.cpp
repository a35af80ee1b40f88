#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "metainfo/bencode.h"

namespace strev::bencode {
namespace bencode_decode_test {

struct Inner {
  int64_t N = 0;
};
STREV_BENCODE_DECLARE(Inner);
STREV_BENCODE_RECORD(Inner, STREV_BENCODE_FIELD(N, "n"));

struct Lenient {
  int64_t Count = 0;
  std::optional<bool> Flag;
  std::vector<int64_t> Numbers;
  std::string Name;
};
STREV_BENCODE_DECLARE(Lenient);
STREV_BENCODE_RECORD(Lenient,
    STREV_BENCODE_FIELD(Count, "count", kIgnoreTypeError),
    STREV_BENCODE_FIELD(Flag, "flag", kIgnoreTypeError),
    STREV_BENCODE_FIELD(Numbers, "numbers", kIgnoreTypeError),
    STREV_BENCODE_FIELD(Name, "name"));

// A hook that takes only integers and fails otherwise with a plain error.
struct OnlyIntegers {
  std::string raw;
  Result<void> UnmarshalBencode(std::string_view bytes) {
    if (bytes.empty() || bytes.front() != 'i') return Error::New("not an integer");
    raw = std::string(bytes);
    return Ok();
  }
};

const SyntaxError* SyntaxOf(const Result<void>& r) { return r ? nullptr : r.error().As<SyntaxError>(); }

struct SyntaxCase {
  std::string input;
  int64_t offset;
  std::string what;
};

void PrintTo(const SyntaxCase& c, std::ostream* os) { *os << Quote(c.input); }

class SyntaxErrorTest : public ::testing::TestWithParam<SyntaxCase> {};

TEST_P(SyntaxErrorTest, ReportsTheFaultAndItsOffset) {
  const SyntaxCase& c = GetParam();
  Value v;
  auto r = Unmarshal(c.input, &v);
  const SyntaxError* s = SyntaxOf(r);
  ASSERT_NE(s, nullptr) << c.input;
  EXPECT_EQ(s->Offset, c.offset);
  EXPECT_EQ(s->What.message(), c.what);
  EXPECT_EQ(r.error().message(), fmt::format("bencode: syntax error (offset: {}): {}", c.offset, c.what));
  EXPECT_TRUE(r.error().Is(s->What));
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, SyntaxErrorTest,
    ::testing::Values(SyntaxCase{"", 0, "unexpected EOF"},
                      SyntaxCase{"ie", 0, "invalid integer literal \"\""},
                      SyntaxCase{"i-e", 0, "invalid integer literal \"-\""},
                      SyntaxCase{"i+1e", 0, "invalid integer literal \"+1\""},
                      SyntaxCase{"li1.5ee", 1, "invalid integer literal \"1.5\""},
                      SyntaxCase{"i12", 3, "unexpected EOF"},
                      SyntaxCase{"5:ab", 4, "unexpected EOF"},
                      SyntaxCase{"2147483648:", 11, "unexpected EOF"},
                      SyntaxCase{"l2147483649:xe", 1, "string length 2147483649 out of range"},
                      SyntaxCase{"99999999999999999999999:", 0, "string length 99999999999999999999999 out of range"},
                      SyntaxCase{"l3x:abce", 1, "invalid character 'x' in string length"},
                      SyntaxCase{"4", 1, "unexpected EOF"},
                      SyntaxCase{"di1ei2ee", 1, "dict key is not a string"},
                      SyntaxCase{"x", 0, "invalid value type character 'x'"},
                      SyntaxCase{std::string("l\0e", 3), 1, "invalid value type character '\\x00'"},
                      SyntaxCase{"li1e", 4, "unexpected EOF"},
                      SyntaxCase{"d1:a", 4, "unexpected EOF"}));

TEST(DecodeTest, IntegerLiteralsAcceptLeadingZerosAndMinusZero) {
  struct Row {
    std::string input;
    int64_t want;
  } rows[] = {{"i007e", 7}, {"i-0e", 0}, {"i-0012e", -12}, {"i9223372036854775807e", INT64_MAX}};
  for (const Row& row : rows) {
    int64_t v = -1;
    ASSERT_TRUE(Unmarshal(row.input, &v)) << row.input;
    EXPECT_EQ(v, row.want) << row.input;
  }
}

TEST(DecodeTest, IntegersOutsideTheTargetWidthAreTypeErrors) {
  int8_t i8 = 0;
  auto r = Unmarshal("i128e", &i8);
  ASSERT_FALSE(r);
  const auto* te = r.error().As<UnmarshalTypeError>();
  ASSERT_NE(te, nullptr);
  EXPECT_EQ(te->BencodeTypeName, "integer");
  EXPECT_EQ(r.error().message(), "can't unmarshal a bencode integer into a int8");
  EXPECT_TRUE(Unmarshal("i-128e", &i8));
  EXPECT_EQ(i8, -128);

  uint8_t u8 = 0;
  EXPECT_TRUE(Unmarshal("i255e", &u8));
  EXPECT_EQ(u8, 255);
  for (const char* bad : {"i256e", "i-1e", "i-0e"}) EXPECT_FALSE(Unmarshal(bad, &u8)) << bad;
  uint64_t u64 = 0;
  EXPECT_TRUE(Unmarshal("i18446744073709551615e", &u64));
  EXPECT_EQ(u64, UINT64_MAX);
  Value dynamic;
  auto big = Unmarshal("i9223372036854775808e", &dynamic);
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().message(), "can't unmarshal a bencode integer into a int64");
}

TEST(DecodeTest, ByteStrings) {
  std::string text = "x";
  ASSERT_TRUE(Unmarshal("0:", &text));
  EXPECT_EQ(text, "");
  std::vector<uint8_t> bytes = {1};
  ASSERT_TRUE(Unmarshal("0:", &bytes));
  EXPECT_TRUE(bytes.empty());
  std::optional<std::vector<uint8_t>> present;
  ASSERT_TRUE(Unmarshal("0:", &present));
  EXPECT_TRUE(present.has_value());
  ASSERT_TRUE(Unmarshal(std::string_view("3:\0\xff\x01", 5), &bytes));
  EXPECT_EQ(bytes, (std::vector<uint8_t>{0, 0xff, 1}));
  ASSERT_TRUE(Unmarshal("003:abc", &text));
  EXPECT_EQ(text, "abc");
}

TEST(DecodeTest, BooleansFollowTheWordAndIntegerRules) {
  struct Row {
    std::string input;
    bool want;
  } rows[] = {{"i5e", true},      {"i0e", false},   {"i-0e", false},   {"i99999999999999999999e", true},
              {"5:false", false}, {"5:FALSE", false}, {"1:f", false},  {"1:0", false},
              {"4:true", true},   {"1:T", true},    {"3:yes", true},   {"0:", false},
              {"l1:te", true}};
  for (const Row& row : rows) {
    bool v = !row.want;
    ASSERT_TRUE(Unmarshal(row.input, &v)) << row.input;
    EXPECT_EQ(v, row.want) << row.input;
  }
}

TEST(DecodeTest, AOneElementListStandsForItsElement) {
  std::string text;
  ASSERT_TRUE(Unmarshal("l3:abce", &text));
  EXPECT_EQ(text, "abc");
  int64_t n = 0;
  ASSERT_TRUE(Unmarshal("li42ee", &n));
  EXPECT_EQ(n, 42);
  Inner inner;
  ASSERT_TRUE(Unmarshal("ld1:ni3eee", &inner));
  EXPECT_EQ(inner.N, 3);

  for (const char* bad : {"le", "l1:a1:be"}) {
    auto r = Unmarshal(bad, &text);
    ASSERT_FALSE(r);
    ASSERT_NE(r.error().As<UnmarshalTypeError>(), nullptr);
    EXPECT_EQ(r.error().message(), "can't unmarshal a bencode list into a string");
  }
}

TEST(DecodeTest, ListsDecodeInPlaceAndKeepTheElementsBeforeAFailure) {
  std::vector<Inner> list(3);
  list[0].N = 10;
  list[2].N = 30;
  ASSERT_TRUE(Unmarshal("ld1:xi1eed1:ni2eee", &list));
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].N, 10);  // "x" is unknown: the existing element keeps its value
  EXPECT_EQ(list[1].N, 2);

  std::vector<int64_t> numbers;
  auto r = Unmarshal("li1ei2e3:abci4ee", &numbers);
  ASSERT_FALSE(r);
  EXPECT_EQ(numbers, (std::vector<int64_t>{1, 2}));

  ASSERT_TRUE(Unmarshal("le", &numbers));
  EXPECT_TRUE(numbers.empty());
}

TEST(DecodeTest, MapsReplaceRepeatedKeysAndNameTheFailingKey) {
  std::map<std::string, int64_t> m = {{"old", 1}};
  ASSERT_TRUE(Unmarshal("d1:ai1e1:ai2ee", &m));
  EXPECT_EQ(m, (std::map<std::string, int64_t>{{"a", 2}, {"old", 1}}));

  auto r = Unmarshal("d1:b3:xyze", &m);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "parsing value for key \"b\": can't unmarshal a bencode string into a int64");

  std::map<int64_t, int64_t> by_number;
  auto bad_key = Unmarshal("de", &by_number);
  ASSERT_FALSE(bad_key);
  EXPECT_EQ(bad_key.error().message(), "can't unmarshal a bencode dict into a map[int64]int64");
}

TEST(DecodeTest, DynamicValues) {
  Value v;
  ASSERT_TRUE(Unmarshal("d1:bli1e3:abce1:ad1:xi-2eee", &v));
  ASSERT_TRUE(v.IsDict());
  EXPECT_EQ(v, Value(Value::Dict{{"a", Value(Value::Dict{{"x", Value(int64_t{-2})}})},
                                 {"b", Value(Value::List{Value(int64_t{1}), Value("abc")})}}));
  ASSERT_TRUE(Unmarshal("d1:ai1e1:ai2ee", &v));
  EXPECT_EQ(v.AsDict().at("a").AsInt(), 2);
}

std::string Nested(int lists) { return std::string(lists, 'l') + std::string(lists, 'e'); }

TEST(DecodeTest, NestingDepthIsLimitedEverywhere) {
  // 512 levels below a top-level list decode; one more fails at the first byte of the
  // value that is too deep.
  Value v;
  EXPECT_TRUE(Unmarshal(Nested(513), &v));
  auto r = Unmarshal(Nested(514), &v);
  ASSERT_NE(SyntaxOf(r), nullptr);
  EXPECT_EQ(SyntaxOf(r)->Offset, 513);
  EXPECT_EQ(SyntaxOf(r)->What.message(), "nesting depth exceeds limit");

  // Skipped under an unknown key (the dictionary is level 0, its values level 1).
  Inner inner;
  EXPECT_TRUE(Unmarshal("d1:x" + Nested(512) + "e", &inner));
  auto skipped = Unmarshal("d1:x" + Nested(513) + "e", &inner);
  ASSERT_NE(SyntaxOf(skipped), nullptr);
  EXPECT_EQ(SyntaxOf(skipped)->What.message(), "nesting depth exceeds limit");

  // Captured for a hook.
  std::vector<OnlyIntegers> hooks;
  auto captured = Unmarshal("l" + Nested(513) + "e", &hooks);
  ASSERT_NE(SyntaxOf(captured), nullptr);
}

TEST(DecodeTest, IgnoredTypeErrorsKeepWhatWasDecoded) {
  Lenient rec;
  rec.Flag = true;
  ASSERT_TRUE(Unmarshal("d5:countd1:ai1ee4:flagd1:xi1ee4:name1:n7:numbersli1ei2e1:xi4eee", &rec));
  EXPECT_EQ(rec.Count, 0);
  EXPECT_FALSE(rec.Flag.has_value());  // an optional field goes back to absent
  EXPECT_EQ(rec.Numbers, (std::vector<int64_t>{1, 2}));
  EXPECT_EQ(rec.Name, "n");

  // A wrong kind in a field without the option still fails, naming the key.
  auto r = Unmarshal("d4:namei1ee", &rec);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "parsing value for key \"name\": can't unmarshal a bencode integer into a string");

  // A syntax error inside an ignored field fails, with the offset in the whole input.
  auto s = Unmarshal("d5:countli1ei1.0eee", &rec);
  ASSERT_NE(SyntaxOf(s), nullptr);
  EXPECT_EQ(SyntaxOf(s)->Offset, 12);
  EXPECT_EQ(s.error().message(),
            "parsing value for key \"count\": bencode: syntax error (offset: 12): invalid integer literal \"1.0\"");
}

TEST(DecodeTest, UnknownKeysAreSkippedAndKeysNeedNotBeSorted) {
  Lenient rec;
  ASSERT_TRUE(Unmarshal("d4:name1:a3:zzzd1:ali1eee5:counti3e4:name1:be", &rec));
  EXPECT_EQ(rec.Name, "b");
  EXPECT_EQ(rec.Count, 3);
}

TEST(DecodeTest, TrailingBytesAreReportedAfterAFullDecoding) {
  Inner inner;
  auto r = Unmarshal("d1:ni5eex", &inner);
  ASSERT_FALSE(r);
  const auto* trailing = r.error().As<ErrUnusedTrailingBytes>();
  ASSERT_NE(trailing, nullptr);
  EXPECT_EQ(trailing->NumUnusedBytes, 1);
  EXPECT_EQ(r.error().message(), "1 unused trailing bytes");
  EXPECT_EQ(inner.N, 5);
}

TEST(DecodeTest, HookFailures) {
  OnlyIntegers hook;
  ASSERT_TRUE(Unmarshal("i12e", &hook));
  EXPECT_EQ(hook.raw, "i12e");
  auto r = Unmarshal("3:abc", &hook);
  ASSERT_FALSE(r);
  const auto* ue = r.error().As<UnmarshalerError>();
  ASSERT_NE(ue, nullptr);
  EXPECT_EQ(ue->Err.message(), "not an integer");
  EXPECT_EQ(r.error().message().rfind("bencode: UnmarshalBencode failed for type ", 0), 0u);
}

TEST(DecodeTest, TargetsThatCannotBeWritten) {
  auto none = Unmarshal("i1e", nullptr);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message(), "bencode: target must be a non-nil pointer, got nil");
  EXPECT_NE(none.error().As<UnmarshalInvalidArgError>(), nullptr);
  auto typed = Unmarshal("i1e", static_cast<int64_t*>(nullptr));
  ASSERT_FALSE(typed);
  EXPECT_EQ(typed.error().message(), "bencode: target pointer must not be nil (*int64)");
}

}  // namespace bencode_decode_test
}  // namespace strev::bencode
