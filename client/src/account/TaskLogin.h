// The sign-in task: a job of the UI thread's task list.
#pragma once

#include "account/LoginCredentials.h"
#include "async/Job.h"

namespace Controllers {

// Thread: UI thread only.
class TaskLogin : public async::task<TaskLogin> {
 public:
  // The sign-in itself comes with the account's sign-in; until then the task
  // ends on its first step with the outcome it was made with.
  TaskLogin(LoginCredentials credentials, int errorCode);
  ~TaskLogin() = default;

  bool succeeded() const { return isFinished() && errorCode_ == 0; }
  // 0 on success, else the web error code.
  int errorCode() const { return errorCode_; }
  const LoginCredentials& credentials() const { return credentials_; }

 protected:
  void run() override {
    BOOST_ASIO_CORO_REENTER(this) {}
  }

 private:
  LoginCredentials credentials_;
  int errorCode_;
};

}  // namespace Controllers
