// The tracker-cookie encryption key that a configuration save brings in line with the web
// authentication material beside the database, inside the save's own transaction.
//
// The cookie store provides the real initializer; until one is installed, every save
// proceeds as if no authentication material existed (an empty key).
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/result.h"
#include "services/db/sql.h"

namespace strev::configstore {

// No usable web authentication material exists: a save then goes on with an empty key.
inline const Error ErrCookieAuthHelperUnavailable = Error::Sentinel("cookie encryption auth helper unavailable");

// Derives the cookie key for the database at `db_path`, re-encrypting stored cookies and
// recording the new authentication state through `tx` when the material changed. Writes only
// through `tx`. May run more than once for one save (once per busy retry).
using CookieKeyInitializer =
    std::function<Result<std::string>(const Context& ctx, db::Conn& tx, std::string_view db_path)>;

// Installs the initializer every later save uses; an empty function restores the default
// (ErrCookieAuthHelperUnavailable). Safe to call from any thread.
void SetCookieKeyInitializer(CookieKeyInitializer initializer);

// Runs the installed initializer.
Result<std::string> InitializeCookieKeyTx(const Context& ctx, db::Conn& tx, std::string_view db_path);

}  // namespace strev::configstore
