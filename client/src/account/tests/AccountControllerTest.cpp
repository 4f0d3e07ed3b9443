// The account's stand-in until signing in is built: a sign-in fails and the
// log says why.
#include "account/AccountController.h"

#include <gtest/gtest.h>

#include <memory>

#include "../../../libs/qrv_sdk/engine/3p/zorrel/common/tests/LogCapture.h"
#include "account/TaskLogin.h"
#include "async/TaskList.h"

namespace {

using Controllers::AccountController;

TEST(AccountStandIn, SignInFailsAndSaysItIsNotBuilt) {
  auto account = std::make_shared<AccountController>();
  account->init();
  qrv_test::ScopedCapture log;
  Controllers::LoginCredentials credentials;
  credentials.signIn = true;
  std::shared_ptr<Controllers::TaskLogin> task = account->login(credentials);
  for (int i = 0; i < 100 && !task->isFinished(); ++i) async::task_list::global().step();
  ASSERT_TRUE(task->isFinished());
  EXPECT_FALSE(task->succeeded());
  EXPECT_EQ(task->errorCode(), AccountController::kSignInNotBuilt);
  EXPECT_TRUE(log->contains("[account] signing in is not built yet: the sign-in fails"));
  EXPECT_FALSE(account->isLoggedIn());
}

}  // namespace
