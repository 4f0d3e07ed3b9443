// What other components see of the account.
#pragma once

#include <boost/signals2/signal.hpp>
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

  // What the screens read; neutral answers until the account controller
  // gives real ones.
  // A sign-in task is running.
  virtual bool isLoggingIn() const { return false; }
  // 0 unless the running sign-in is a single sign-on (1 or 2).
  virtual int getLoginKind() const { return ssoState(); }
  // The current subscription has presence.
  virtual bool isPresenceEnabled() const { return false; }
  // The web site's address for the destination, signed in when the account
  // is; empty while the account cannot make one.
  virtual std::string getWebLink(const std::string& destination) const {
    (void)destination;
    return {};
  }
  // After a sign-in, a sign-up and a sign-out.
  boost::signals2::signal<void()> accountChanged;

  // The names other parts use for the same answers.
  bool isSignedIn() const { return isLoggedIn(); }
  bool isSigningIn() const { return isLoggingIn(); }
  int getSsoState() const { return getLoginKind(); }
};

}  // namespace Controllers
