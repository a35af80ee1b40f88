#include "imagehosting/policy/policy.h"

#include <algorithm>
#include <set>

#include "base/strings.h"

namespace strev::imagehostpolicy {
namespace {

const std::set<std::string, std::less<>>& UploadSet() {
  static const std::set<std::string, std::less<>> kHosts = {
      "dalexni", "hdb",       "imgbb",     "imgbox",     "lensdump",     "lostimg", "onlyimage", "passtheimage",
      "pixhost", "ptscreens", "reelflix",  "samaritano", "seedpool_cdn", "sharex",  "utppm",     "zipline",
  };
  return kHosts;
}

}  // namespace

std::vector<std::string> KnownUploadHosts() { return {UploadSet().begin(), UploadSet().end()}; }

bool IsUploadHost(std::string_view name) { return UploadSet().contains(ToLower(TrimSpace(name))); }

}  // namespace strev::imagehostpolicy
