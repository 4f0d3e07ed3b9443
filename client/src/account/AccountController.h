// The account: the stored sign-in and the subscription.
// Thread: UI thread only.
#pragma once

#include <memory>
#include <string>

#include "account/IAccount.h"

namespace Controllers {

class AccountController : public std::enable_shared_from_this<AccountController>, public IAccount {
 public:
  void init();
  void startup();
  void shutdown();
  bool isLoggedIn() const override;
};

}  // namespace Controllers
