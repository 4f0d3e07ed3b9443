// The sign-in task: by single sign-on in the browser (which can only end
// without success: the tokens come back as a new sign-in with tokens), with a
// token pair handed in, or with the e-mail address and password; then the
// subscription is loaded with its rates.
//
// Thread: UI thread only. A shared object; the account controller keeps the
// running one.
#pragma once

#include <memory>

#include "account/LoginCredentials.h"
#include "account/SSOSession.h"
#include "account/TaskLoadSubscription.h"
#include "async/Clock.h"
#include "async/Job.h"
#include "webapi/TaskWSCall.h"

namespace Controllers {

class TaskLogin : public async::task<TaskLogin> {
 public:
  // The result of a single sign-on that ended without tokens.
  static constexpr int kSsoEnded = -3;
  static constexpr async::TickMs kSsoPeriodMs = 2000;
  static constexpr int32_t kSsoPeriods = 300;

  TaskLogin(LoginCredentials credentials, int mode);
  ~TaskLogin() = default;

  // The subscription load runs with exactly this token pair.
  void setTokens(const std::string& accessToken, const std::string& refreshToken);
  // Opens the provider's page again; a WRN line without a session.
  void reopenBrowser();
  // Seen when the current single-sign-on period ends.
  void cancel() { cancelled_ = true; }

  bool succeeded() const { return succeeded_; }
  // A WebAPI::CallStatus, kSsoEnded, or -2 (left over) on success.
  int result() const { return result_; }
  int mode() const { return mode_; }
  bool usesSso() const { return credentials_.sso_brand != 0; }
  const LoginCredentials& credentials() const { return credentials_; }
  int32_t attemptsLeft() const { return attemptsLeft_; }
  const SSOSession* ssoSession() const { return sso_.get(); }

  WebAPI::TaskWSCall_authorize authorize;
  TaskLoadSubscription loadSubscription{true};

 protected:
  void run() override;

 private:
  async::TickMs wakeTime_ = 0;
  std::unique_ptr<SSOSession> sso_;
  bool cancelled_ = false;
  int32_t attemptsLeft_ = kSsoPeriods;
  LoginCredentials credentials_;
  int mode_;
  int result_ = -2;
  bool succeeded_ = false;
};

}  // namespace Controllers
