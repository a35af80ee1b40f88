#include <gtest/gtest.h>

#include "config/config.h"
#include "config/torrent_client.h"
#include "json/codec.h"

namespace strev::config {
namespace torrent_client_test {

TorrentClientConfig FromYAML(std::string_view body) {
  Config cfg;
  auto ok = UnmarshalConfigYAML("torrent_clients:\n  c:\n" + std::string(body), cfg);
  EXPECT_TRUE(ok) << ok.error().message();
  return cfg.TorrentClients["c"];
}

json::Value CanonicalJSON(const TorrentClientConfig& c) {
  auto text = json::Marshal(c);
  EXPECT_TRUE(text);
  return *json::Parse(*text);
}

TorrentClientConfig RoundTripJSON(const TorrentClientConfig& c) {
  auto text = json::Marshal(c);
  EXPECT_TRUE(text);
  TorrentClientConfig back;
  EXPECT_TRUE(json::Unmarshal(*text, back));
  return back;
}

TEST(QbitHost, AddressForms) {
  struct Case {
    std::string qbit_url;
    std::string url;
    int64_t port;
    std::string proxy;
    std::string want;
  };
  const Case cases[] = {
      {"192.168.1.5", "", 8080, "", "http://192.168.1.5:8080"},
      {"http://host:9000", "", 8080, "", "http://host:9000"},
      {"https://host/sub", "", 8443, "", "https://host:8443/sub"},
      {"", "localhost:8080", 0, "", "http://localhost:8080"},
      {"  ", " old.example ", 0, "", "http://old.example"},
      {"http://[::1]", "", 8080, "", "http://[::1]:8080"},
      {"http://user@host", "", 81, "", "http://user@host:81"},
      {"http://host:abc", "", 8080, "", "http://host:abc"},  // does not parse: returned as written
      {"q", "", 1, "proxy.local/x", "http://proxy.local/x"},
      {"", "", 8080, "", ""},
  };
  for (const Case& c : cases) {
    TorrentClientConfig client;
    client.QbitURL = c.qbit_url;
    client.URL = c.url;
    client.QbitPort = c.port;
    client.VantoProxyURL = c.proxy;
    EXPECT_EQ(QbitHost(client), c.want) << c.qbit_url << " " << c.url;
  }
}

TEST(Accessors, OlderKeysAreFallbacks) {
  TorrentClientConfig c;
  EXPECT_EQ(ClientType(c), "qbit");
  c.TorrentClient = " watch ";
  EXPECT_EQ(ClientType(c), "watch");
  c.Type = "vanto";
  EXPECT_EQ(ClientType(c), "vanto");

  c.Username = " old ";
  EXPECT_EQ(QbitUsername(c), "old");
  c.QbitUser = "new";
  EXPECT_EQ(QbitUsername(c), "new");

  c.Tags = {"t1", " ", "t2"};
  EXPECT_EQ(QbitTags(c), "t1,t2");
  c.QbitTagsValue = {" ", ""};
  EXPECT_EQ(QbitTags(c), "") << "blank qbit_tags hide tags";
  c.QbitTag = " single ";
  EXPECT_EQ(QbitTags(c), "single");
}

TEST(Accessors, LinkingVerifyAndFallback) {
  TorrentClientConfig c;
  c.Linking = "Disabled";
  EXPECT_EQ(LinkingMode(c), "");
  c.Linking = " HardLink ";
  EXPECT_EQ(LinkingMode(c), "hardlink");

  EXPECT_FALSE(QbitTLSSkipVerify(c));
  c.VerifyWebUICertificate = false;
  EXPECT_TRUE(QbitTLSSkipVerify(c));
  c.VerifyWebUICertificate = true;
  c.TLSSkipVerify = true;
  EXPECT_TRUE(QbitTLSSkipVerify(c));
  EXPECT_FALSE(QbitTLSSkipVerify(RoundTripJSON(c))) << "tls_skip_verify is never written";

  EXPECT_TRUE(FallbackAllowed(c));
  c.AllowFallback = false;
  EXPECT_FALSE(FallbackAllowed(c));
}

TEST(CanonicalMap, OlderKeysFoldIntoNewer) {
  TorrentClientConfig c = FromYAML("    url: localhost:8080\n");
  EXPECT_EQ(ClientType(c), "qbit");
  EXPECT_EQ(QbitHost(c), "http://localhost:8080");
  json::Value map = CanonicalJSON(c);
  EXPECT_EQ(map, *json::Parse(R"({"QbitURL":"localhost:8080","Type":"qbit"})"));

  auto yaml = MarshalConfigYAML(Config{.TorrentClients = {{"c", c}}});
  ASSERT_TRUE(yaml);
  EXPECT_NE(yaml->find("qbit_url: \"localhost:8080\""), std::string::npos) << *yaml;
  EXPECT_EQ(yaml->find("\n    url:"), std::string::npos) << *yaml;
}

TEST(CanonicalMap, ProxyHidesDirectAccessKeys) {
  TorrentClientConfig c;
  c.Type = "vanto";
  c.VantoProxyURL = "https://proxy";
  c.QbitURL = "http://host";
  c.QbitPort = 8080;
  c.QbitUser = "u";
  c.QbitPass = "p";
  EXPECT_EQ(CanonicalJSON(c), *json::Parse(R"({"Type":"vanto","VantoProxyURL":"https://proxy"})"));
}

TEST(CanonicalMap, StorageDirOnlyForWatchFolders) {
  TorrentClientConfig watch;
  watch.Type = "Watch";
  watch.WatchFolder = " /w ";
  watch.StorageDir = "/s";
  EXPECT_EQ(CanonicalJSON(watch),
            *json::Parse(R"({"StorageDir":"/s","Type":"Watch","WatchFolder":"/w"})"));

  TorrentClientConfig qbit;
  qbit.Type = "qbit";
  qbit.StorageDir = "/s";
  qbit.WatchFolder = "/w";
  EXPECT_EQ(CanonicalJSON(qbit), *json::Parse(R"({"Type":"qbit"})"));
}

TEST(CanonicalMap, ListsAndFlags) {
  TorrentClientConfig c = FromYAML(
      "    linked_folder: ['', ' /a ']\n"
      "    local_path: ['']\n"
      "    allow_fallback: false\n"
      "    verify_webui_certificate: true\n"
      "    use_tracker_as_tag: true\n"
      "    linking: none\n"
      "    qbit_tags: [x, ' y ']\n");
  EXPECT_EQ(CanonicalJSON(c), *json::Parse(R"({"AllowFallback":false,"LinkedFolder":["/a"],"QbitTag":"x,y",)"
                                           R"("Type":"qbit","UseTrackerAsTag":true,"VerifyWebUICertificate":true})"));
}

TEST(ResolveTorrentClientName, ExactThenSingleFold) {
  std::map<std::string, TorrentClientConfig> one = {{"qBit", {}}};
  EXPECT_EQ(ResolveTorrentClientName(one, " QBIT "), "qBit");
  EXPECT_EQ(ResolveTorrentClientName(one, "  "), std::nullopt);

  std::map<std::string, TorrentClientConfig> two = {{"qbit", {}}, {"QBIT", {}}};
  EXPECT_EQ(ResolveTorrentClientName(two, "Qbit"), std::nullopt) << "ambiguous";
  EXPECT_EQ(ResolveTorrentClientName(two, "qbit"), "qbit");

  std::map<std::string, TorrentClientConfig> padded = {{" q ", {}}};
  EXPECT_EQ(ResolveTorrentClientName(padded, "Q"), " q ");
}

TEST(TorrentClientJSON, ReadsFieldNamesIgnoringCase) {
  TorrentClientConfig c;
  ASSERT_TRUE(json::Unmarshal(R"({"qbiturl":"h","QBITPORT":9,"LocalPath":"/one","tls_skip_verify":true})", c));
  EXPECT_EQ(c.QbitURL, "h");
  EXPECT_EQ(c.QbitPort, 9);
  EXPECT_EQ(c.LocalPath, std::vector<std::string>{"/one"});
  EXPECT_FALSE(c.TLSSkipVerify.has_value()) << "YAML keys are not JSON member names";
}

}  // namespace torrent_client_test
}  // namespace strev::config
