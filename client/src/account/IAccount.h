// What other components see of the account.
#pragma once

#include <memory>
#include <string>

#include "account/LoginCredentials.h"

namespace Controllers {

class TaskLogin;

// The account's phone settings as far as others read them.
struct PhoneSettings {
  bool virtualPhoneAvailable = false;
};

class IAccount {
 public:
  virtual ~IAccount() = default;
  // True when the account holds a complete stored sign-in.
  virtual bool isLoggedIn() const = 0;
  // Starts a sign-in; the task is on the task list when returned.
  virtual std::shared_ptr<TaskLogin> login(const LoginCredentials& credentials) = 0;
  // 0: no single sign-on under way.
  virtual int ssoState() const = 0;
  // Ends a waiting single sign-on; nothing when none waits.
  virtual void cancelSso() = 0;
  virtual PhoneSettings phoneSettings() const = 0;
  // A token pair that the SDK obtained by itself (after the service refused
  // the old access token); UI thread.
  virtual void updateTokens(const std::string& accessToken, const std::string& refreshToken) = 0;
};

}  // namespace Controllers
