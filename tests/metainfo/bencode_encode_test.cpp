#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "metainfo/bencode.h"

namespace strev::bencode {
namespace bencode_encode_test {

struct Base {
  std::string Shared;
  int64_t Deep = 0;
};
STREV_BENCODE_DECLARE(Base);
STREV_BENCODE_RECORD(Base,
    STREV_BENCODE_FIELD(Shared, "shared"),
    STREV_BENCODE_FIELD(Deep, "deep", kOmitEmpty));

// The record's own "shared" hides the base's; keys are written in byte order.
struct Outer : Base {
  std::string Own;
  std::optional<bool> Flag;
  std::optional<std::vector<int64_t>> Present;
  std::vector<int64_t> List;
  Bytes Raw;
  std::string OwnShared;
};
STREV_BENCODE_DECLARE(Outer);
STREV_BENCODE_RECORD(Outer,
    STREV_BENCODE_FIELD(Own, "b"),
    STREV_BENCODE_FIELD(Flag, "flag"),
    STREV_BENCODE_FIELD(Present, "present", kOmitEmpty),
    STREV_BENCODE_FIELD(List, "list", kOmitEmpty),
    STREV_BENCODE_FIELD(Raw, "raw", kOmitEmpty),
    STREV_BENCODE_EMBED(Base),
    STREV_BENCODE_FIELD(OwnShared, "shared"));

struct Failing {
  Result<std::string> MarshalBencode() const { return Error::New("no"); }
};

TEST(EncodeTest, ScalarsAndContainers) {
  struct Row {
    Result<std::string> got;
    std::string want;
  } rows[] = {
      {Marshal(true), "i1e"},
      {Marshal(false), "i0e"},
      {Marshal(int64_t{-42}), "i-42e"},
      {Marshal(UINT64_MAX), "i18446744073709551615e"},
      {Marshal(std::string("spam")), "4:spam"},
      {Marshal(std::string()), "0:"},
      {Marshal(std::vector<uint8_t>{0, 255}), std::string("2:\0\xff", 4)},
      {Marshal(std::array<uint8_t, 3>{1, 2, 3}), "3:\x01\x02\x03"},
      {Marshal(std::array<int64_t, 2>{1, 2}), "li1ei2ee"},
      {Marshal(std::vector<std::string>{"a", "bc"}), "l1:a2:bce"},
      {Marshal(std::vector<int64_t>{}), "le"},
      {Marshal(std::map<std::string, int64_t>{}), "de"},
      {Marshal(std::optional<bool>()), "i0e"},
      {Marshal(std::optional<std::string>("x")), "1:x"},
  };
  for (const Row& row : rows) {
    ASSERT_TRUE(row.got) << row.want;
    EXPECT_EQ(*row.got, row.want);
  }
}

TEST(EncodeTest, DictionaryKeysAreWrittenInByteOrder) {
  EXPECT_EQ(*Marshal(std::map<std::string, int64_t>{{"b", 1}, {"a", 2}, {"B", 3}}), "d1:Bi3e1:ai2e1:bi1ee");
  Value::Dict d{{"\xc3\xa9", Value(1)}, {"z", Value(2)}, {"", Value(3)}};
  EXPECT_EQ(*Marshal(Value(d)), "d0:i3e1:zi2e2:\xc3\xa9i1ee");
}

TEST(EncodeTest, RecordsWriteTheirFieldsByKeyWithOmitEmpty) {
  Outer o;
  o.Shared = "hidden";
  o.OwnShared = "own";
  EXPECT_EQ(*Marshal(o), "d1:b0:4:flagi0e6:shared3:owne");

  o.Deep = 7;
  o.Flag = false;
  o.Present = std::vector<int64_t>{};  // present but empty: written
  o.List = {1};
  o.Raw = Bytes("i9e");
  EXPECT_EQ(*Marshal(o), "d1:b0:4:deepi7e4:flagi0e4:listli1ee7:presentle3:rawi9e6:shared3:owne");
}

TEST(EncodeTest, DecodingFindsTheFieldThatEncodingWrites) {
  Outer o;
  ASSERT_TRUE(Unmarshal("d6:shared1:x4:deepi3ee", &o));
  EXPECT_EQ(o.OwnShared, "x");
  EXPECT_EQ(o.Shared, "");
  EXPECT_EQ(o.Deep, 3);
}

TEST(EncodeTest, BytesKeepTheirRawValue) {
  EXPECT_EQ(*Marshal(Bytes("d1:ai1ee")), "d1:ai1ee");
  for (const Bytes& empty : {Bytes(), Bytes("")}) {
    auto r = Marshal(empty);
    ASSERT_FALSE(r);
    const auto* me = r.error().As<MarshalerError>();
    ASSERT_NE(me, nullptr);
    EXPECT_TRUE(me->Err.Is(ErrZeroLengthBytes));
    EXPECT_EQ(r.error().message(),
              "bencode: MarshalBencode failed for type bencode.Bytes: bencode: Bytes value is zero-length");
  }
  Outer present_but_empty;
  present_but_empty.Raw = Bytes("");
  EXPECT_FALSE(Marshal(present_but_empty));

  Bytes captured;
  ASSERT_TRUE(Unmarshal("li1e3:abce", &captured));
  EXPECT_EQ(captured.view(), "li1e3:abce");
}

TEST(EncodeTest, UnsupportedValuesFailWithoutOutput) {
  auto absent = Marshal(Value());
  ASSERT_FALSE(absent);
  EXPECT_EQ(absent.error().message(), "bencode: unsupported type: nil");
  auto nested = Marshal(Value(Value::List{Value(1), Value()}));
  ASSERT_FALSE(nested);
  EXPECT_NE(nested.error().As<MarshalTypeError>(), nullptr);
  auto real = Marshal(1.5);
  ASSERT_FALSE(real);
  EXPECT_EQ(real.error().message(), "bencode: unsupported type: float64");
  auto keyed = Marshal(std::map<int64_t, int64_t>{{1, 1}});
  ASSERT_FALSE(keyed);
  EXPECT_EQ(keyed.error().message(), "bencode: unsupported type: map[int64]int64");
  auto hook = Marshal(std::vector<Failing>(1));
  ASSERT_FALSE(hook);
  EXPECT_NE(hook.error().As<MarshalerError>(), nullptr);
}

TEST(EncodeTest, EncoderWritesBlocksAfterACompleteEncoding) {
  std::vector<size_t> writes;
  std::string written;
  Encoder enc([&](std::string_view bytes) -> Result<void> {
    writes.push_back(bytes.size());
    written += bytes;
    return Ok();
  });
  ASSERT_TRUE(enc.Encode(std::string(10000, 'x')));
  EXPECT_EQ(written, "10000:" + std::string(10000, 'x'));
  EXPECT_EQ(writes, (std::vector<size_t>{4096, 4096, 1814}));

  writes.clear();
  EXPECT_FALSE(enc.Encode(std::vector<Value>{Value(1), Value()}));
  EXPECT_TRUE(writes.empty());

  Encoder broken([](std::string_view) -> Result<void> { return Error::New("disk full"); });
  auto r = broken.Encode(int64_t{1});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "disk full");

  std::string buffer = "x";
  ASSERT_TRUE(Encoder(&buffer).Encode(int64_t{1}));
  EXPECT_EQ(buffer, "xi1e");
}

TEST(EncodeTest, DynamicValuesRoundTrip) {
  const std::string input = "d4:listli-1e0:lee4:zeroi0e3:\xff\xfe\x01i1ee";
  Value v;
  ASSERT_TRUE(Unmarshal(input, &v));
  EXPECT_EQ(*Marshal(v), input);
}

}  // namespace bencode_encode_test
}  // namespace strev::bencode
