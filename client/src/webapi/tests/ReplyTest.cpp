// The reply handler: every outcome of a reply as a status, with its log line,
// delivered once on the UI thread.
#include "webapi/Reply.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "qrv_test/LogCapture.h"
#include "application/MessageWindow.h"
#include "qrv_test/UiLoop.h"

namespace reply_test {

using WebAPI::CallStatus;

// The UI thread is the test's thread: its message window is drained by
// iterating the GLib context here.
class ReplyTest : public ::testing::Test {
 protected:
  template <class T>
  std::vector<WebAPI::ValueStatus<T>> handle(int status, const std::string& body, std::optional<std::string> root,
                                             bool readRetcode) {
    auto reply = std::make_shared<tb::web::string_entity>();
    reply->status = status;
    reply->text = body;
    std::vector<WebAPI::ValueStatus<T>> delivered;
    const auto ui = std::this_thread::get_id();
    WebAPI::ResultCallback<T> callback = [&delivered, ui](WebAPI::ValueStatus<T> result) {
      EXPECT_EQ(std::this_thread::get_id(), ui);
      delivered.push_back(result);
    };
    // The SDK's worker calls the handler.
    std::thread worker([&] { WebAPI::parseReply<T>(reply, root, readRetcode, callback); });
    worker.join();
    qrv_test::runLoopUntil(qrv_test::contextOf(window), [&] { return !delivered.empty(); }, std::chrono::seconds(10));
    // Anything more would already be queued.
    qrv_test::drainLoop(qrv_test::contextOf(window));
    return delivered;
  }

