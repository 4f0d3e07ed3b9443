// The web-service facade against the local service: every call delivers its
// ValueStatus on the UI thread (the test's thread, whose GLib loop the test
// drives); a token renewal reaches the account before the call's result; a
// refused call still ends.
#include "webapi/Service.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "qrv_test/LogCapture.h"
#include "RequestTestSupport.h"
#include "account/AccountController.h"
#include "account/AccountIdentity.h"
#include "application/App.h"
#include "application/MessageWindow.h"
#include "application/TBService.h"
#include "localservice/LocalServiceTest.h"
#include "webservices/ResultBuilder.h"
#include "webservices/ServicesProxy.h"
#include "qrv_test/UiLoop.h"

namespace service_against_local_service_test {

using Testing::LocalService;

// Records the token pairs the facade relays, in the order shared with results.
class RecordingAccount : public Controllers::AccountController {
 public:
  explicit RecordingAccount(std::vector<std::string>& events) : events_(events) {}
  void updateTokens(const std::string& access, const std::string& refresh) override {
    EXPECT_FALSE(access.empty());
    EXPECT_FALSE(refresh.empty());
    events_.push_back("tokens");
  }

 private:
  std::vector<std::string>& events_;
};

class ServiceTest : public Testing::LocalServiceTest {
 protected:
  void SetUp() override {
    LocalServiceTest::SetUp();
    proxy = std::make_shared<tb::web::QRV::ServicesProxy>(worker.loop());
    ASSERT_TRUE(proxy->init({1, service.webApiUrl(), service.clientId(), service.clientSecret()}));
    TBService::instance().setServicesProxy(proxy);
    Application::App::instance().controllers.account = std::make_shared<RecordingAccount>(events);
  }
  void TearDown() override {
    Application::App::instance().controllers.account.reset();
    TBService::instance().setServicesProxy(nullptr);
    proxy->terminate();
    LocalServiceTest::TearDown();
  }

  void pump(const std::function<bool()>& done) {
    qrv_test::blockLoopUntil(qrv_test::contextOf(window), done, std::chrono::seconds(60));
  }

  // Makes one call and waits for its one result, which must come on this
  // (the UI) thread.
  template <class T>
  WebAPI::ValueStatus<T> run(const std::function<void(WebAPI::Callback<T>)>& start) {
    std::vector<WebAPI::ValueStatus<T>> results;
    const auto ui = std::this_thread::get_id();
    start([&results, ui, this](WebAPI::ValueStatus<T> result) {
      EXPECT_EQ(std::this_thread::get_id(), ui);
      events.push_back("result");
      results.push_back(std::move(result));
    });
    pump([&] { return !results.empty(); });
    EXPECT_EQ(results.size(), 1u);
    return results.empty() ? WebAPI::ValueStatus<T>{} : results[0];
  }

  template <class T>
  std::shared_ptr<T> ok(const std::function<void(WebAPI::Callback<T>)>& start, const char* name) {
    auto result = run<T>(start);
    EXPECT_EQ(result.status, WebAPI::Ok) << name;
    EXPECT_TRUE(result.value) << name;
    return result.value;
  }

  // A JSON POST to the service's test controls ("_admin/...").
  void admin(const std::string& path, const std::string& json) {
    const auto reply = service.admin("POST", "/" + path, json);
    EXPECT_EQ(reply.status, 200) << path << ": " << reply.body;
  }

  std::shared_ptr<tb::web::AccessTokenCache> signIn() {
    tb::web::AuthorizationParameters p;
    p.userName = LocalService::kDemoEmail;
    p.password = LocalService::kDemoPassword;
    return ok<tb::web::AccessTokenCache>([&](auto cb) { facade.authorize(p, cb); }, "authorize");
  }

