#include "imagehosting/host/host.h"

#include <gtest/gtest.h>

namespace host_test {

using namespace strev::imagehost;

TEST(Proxy, UnwrapsSourcesAndRefusesNestedOnes) {
  const std::string thumb = "https://thumbs2.imgbox.com/ab/cd/Xyz_t.png";
  const std::string proxied = "https://wsrv.nl/?url=" + std::string("https%3A%2F%2Fthumbs2.imgbox.com%2Fab%2Fcd%2FXyz_t.png");
  EXPECT_TRUE(IsWsrvProxyURL(proxied));
  EXPECT_EQ(WsrvSourceURL(proxied), thumb);
  EXPECT_EQ(DirectImageURL(proxied), "https://images2.imgbox.com/ab/cd/Xyz_o.png");
  EXPECT_EQ(ExtractHost(proxied), "imgbox");

  const std::string bare = "  https://images.wsrv.nl/?w=200 ";
  EXPECT_EQ(NormalizeRawURL(bare), "https://images.wsrv.nl/?w=200");
  EXPECT_EQ(DirectImageURL(bare), "");
  EXPECT_EQ(ExtractHost(bare), "");
  EXPECT_TRUE(IsSourceOnlyURL(bare));

  EXPECT_EQ(DirectImageURL("https://wsrv.nl/?url=https%3A%2F%2Fwsrv.nl%2F%3Furl%3Dx"), "");
  EXPECT_EQ(DirectImageURL("https://wsrv.nl/?url=ftp%3A%2F%2Fhost%2Fa.png"), "");
  EXPECT_FALSE(IsWsrvProxyURL("ftp://wsrv.nl/a"));
  EXPECT_TRUE(IsSourceOnlyURL("https://ptpimg.passthepopcorn.me/a.png"));
  EXPECT_FALSE(IsSourceOnlyURL("https://imgbox.com/a.png"));
}

TEST(Normalize, DirectImageRules) {
  struct Case {
    std::string in, want;
  };
  const Case cases[] = {
      {"  https://example.org/a.png  ", "https://example.org/a.png"},
      {" not a url \x01", "not a url \x01"},
      {"https://onlyimage.org/image/Ab3x/", "https://img.onlyimage.org/Ab3x.png"},
      {"https://www.onlyimage.org/image/Ab3x", "https://img.onlyimage.org/Ab3x.png"},
      {"https://onlyimage.org/image/Ab3x/more", "https://onlyimage.org/image/Ab3x/more"},
      {"https://img.onlyimage.org/x/y.md.png", "https://img.onlyimage.org/x/y.png"},
      {"https://img.onlyimage.org/x/y.png", "https://img.onlyimage.org/x/y.png"},
      {"https://t77.pixhost.to/thumbs/12/abc.jpg", "https://img77.pixhost.to/images/12/abc.jpg"},
      {"https://www.pixhost.to/thumbs/12/abc.jpg", "https://www.pixhost.to/images/12/abc.jpg"},
      {"https://pixhost.to/show/12/abc.jpg", "https://pixhost.to/show/12/abc.jpg"},
      {"https://beyondhd.co/images/a.th.png", "https://beyondhd.co/images/a.png"},
      {"https://beyondhd.co/images/a.md.png", "https://beyondhd.co/images/a.png"},
      {"https://beyondhd.co/images/a.thumb.JPG", "https://beyondhd.co/images/a.JPG"},
      {"HTTPS://beyondhd.co/images/a.png", "HTTPS://beyondhd.co/images/a.png"},
      {"https://cdn.ptscreens.com/i/b.md.webp", "https://cdn.ptscreens.com/i/b.webp"},
  };
  for (const auto& c : cases) EXPECT_EQ(NormalizeRawURL(c.in), c.want) << c.in;
}

TEST(Hosts, KeysAndFallbacks) {
  struct Case {
    std::string in, want;
  };
  const Case cases[] = {
      {"https://i.ibb.co/x/a.png", "imgbb"},
      {"https://www.imgbox.com/a", "imgbox"},
      {"https://images2.imgbox.com/a.png", "imgbox"},
      {"https://imgbox.com:8443/a.png", "imgbox"},
      {"https://i.imgur.com/a.png", "imgur"},
      {"https://pixhost.to:8080/a.png", "pixhost.to:8080"},
      {"https://Images.Example.ORG/a.png", "images.example.org"},
      {" https://imgur.com/a.png", ""},
      {"", ""},
      {"relative/path.png", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ExtractHost(c.in), c.want) << c.in;
}

}  // namespace host_test
