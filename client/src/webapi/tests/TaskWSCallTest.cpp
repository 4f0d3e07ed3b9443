// The web-service call tasks against a stand-in facade: a request per run,
// results only through later delivery, late results of vanished or replaced
// requests dropped, and the upload's cancel.
#include "webapi/TaskWSCall.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "FakeWebService.h"
#include "qrv_test/LogCapture.h"
#include "application/App.h"

namespace task_ws_call_test {

using qrv_test::FakeWebService;

class TaskWSCallTest : public ::testing::Test {
 protected:
  void SetUp() override { Application::App::instance().setWebService(service); }
  void TearDown() override { Application::App::instance().setWebService(nullptr); }

  size_t lines(const std::string& prefix) {
    size_t n = 0;
    for (const auto& m : log->messages()) n += m.rfind(prefix, 0) == 0;
    return n;
  }

  std::shared_ptr<FakeWebService> service = std::make_shared<FakeWebService>();
  qrv_test::ScopedCapture log;
};

TEST_F(TaskWSCallTest, FirstStepIssuesOneRequestAndOnlyTheStepAfterTheResultFinishes) {
  service->failures["getUser"] = {WebAPI::Unauthorized};
  auto task = std::make_shared<WebAPI::TaskWSCall_getUser>();
  EXPECT_EQ(task->result().status, -2);
  EXPECT_FALSE(task->step());
  EXPECT_EQ(service->count("getUser"), 1u);
  EXPECT_FALSE(task->step());  // no result yet: waits, asks nothing more
  EXPECT_EQ(service->count("getUser"), 1u);

  ASSERT_EQ(service->deliver(), 1u);
  EXPECT_FALSE(task->isFinished());  // stored, seen by the next step
  EXPECT_TRUE(task->step());
  EXPECT_EQ(task->result().status, WebAPI::Unauthorized);
  EXPECT_FALSE(task->result().value);

  task->step();  // finished: no new request
  EXPECT_EQ(service->count("getUser"), 1u);
}

TEST_F(TaskWSCallTest, CreationAndDeletionAreLoggedWithTheCallName) {
  {
    WebAPI::TaskWSCall_getAvailableRates available;
    WebAPI::TaskWSCall_getEnabledRates enabled;
    available.step();
    enabled.step();
  }
  // The two rate tasks share one call type and still reach their own member.
  EXPECT_EQ(service->calls, (std::vector<std::string>{"getAvailableRates", "getEnabledRates"}));
  EXPECT_EQ(lines("[task_ws] Created task: getAvailableRates "), 1u);
  EXPECT_EQ(lines("[task_ws] Created task: getEnabledRates "), 1u);
  EXPECT_EQ(lines("[task_ws] Deleted task: getAvailableRates "), 1u);
  EXPECT_EQ(lines("[task_ws] Deleted task: getEnabledRates "), 1u);
  // Their results came after they were gone.
  EXPECT_EQ(service->deliver(), 2u);
  EXPECT_TRUE(log->contains("skip the respond result"));
}

TEST_F(TaskWSCallTest, ARewoundTaskAsksAgainAndALateEarlierReplyCannotCompleteIt) {
  service->failures["getCountryCode"] = {WebAPI::Failed};
  WebAPI::TaskWSCall_getCountryCode task;
  task.params = true;
  task.step();
  service->deliver();
  ASSERT_TRUE(task.step());
  ASSERT_EQ(task.result().status, WebAPI::Failed);

  task.reset();
  task.step();
  EXPECT_EQ(service->count("getCountryCode"), 2u);
  EXPECT_FALSE(task.call.done);
  EXPECT_EQ(task.result().status, WebAPI::Failed);  // the previous result until the new one comes

  // Issued once more while the second request is still out: the second
  // request's reply is late and must not stand for the third.
  task.reset();
  service->countryCode = "fr";
  task.step();
  service->deliver();  // the second and the third answer, in that order
  EXPECT_EQ(lines("skip the respond result"), 1u);
  ASSERT_TRUE(task.step());
  ASSERT_EQ(task.result().status, WebAPI::Ok);
  EXPECT_EQ(task.result().value->country_code, "fr");
}

TEST_F(TaskWSCallTest, AnUploadCancelledBeforeItsResultEndsWithoutOne) {
  auto upload = std::make_shared<WebAPI::TaskWSCall_uploadFile>();
  upload->start({}, WebAPI::ProgressCallback());
  EXPECT_FALSE(upload->isFinished());
  upload->cancel();
  EXPECT_TRUE(upload->isFinished());
  EXPECT_EQ(upload->result.status, -2);
  EXPECT_FALSE(upload->result.value);

  // The result still reaches the task that exists, and is dropped for one
  // that is gone.
  service->deliver();
  EXPECT_EQ(upload->result.status, WebAPI::Ok);
  auto gone = std::make_shared<WebAPI::TaskWSCall_uploadFile>();
  gone->start({}, WebAPI::ProgressCallback());
  gone.reset();
  EXPECT_EQ(service->deliver(), 1u);
}

TEST_F(TaskWSCallTest, WithoutAFacadeTheTaskWaits) {
  Application::App::instance().setWebService(nullptr);
  WebAPI::TaskWSCall_getUser task;
  EXPECT_FALSE(task.step());
  EXPECT_FALSE(task.step());
  EXPECT_FALSE(task.isFinished());
}

}  // namespace task_ws_call_test