  Application::MessageWindow window;
  qrv_test::Worker worker;
  std::shared_ptr<tb::web::QRV::ServicesProxy> proxy;
  WebAPI::Service facade;
  std::vector<std::string> events;
};

TEST_F(ServiceTest, EveryCallDeliversItsRecordOnTheUiThread) {
  auto tokens = signIn();
  ASSERT_TRUE(tokens);
  EXPECT_FALSE(tokens->access_token.empty());

  auto sub = ok<web::Subscription>([&](auto cb) { facade.getSubscription({}, cb); }, "getSubscription");
  ASSERT_TRUE(sub);
  EXPECT_EQ(sub->email, LocalService::kDemoEmail);

  ok<web::Subscription>([&](auto cb) { facade.sendValidationEmail({}, cb); }, "sendValidationEmail");
  {
    tb::web::UpdateSubscriptionParameters p;
    p.subscriptionId = sub->id;
    p.body = R"({"first_name":"Dana"})";
    auto updated = ok<web::Subscription>([&](auto cb) { facade.updateSubscription(p, cb); }, "updateSubscription");
    if (updated) {
      EXPECT_EQ(updated->first_name, "Dana");
    }
  }
  ok<web::Equipment>([&](auto cb) { facade.getEquipment({}, cb); }, "getEquipment");
  {
    tb::web::PhoneNumberBindingParameters p;
    p.maxTtl = 60;
    p.guid = "guid-1";
    p.subscriptionId = sub->id;
    auto bound = ok<web::PhoneNumberBinding>([&](auto cb) { facade.bindPhoneNumber(p, cb); }, "bindPhoneNumber");
    if (bound) {
      EXPECT_FALSE(bound->redirect_did.empty());
    }
  }
  {
    tb::web::SubscriptionsAvatarsParameters p;
    p.subscriptionIds = {sub->id};
    ok<web::SubscriptionsAvatars>([&](auto cb) { facade.getSubscriptionAvatars(p, cb); }, "getSubscriptionAvatars");
  }
  ok<web::User>([&](auto cb) { facade.getUser({}, cb); }, "getUser");
  auto code = ok<web::CountryCode>([&](auto cb) { facade.getCountryCode(true, cb); }, "getCountryCode");
  auto same = ok<web::CountryCode>([&](auto cb) { facade.getCountryCode(false, cb); }, "getCountryCode");
  if (code && same) {
    EXPECT_EQ(code->country_code, same->country_code);
  }
  {
    tb::web::InvitationParameters p;
    p.subscriptionId = sub->id;
    p.locale = "en";
    // This call sends the record's own token only.
    p.access_token = proxy->getCache().get("access_token");
    ok<web::ConferenceInvite>([&](auto cb) { facade.getInvitation(p, cb); }, "getInvitation");
  }
  {
    tb::web::SharedConfigParameters p;
    p.token = "share-demo";
    p.keep = true;
    ok<web::SharedConfig>([&](auto cb) { facade.getSharedConfig(p, cb); }, "getSharedConfig");
  }
  {
    tb::web::VerifyMeetingPassword p;
    p.meetingUrl = sub->meeting_url;
    ok<web::CheckPassword>([&](auto cb) { facade.checkMeetingPassword(p, cb); }, "checkMeetingPassword");
  }
  {
    tb::web::CountriesParameters p;
    p.subscriptionId = sub->id;
    ok<web::SoftphoneCountries>([&](auto cb) { facade.getSoftphoneCountries(p, cb); }, "getSoftphoneCountries");
  }
  {
    tb::web::RecordingParameters p;
    p.referenceId = "r-9001";
    p.subscriptionId = sub->id;
    ok<web::Recording>([&](auto cb) { facade.getRecording(p, cb); }, "getRecording");
  }
  {
    tb::web::ShortUrlParameters p;
    p.subscriptionId = sub->id;
    p.fullUrl = "https://x.test/a";
    ok<web::ShortURL>([&](auto cb) { facade.getShortURL(p, cb); }, "getShortURL");
  }
  {
    tb::web::SendInvitationParameters p;
    p.subscriptionId = sub->id;
    p.emails = "a@x.test";
    p.invitationAccessToken = proxy->getCache().get("access_token");
    ok<web::SendInvitationResult>([&](auto cb) { facade.sendInvitation(p, cb); }, "sendInvitation");
  }
  auto ref = ok<web::AdhocReference>([&](auto cb) { facade.createAdhocReference({}, cb); }, "createAdhocReference");
  ok<web::AdhocReferenceList>([&](auto cb) { facade.getAdhocReferencesList({}, cb); }, "getAdhocReferencesList");
  if (ref) {
    tb::web::GetAdHocSubscriptionParameters p;
    p.subscriptionId = ref->subscription_id;
    ok<web::Subscription>([&](auto cb) { facade.getAdhocSubscription(p, cb); }, "getAdhocSubscription");
  }
  ok<web::Rates>([&](auto cb) { facade.getAvailableRates({}, cb); }, "getAvailableRates");
  ok<web::Rates>([&](auto cb) { facade.getEnabledRates({}, cb); }, "getEnabledRates");

  // An upload's progress reports come on the UI thread, all before its result.
  const auto path = service.stateDir() / "upload.txt";
  std::ofstream(path) << std::string(100000, 'x');
  tb::web::FileResourceUploadParameters up;
  up.resourceType = "document";
  up.path = path.string();
  int progressBeforeResult = 0;
  const long resultsBefore = std::count(events.begin(), events.end(), "result");
  const auto ui = std::this_thread::get_id();
  auto file = ok<web::FileResource>(
      [&](auto cb) {
        facade.uploadFile(up, cb, [&, ui](uint64_t, uint64_t, tb::HTTPRequest::Ptr) {
          EXPECT_EQ(std::this_thread::get_id(), ui);
          EXPECT_EQ(std::count(events.begin(), events.end(), "result"), resultsBefore);
          ++progressBeforeResult;
        });
      },
      "uploadFile");
  EXPECT_GT(progressBeforeResult, 0);
  ASSERT_TRUE(file);
  ok<web::FileResourceList>([&](auto cb) { facade.filesList({}, cb); }, "filesList");
  {
    tb::web::FileResourceGetParameters p;
    p.fileId = file->id;
    ok<web::FileResource>([&](auto cb) { facade.getFile(p, cb); }, "getFile");
  }
  {
    tb::web::FileResourceUpdateParameters p;
    p.fileId = file->id;
    p.description = "d";
    ok<web::FileResourceUpdate>([&](auto cb) { facade.updateFile(p, cb); }, "updateFile");
  }
  {
    tb::web::FileResourceDeleteParameters p;
    p.fileId = file->id;
    ok<web::FileResourceDelete>([&](auto cb) { facade.deleteFile(p, cb); }, "deleteFile");
  }
  {
    tb::web::CreateSubscriptionParameters p;
    p.email = "new@quorvane.test";
    p.password = "new-password";
    auto created = ok<web::CreateSubscription>([&](auto cb) { facade.signup(p, cb); }, "signup");
    if (created) {
      EXPECT_EQ(created->subscription.email, "new@quorvane.test");
    }
  }
  EXPECT_EQ(std::count(events.begin(), events.end(), "tokens"), 0);
}

TEST_F(ServiceTest, ARenewedTokenReachesTheAccountBeforeTheResult) {
  ASSERT_TRUE(signIn());
  events.clear();
  admin("_admin/faults", R"({"path":"/api/v4/user","fault":"unauthorized","count":1})");
  auto user = run<web::User>([&](auto cb) { facade.getUser({}, cb); });
  EXPECT_EQ(user.status, WebAPI::Ok);
  EXPECT_EQ(events, (std::vector<std::string>{"tokens", "result"}));
}

TEST_F(ServiceTest, SeededTokensAreTheOnlyOnesInTheStore) {
  auto tokens = signIn();
  ASSERT_TRUE(tokens);
  proxy->getCache().update({{"other", "x"}});
  Controllers::AccountIdentity identity;
  identity.access_token = tokens->access_token;
  facade.setAccessTokens(identity);
  EXPECT_EQ(proxy->getCache().get("other"), "");
  EXPECT_EQ(proxy->getCache().get("access_token"), tokens->access_token);
  EXPECT_EQ(proxy->getCache().get("refresh_token"), "");
  // A record without tokens of its own is sent with the seeded one.
  EXPECT_EQ(run<web::User>([&](auto cb) { facade.getUser({}, cb); }).status, WebAPI::Ok);
}

TEST_F(ServiceTest, ARefusedCallEndsWithHttpOutOfRange) {
  qrv_test::ScopedCapture log{Log::WRN};
  proxy->terminate();
  auto refused = run<web::User>([&](auto cb) { facade.getUser({}, cb); });
  EXPECT_EQ(refused.status, WebAPI::HttpOutOfRange);
  EXPECT_FALSE(refused.value);
  EXPECT_TRUE(log->contains("Services is not initialized, use 'init' method"));

  TBService::instance().setServicesProxy(nullptr);
  EXPECT_EQ(run<web::CountryCode>([&](auto cb) { facade.getCountryCode(true, cb); }).status, WebAPI::HttpOutOfRange);
}

}  // namespace service_against_local_service_test
