// URL parsing and serialisation, and the tracker page link.
#include <gtest/gtest.h>

#include <string>

#include "redaction/internal/url.h"
#include "redaction/redaction.h"

namespace strev::redaction {
namespace url_test {

using internal::ParseURL;

TEST(URL, ParsesAndSerialisesWithoutReformatting) {
  // Parsed and written back unchanged: the redaction must not rewrite harmless addresses.
  for (const char* raw : {"https://example.com/a/b?x=1&y=2#frag", "http://[::1]:8080/path", "//cdn.example/x.js",
                          "https://h.example/a%2Fb/c", "https://h.example/caf%C3%A9", "https://h.example/?",
                          "http://user@h.example/", "http://u:p@h.example/p", "http://h.example/#a%20b",
                          "mailto:someone@example.com"}) {
    auto url = ParseURL(raw);
    ASSERT_TRUE(url.has_value()) << raw;
    EXPECT_EQ(url->String(), raw);
  }
}

TEST(URL, DecodedParts) {
  auto url = ParseURL("HTTPS://us%20er:p%40ss@Example.COM:443/a%20b/c?q=%41#f%21g");
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->scheme, "https");
  EXPECT_EQ(url->host, "Example.COM:443");
  ASSERT_TRUE(url->user.has_value());
  EXPECT_EQ(url->user->username, "us er");
  EXPECT_EQ(url->user->password, "p@ss");
  EXPECT_EQ(url->path, "/a b/c");
  EXPECT_EQ(url->raw_query, "q=%41");
  EXPECT_EQ(url->fragment, "f!g");
}

TEST(URL, Rejects) {
  for (const char* raw : {"http://[::1/x", "https://host:port/", "http://ho st/", "http://h.example/%zz", ":nope",
                          "1a:b/c", "http://h\x01.example/", "http://h%41.example/", "http://a b@h/"}) {
    EXPECT_FALSE(ParseURL(raw).has_value()) << raw;
  }
}

TEST(URL, QueryParsingAndEncoding) {
  internal::QueryValues values;
  EXPECT_TRUE(internal::ParseQuery("b=2&a=1&a=x+y&flag&&c=%5B", values));
  EXPECT_EQ(internal::EncodeQuery(values), "a=1&a=x+y&b=2&c=%5B&flag=");
  internal::QueryValues bad;
  EXPECT_FALSE(internal::ParseQuery("a=1;b=2&c=3", bad));
  EXPECT_EQ(internal::EncodeQuery(bad), "c=3");
  EXPECT_FALSE(internal::ParseQuery("a=%2", bad));
}

TEST(RedactURL, QueryIsReencodedSortedAndFragmentKept) {
  EXPECT_EQ(RedactValue("https://h.example/s?z=1&a=%7E&token=t#top"), "https://h.example/s?a=~&token=[REDACTED]&z=1#top");
  // A parameter without "=" is written back with one.
  EXPECT_EQ(RedactValue("https://h.example/s?debug&key=k1"), "https://h.example/s?debug=&key=[REDACTED]");
  // Values under a key that merely contains a sensitive word.
  EXPECT_EQ(RedactValue("https://h.example/?x_api_key=abc&author=me"), "https://h.example/?author=[REDACTED]&x_api_key=[REDACTED]");
}

TEST(RedactURL, TrailingPunctuationStaysOutside) {
  EXPECT_EQ(RedactValue("(see https://h.example/a?passkey=x)."), "(see https://h.example/a?passkey=[REDACTED]).");
  EXPECT_EQ(RedactValue("at https://h.example/path: failed"), "at https://h.example/path: failed");
}

TEST(RedactURL, FragmentThatIsNotAQuery) {
  EXPECT_EQ(RedactValue("https://h.example/p#section-2"), "https://h.example/p#section-2");
  // A fragment that reads as a query but does not parse as one is dropped whole.
  EXPECT_EQ(RedactValue("https://h.example/p#a=1;b=2"), "https://h.example/p#[REDACTED]");
  EXPECT_EQ(RedactValue("https://h.example/p#a=%25zz"), "https://h.example/p#[REDACTED]");
  EXPECT_EQ(RedactValue("https://h.example/p#a=%zz"), "[REDACTED]");
}

TEST(ExtractJSONBlocks, FindsTopLevelBlocks) {
  struct Case {
    std::string text;
    std::vector<Block> want;
  };
  const std::vector<Case> cases = {
      {"", {}},
      {"a {\"x\":[1,{}]} b [2]", {{2, 14}, {17, 20}}},
      {"{ \"}\" }", {{0, 7}}},
      {"{ \"a\\\"}\" }", {{0, 10}}},
      {"{ ] }", {{0, 5}}},
      {"] {", {}},
      {"it's {\"a\":1}", {}},
      {"'{' {}", {{4, 6}}},
      {"é{}", {{2, 4}}},
  };
  for (const Case& c : cases) EXPECT_EQ(ExtractJSONBlocks(c.text), c.want) << c.text;
}

TEST(TrackerPageURL, KeepsOnlyPageParameters) {
  struct Case {
    const char* raw;
    const char* want;
  };
  const Case cases[] = {
      {" https://t.example/torrents.php?id=123&passkey=abc#x ", "https://t.example/torrents.php?id=123"},
      {"https://t.example/t?page=other&torrentid=9", "https://t.example/t?torrentid=9"},
      {"https://t.example/index.php?page=torrent-details&id=5", "https://t.example/index.php?id=5&page=torrent-details"},
      {"https://t.example/d?hash=e3b0c44298fc1c149afbf4c8996fb92427ae41e4",
       "https://t.example/d?hash=e3b0c44298fc1c149afbf4c8996fb92427ae41e4"},
      {"https://t.example/t?id=1&id=2", "https://t.example/t"},
      {"https://t.example/t?id=a%20b", "https://t.example/t"},
      {"https://user:pw@t.example/k3Jd9QzLmN2pR7sT4vWx/announce", "https://t.example/[REDACTED]/announce"},
      {"ftp://t.example/file", ""},
      {"not a url", ""},
      {"https:///path", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(TrackerPageURL(c.raw), c.want) << c.raw;
}

}  // namespace url_test
}  // namespace strev::redaction
