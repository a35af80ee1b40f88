// One unjudged exchange of a connection test, for probes that must look at a status before
// the shared judgement (the torrent-client login).
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "connectiontest/connectiontest.h"

namespace strev::connectiontest::internal {

struct Exchange {
  Outcome outcome;  // set when no answer came (or the request could not be built)
  int status = 0;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  bool truncated = false;
};

Exchange Send(const Context& ctx, const ProbeClient& client, std::string_view method, std::string_view url,
              std::string_view body, const Headers& headers);
// Request's judgement of an exchange; an empty code when it succeeded.
Outcome Judge(const Context& ctx, Exchange& x, bool accept_redirects);
std::string Base64(std::string_view bytes);

}  // namespace strev::connectiontest::internal
