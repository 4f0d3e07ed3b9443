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
  std::shared_ptr<TaskLogin> login(const LoginCredentials& credentials) override;
  int ssoState() const override { return ssoState_; }
  void cancelSso() override;
  PhoneSettings phoneSettings() const override { return phoneSettings_; }
  // Until the account keeps its tokens: logged only.
  void updateTokens(const std::string& accessToken, const std::string& refreshToken) override;

  // Until the sign-in is built: the outcome of the next sign-in (0 succeeds),
  // the single-sign-on state and the phone settings, set by whoever drives
  // the stand-in. Left alone, every sign-in fails with kSignInNotBuilt and a
  // log line that says so.
  static constexpr int kSignInNotBuilt = -1;
  int nextLoginError = kSignInNotBuilt;
  void setSsoState(int state) { ssoState_ = state; }
  void setPhoneSettings(const PhoneSettings& settings) { phoneSettings_ = settings; }

 private:
  int ssoState_ = 0;
  PhoneSettings phoneSettings_;
};

}  // namespace Controllers
