#include "httpclient/httpclient.h"

namespace strev::httpclient {
namespace {

Duration EffectiveTimeout(Duration timeout) { return timeout > Duration::zero() ? timeout : kDefaultTimeout; }

}  // namespace

Client New(Duration timeout) {
  Client client;
  client.Timeout = EffectiveTimeout(timeout);
  return client;
}

Client CloneWithTimeout(const Client* client, Duration timeout) {
  Client copy = client != nullptr ? *client : Client{};
  copy.Timeout = EffectiveTimeout(timeout);
  return copy;
}

}  // namespace strev::httpclient
