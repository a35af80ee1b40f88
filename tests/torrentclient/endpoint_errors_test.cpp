#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "qbittorrent/client.h"
#include "qbittorrent/stand_in.h"
#include "torrentclient/endpoint_errors.h"

namespace endpoint_errors_test {

using namespace strev;
using namespace strev::torrentclient;

int ClosedPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  return ntohs(addr.sin_port);
}

TEST(SafeClientErrorTest, UntouchedErrorIsTheSameValue) {
  auto err = Error::New("could not get export: torrent not found");
  EXPECT_TRUE(SafeClientError(err, "http://127.0.0.1:8080").SameAs(err));
  EXPECT_FALSE(SafeClientError(std::optional<Error>{}, "x").has_value());
}

TEST(SafeClientErrorTest, RefusedExportHidesTheAddress) {
  auto port = std::to_string(ClosedPort());
  auto host = "http://127.0.0.1:" + port + "/qbt";
  auto client = qbittorrent::NewClient({.Host = host, .RetryAttempts = 1});
  auto got = client->ExportTorrentCtx(Context::Background(), "abc");
  ASSERT_FALSE(got.has_value());
  auto safe = SafeClientError(got.error(), host);
  EXPECT_NE(safe.message().find("client request failed: connection or transport error"), std::string::npos)
      << safe.message();
  EXPECT_EQ(safe.message().find("127.0.0.1"), std::string::npos) << safe.message();
  EXPECT_EQ(safe.message().find(port), std::string::npos) << safe.message();
  EXPECT_EQ(safe.message().find("torrents/export"), std::string::npos) << safe.message();
}

TEST(SafeClientErrorTest, CancelledRequestKeepsIdentity) {
  auto host = "http://127.0.0.1:" + std::to_string(ClosedPort());
  auto client = qbittorrent::NewClient({.Host = host});
  auto ctx = Context::Background().WithCancel();
  ctx.Cancel();
  auto got = client->GetTorrentsCtx(ctx, {});
  ASSERT_FALSE(got.has_value());
  auto safe = SafeClientError(got.error(), host);
  EXPECT_NE(safe.message().find("client request failed: canceled"), std::string::npos) << safe.message();
  EXPECT_TRUE(safe.Is(ErrCanceled));
  EXPECT_EQ(safe.message().find("127.0.0.1"), std::string::npos) << safe.message();
}

TEST(SafeClientErrorTest, BareEndpointAndEmbeddedCredentials) {
  auto bare = SafeClientError(Error::New("dial 10.0.0.5:8080 failed"), "10.0.0.5:8080");
  EXPECT_EQ(bare.message(), "dial [client endpoint] failed");
  auto creds = SafeClientError(Error::New("GET http://127.0.0.1:9/x?password=hunter2 failed"), "http://127.0.0.1:9");
  EXPECT_EQ(creds.message().find("hunter2"), std::string::npos) << creds.message();
}

TEST(SafeClientErrorTest, NetworkErrorWithoutRequestError) {
  // A network failure that reaches the sanitiser without the request around it.
  struct Case {
    bool timeout;
    std::string want;
  };
  for (const auto& c : {Case{false, "upload: client request failed: connection or transport error"},
                        Case{true, "upload: client request failed: timeout"}}) {
    auto net = Error::Typed(qbittorrent::NetworkError{c.timeout}, "dial tcp 10.0.0.5:8080: connect: refused");
    auto err = Wrap(net, "upload");
    auto safe = SafeClientError(err, "http://10.0.0.5:8080");
    EXPECT_EQ(safe.message(), c.want);
    EXPECT_TRUE(safe.Is(net));
  }
}

TEST(SafeClientErrorTest, TransportTimeoutIsNamed) {
  qbittorrent_test_support::StandIn server;
  server.Route("/api/v2/torrents/info", [](const qbittorrent_test_support::SeenRequest&) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    return qbittorrent_test_support::Answer{200, "[]", "application/json"};
  });
  auto client = qbittorrent::NewClient({.Host = server.BaseUrl(), .Timeout = 1, .RetryAttempts = 1});
  auto got = client->GetTorrentsCtx(Context::Background(), {});
  ASSERT_FALSE(got.has_value());
  auto safe = SafeClientError(got.error(), server.BaseUrl());
  EXPECT_NE(safe.message().find("client request failed: timeout"), std::string::npos) << safe.message();
  EXPECT_EQ(safe.message().find("127.0.0.1"), std::string::npos) << safe.message();
}

}  // namespace endpoint_errors_test
