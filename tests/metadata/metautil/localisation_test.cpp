#include "metadata/metautil/localisation.h"

#include <gtest/gtest.h>

#include <set>

#include "json/value.h"

namespace strev::metautil {
namespace localisation_test {

TEST(ServiceCodeMapTest, Table) {
  std::map<std::string, std::string> codes = ServiceCodeMap();
  EXPECT_EQ(codes.size(), 381u);
  std::set<std::string> distinct;
  size_t self = 0;
  for (const auto& [name, code] : codes) {
    distinct.insert(code);
    self += name == code;
  }
  EXPECT_EQ(distinct.size(), 229u);
  EXPECT_EQ(self, 206u);
  EXPECT_EQ(codes.at("Netflix"), "NF");
  EXPECT_EQ(codes.at("NF"), "NF");
  EXPECT_FALSE(codes.contains("netflix"));
  EXPECT_EQ(codes.at("HSTR"), "Hotstar");
  EXPECT_EQ(codes.at("Oprah Winfrey Network"), "OWN");
  EXPECT_EQ(codes.at("Kyivstar TV"), "KS");
  EXPECT_EQ(codes.at("A&E"), "AE");

  // Every call gives a copy of its own.
  codes.erase("Netflix");
  EXPECT_EQ(ServiceCodeMap().at("Netflix"), "NF");
}

TEST(PortugueseTest, LanguagesCountriesGenres) {
  EXPECT_EQ(ISO639PortugueseName(" PT ", "?"), "Português");
  EXPECT_EQ(ISO639PortugueseName("el", "?"), "Grego moderno(desde 1453)");
  EXPECT_EQ(ISO639PortugueseName("xx", "fallback"), "fallback");
  EXPECT_EQ(ISO639PortugueseName("", "fallback"), "fallback");
  EXPECT_EQ(ISO3166PortugueseName("br", "?"), "Brasil");
  EXPECT_EQ(ISO3166PortugueseName("ua", "?"), "Ucrânia");
  EXPECT_EQ(ISO3166PortugueseName("QQ", "fallback"), "fallback");
  EXPECT_EQ(ISO3166PortugueseName(" ", "fallback"), "fallback");
  EXPECT_EQ(TranslateGenreToPortugueseStrict("Sci-Fi & Fantasy "), "ficção científica e fantasia");
  EXPECT_EQ(TranslateGenreToPortugueseStrict("hack and slash/beat 'em up"), "ação");
  EXPECT_EQ(TranslateGenreToPortugueseStrict("Polka"), "");
  EXPECT_EQ(CapitalizeGenre("  ação  "), "Ação");
  EXPECT_EQ(CapitalizeGenre("ficção científica"), "Ficção científica");
  EXPECT_EQ(CapitalizeGenre(""), "");
}

TEST(ParseDimensionStrTest, DigitsOfTheTextForm) {
  EXPECT_EQ(ParseDimensionStr(json::Value()), "");
  EXPECT_EQ(ParseDimensionStr(json::Value::Int(1920)), "1920");
  EXPECT_EQ(ParseDimensionStr(json::Value::String("1920 px")), "1920");
  EXPECT_EQ(ParseDimensionStr(json::Value::String("abc")), "");
  EXPECT_EQ(ParseDimensionStr(json::Value::Float(23.976)), "23976");
  EXPECT_EQ(ParseDimensionStr(json::Value::NumberLiteral("1.000")), "1");
  EXPECT_EQ(ParseDimensionStr(json::Value::Bool(true)), "");
}

}  // namespace localisation_test
}  // namespace strev::metautil
