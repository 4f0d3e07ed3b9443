/*
 * Answers a page's questions about the signed-in account and starts uploads for it. Each call that
 * needs the account fetches it anew through scriptAccount(), so signing in or out shows at the
 * next call.
 */
#include "om/account/Account.h"

#include <optional>
#include <stdexcept>
#include <string_view>

#include "account/IAccount.h"
#include "om/scriptom/ScriptOM.h"
#include "ui/engine/Binding.h"
#include "ui/engine/FileTokens.h"

namespace OM {

void Account::uploadFile(uie::Value file) {
  const uie::Value token = file.getOr("path");
  const std::optional<std::string> path = token.isString() ? uie::files::pathOf(token.toUtf8()) : std::nullopt;
  // Thrown before the account is looked up, so a bad token is a script error even when nobody is
  // signed in.
  if (!path) throw std::runtime_error("not a file the user chose");
  const std::string type = uie::valueToUtf8String(file.getOr("type"));
  // Without an account a valid file is dropped silently.
  if (auto account = scriptAccount()) account->uploadFile(*path, type, {});
}

bool Account::presenceEnabled() {
  auto account = scriptAccount();
  return account && account->isPresenceEnabled();
}

bool Account::contactsVisible() { return std::string_view(buildBrand()) != "qrv"; }

const uie::Passport* Account::asset_get_passport() const {
  static const uie::Passport p = uie::PassportBuilder<Account>("Account")
                                     .method<&Account::uploadFile>("uploadFile")
                                     .property<&Account::presenceEnabled>("presenceEnabled")
                                     .property<&Account::contactsVisible>("contactsVisible")
                                     .build();
  return &p;
}

}  // namespace OM
