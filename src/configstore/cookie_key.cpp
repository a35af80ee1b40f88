#include "configstore/cookie_key.h"

#include <memory>
#include <mutex>

namespace strev::configstore {

namespace {

std::mutex initializer_mu;
std::shared_ptr<const CookieKeyInitializer> installed;  // guarded by initializer_mu

}  // namespace

void SetCookieKeyInitializer(CookieKeyInitializer initializer) {
  std::shared_ptr<const CookieKeyInitializer> next;
  if (initializer) next = std::make_shared<const CookieKeyInitializer>(std::move(initializer));
  std::lock_guard lock(initializer_mu);
  installed = std::move(next);
}

Result<std::string> InitializeCookieKeyTx(const Context& ctx, db::Conn& tx, std::string_view db_path) {
  std::shared_ptr<const CookieKeyInitializer> current;
  {
    std::lock_guard lock(initializer_mu);
    current = installed;
  }
  if (current == nullptr) return ErrCookieAuthHelperUnavailable;
  return (*current)(ctx, tx, db_path);
}

}  // namespace strev::configstore
