// What other components see of the account.
#pragma once

namespace Controllers {

class IAccount {
 public:
  virtual ~IAccount() = default;
  // True when the account holds a complete stored sign-in.
  virtual bool isLoggedIn() const = 0;
};

}  // namespace Controllers