  Application::MessageWindow window;
  qrv_test::ScopedCapture log{Log::WRN};
};

struct Case {
  int http;
  const char* body;
  CallStatus status;
  const char* logLine;  // the WRN line written, or null for none
};

TEST_F(ReplyTest, StatusOfEveryOutcome) {
  const char* ok = R"({"subscription":{"id":"7"}})";
  const std::vector<Case> cases = {
      {200, ok, WebAPI::Ok, nullptr},
      {201, ok, WebAPI::Failed, nullptr},
      {204, ok, WebAPI::Failed, nullptr},
      {400, ok, WebAPI::BadToken, nullptr},
      {401, ok, WebAPI::Unauthorized, nullptr},
      {404, ok, WebAPI::Failed, nullptr},
      {500, ok, WebAPI::Failed, nullptr},
      {599, ok, WebAPI::Failed, nullptr},
      {600, ok, WebAPI::HttpOutOfRange, nullptr},
      {999, ok, WebAPI::HttpOutOfRange, nullptr},
      {200, R"({"retcode":0,"subscription":{}})", WebAPI::Ok, nullptr},
      {200, R"({"retcode":1,"subscription":{}})", WebAPI::Denied, nullptr},
      {200, R"({"retcode":3,"subscription":{}})", WebAPI::Failed, nullptr},
      {200, R"({"retcode":5,"subscription":{}})", WebAPI::Retcode5, nullptr},
      {200, R"({"retcode":6})", WebAPI::Retcode6, nullptr},
      {200, R"({"retcode":17})", WebAPI::Retcode17, nullptr},
      {200, R"({"retcode":-2})", WebAPI::Failed, nullptr},
      // A "retcode" that is not a 32-bit integer counts as absent.
      {200, R"({"retcode":"1","subscription":{}})", WebAPI::Ok, nullptr},
      {200, R"({"retcode":1.0,"subscription":{}})", WebAPI::Ok, nullptr},
      {200, R"({"retcode":4294967297,"subscription":{}})", WebAPI::Ok, nullptr},
      {200, R"({"subscription":{},"retcode":0,"retcode":1})", WebAPI::Ok, nullptr},
      // The logger folds a line equal to the one before: the cases alternate.
      {200, "", WebAPI::Failed, "Invalid JSON"},
      {200, "[]", WebAPI::Failed, "JSON not found root element: subscription"},
      {200, "{", WebAPI::Failed, "Invalid JSON"},
      {200, R"({"subscription":null})", WebAPI::Failed, "JSON not found root element: subscription"},
      {200, "{} x", WebAPI::Failed, "Invalid JSON"},
      {200, R"({"Subscription":{}})", WebAPI::Failed, "JSON not found root element: subscription"},
      {200, R"({"subscription":{"managed":1}})", WebAPI::Unauthorized,
       "Parse JSON failed: \"managed\" is wrong type"},
      {200, R"({"subscription":"x"})", WebAPI::Unauthorized, "Parse JSON failed: \"subscription\" is wrong type"},
  };
  for (const auto& c : cases) {
    const size_t logged = log->messages().size();
    auto results = handle<web::Subscription>(c.http, c.body, std::string("subscription"), true);
    ASSERT_EQ(results.size(), 1u) << c.http << " " << c.body;
    EXPECT_EQ(results[0].status, c.status) << c.http << " " << c.body;
    EXPECT_EQ(bool(results[0].value), c.status == WebAPI::Ok) << c.http << " " << c.body;
    const auto messages = log->messages();
    std::vector<std::string> added;
    for (size_t i = logged; i < messages.size(); ++i)
      if (messages[i].rfind("The previous message repeated", 0) != 0) added.push_back(messages[i]);
    if (c.logLine)
      EXPECT_EQ(added, std::vector<std::string>{c.logLine}) << c.body;
    else
      EXPECT_TRUE(added.empty()) << c.body << " logged " << (added.empty() ? "" : added[0]);
  }
}

TEST_F(ReplyTest, TheRecordIsReadFromItsRoot) {
  auto results = handle<web::Subscription>(200, R"({"subscription":{"id":"7","email":"a@b"}})",
                                           std::string("subscription"), true);
  ASSERT_EQ(results.size(), 1u);
  ASSERT_TRUE(results[0].value);
  EXPECT_EQ(results[0].value->id, "7");
  EXPECT_EQ(results[0].value->email, "a@b");
}

TEST_F(ReplyTest, WholeReplyRoots) {
  auto code = handle<web::CountryCode>(200, R"({"country_code":"DE"})", std::nullopt, true);
  ASSERT_EQ(code.size(), 1u);
  ASSERT_TRUE(code[0].value);
  EXPECT_EQ(code[0].value->country_code, "DE");

  code = handle<web::CountryCode>(200, "null", std::nullopt, true);
  ASSERT_EQ(code.size(), 1u);
  EXPECT_EQ(code[0].status, WebAPI::Failed);
  EXPECT_TRUE(log->contains("JSON not found root element: "));

  code = handle<web::CountryCode>(200, "[1]", std::nullopt, true);
  ASSERT_EQ(code.size(), 1u);
  EXPECT_EQ(code[0].status, WebAPI::Unauthorized);
  EXPECT_TRUE(log->contains("Parse JSON failed: \"\" is wrong type"));
}

TEST_F(ReplyTest, AuthorizeIgnoresRetcode) {
  auto tokens = handle<tb::web::AccessTokenCache>(200, R"({"retcode":5,"access_token":"a","refresh_token":"r"})",
                                                  std::nullopt, false);
  ASSERT_EQ(tokens.size(), 1u);
  EXPECT_EQ(tokens[0].status, WebAPI::Ok);
  ASSERT_TRUE(tokens[0].value);
  EXPECT_EQ(tokens[0].value->access_token, "a");
  EXPECT_EQ(tokens[0].value->refresh_token, "r");
}

TEST_F(ReplyTest, SubscriptionsAreLoggedMadeAndFreedByAddress) {
  qrv_test::ScopedCapture events{Log::EVT};
  handle<web::Subscription>(200, R"({"subscription":{}})", std::string("subscription"), true);
  std::string created, deleted;
  for (const auto& m : events->messages()) {
    if (m.rfind("[task_ws] Created sub: ", 0) == 0) created = m.substr(23);
    if (m.rfind("[task_ws] Deleted sub: ", 0) == 0) deleted = m.substr(23);
  }
  EXPECT_FALSE(created.empty());
  EXPECT_EQ(created, deleted);
}

TEST_F(ReplyTest, ResultsArriveInPostingOrder) {
  std::vector<int> order;
  for (int i = 0; i < 20; ++i)
    WebAPI::postResult<web::ShortURL>([&order, i](WebAPI::ValueStatus<web::ShortURL>) { order.push_back(i); },
                                      WebAPI::ValueStatus<web::ShortURL>{});
  qrv_test::drainLoop(qrv_test::contextOf(window));
  ASSERT_EQ(order.size(), 20u);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(order[i], i);
}

}  // namespace reply_test
