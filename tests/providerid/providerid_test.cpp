#include "providerid/providerid.h"

#include <gtest/gtest.h>

namespace strev::providerid {
namespace providerid_test {

TEST(ParseBlurayReleaseTest, AcceptedInputs) {
  struct Case {
    std::string input, id, url;
  } cases[] = {
      {" 12345 ", "12345", "https://www.blu-ray.com/movies/movies.php?id=12345"},
      {"9223372036854775807", "9223372036854775807", "https://www.blu-ray.com/movies/movies.php?id=9223372036854775807"},
      {"http://blu-ray.com/movies/Some-Film-4K-Blu-ray/301234/#Review", "301234",
       "https://www.blu-ray.com/movies/Some-Film-4K-Blu-ray/301234/"},
      {"https://WWW.Blu-Ray.com/dvd/Some-Film-DVD/7", "7", "https://www.blu-ray.com/dvd/Some-Film-DVD/7"},
      {"https://www.blu-ray.com/movies/movies.php?id=7", "7", "https://www.blu-ray.com/movies/movies.php?id=7"},
      {"HTTP://blu-ray.com/dvd/movies.php?id=42#top", "42", "https://www.blu-ray.com/dvd/movies.php?id=42"},
      {"https://blu-ray.com/movies/Caf%C3%A9-Film/55/", "55", "https://www.blu-ray.com/movies/Caf%C3%A9-Film/55/"},
      {"https://blu-ray.com/movies/Two Words/56/", "56", "https://www.blu-ray.com/movies/Two%20Words/56/"},
  };
  for (const auto& c : cases) {
    auto got = ParseBlurayRelease(c.input);
    ASSERT_TRUE(got) << c.input << ": " << got.error().message();
    EXPECT_EQ(got->ID, c.id) << c.input;
    EXPECT_EQ(got->PageURL, c.url) << c.input;
  }
}

TEST(ParseBlurayReleaseTest, RejectedInputs) {
  struct Case {
    std::string input;
    Error want;
  } cases[] = {
      {"012345", ErrBlurayReleaseInput},
      {"+12345", ErrBlurayReleaseInput},
      {"0", ErrBlurayReleaseInput},
      {"-5", ErrBlurayReleaseInput},
      {"", ErrBlurayReleaseInput},
      {"9223372036854775808", ErrBlurayReleaseInput},
      {"ftp://blu-ray.com/movies/movies.php?id=7", ErrBlurayReleaseInput},
      {"https://blu-ray.com:443/movies/movies.php?id=7", ErrBlurayReleaseInput},
      {"https://user@blu-ray.com/movies/movies.php?id=7", ErrBlurayReleaseInput},
      {"https://user:pw@blu-ray.com/movies/movies.php?id=7", ErrBlurayReleaseInput},
      {"https://example.com/movies/movies.php?id=7", ErrBlurayReleaseInput},
      {"https://blu-ray.com.example.com/movies/movies.php?id=7", ErrBlurayReleaseInput},
      {"https://forum.blu-ray.com/movies/movies.php?id=7", ErrBlurayReleaseInput},
      {"https:///movies/movies.php?id=7", ErrBlurayReleaseInput},
      {"blu-ray.com/movies/movies.php?id=7", ErrBlurayReleaseInput},
      {"https://blu-ray.com/movies/%zz/7/", ErrBlurayReleaseInput},
      {"https://blu-ray.com/movies/a\x01/7/", ErrBlurayReleaseInput},
      {"https://blu-ray.com/movies/Some-Film/301234/?utm=1", ErrBlurayReleaseURL},
      {"https://blu-ray.com/movies/movies.php?id=7&x=1", ErrBlurayReleaseURL},
      {"https://blu-ray.com/movies/movies.php?id=7&id=8", ErrBlurayReleaseURL},
      {"https://blu-ray.com/movies/movies.php?id=", ErrBlurayReleaseURL},
      {"https://blu-ray.com/movies/movies.php?id=07", ErrBlurayReleaseURL},
      {"https://blu-ray.com/movies/movies.php?id=7;x=1", ErrBlurayReleaseURL},
      {"https://blu-ray.com/movies/movies.php", ErrBlurayReleaseURL},
      {"https://blu-ray.com/Movies/Some-Film/7/", ErrBlurayReleaseURL},
      {"https://blu-ray.com/movies/Some-Film/7/extra/", ErrBlurayReleaseURL},
      {"https://blu-ray.com/games/movies.php?id=7", ErrBlurayReleaseURL},
  };
  for (const auto& c : cases) {
    auto got = ParseBlurayRelease(c.input);
    ASSERT_FALSE(got) << c.input;
    EXPECT_TRUE(got.error().Is(c.want)) << c.input << ": " << got.error().message();
  }
  EXPECT_EQ(ErrBlurayReleaseInput.message(), "blu-ray: supply a positive release ID or a Blu-ray.com release URL");
  EXPECT_EQ(ErrBlurayReleaseURL.message(), "blu-ray: URL does not identify one release");
}

TEST(IMDbTest, DigitsAndURL) {
  struct Case {
    int64_t number;
    std::string digits, url;
  } cases[] = {
      {4567, "0004567", "https://www.imdb.com/title/tt0004567"},
      {1234567, "1234567", "https://www.imdb.com/title/tt1234567"},
      {12345678, "12345678", "https://www.imdb.com/title/tt12345678"},
      {0, "", ""},
      {-3, "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IMDb{c.number}.Digits(), c.digits) << c.number;
    EXPECT_EQ(IMDb{c.number}.URL(), c.url) << c.number;
  }
}

TEST(ParseDecimalTest, UnsignedDecimalsThatFit) {
  struct Case {
    std::string text;
    int64_t want;
  } cases[] = {
      {" 42 ", 42},          {"007", 7},  {"9223372036854775807", 9223372036854775807},
      {"4 2", 0},            {"-1", 0},   {"+1", 0},
      {"0x10", 0},           {"", 0},     {"12345678901234567890", 0},
      {"9223372036854775808", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseDecimal(c.text), c.want) << c.text;
}

}  // namespace providerid_test
}  // namespace strev::providerid
