// The contacts controller against the local service's contacts routes:
// loading both lists, a block, an unblock and a number block with their UI
// events and notifications, a refused block, and a block while the SDK is
// stopped.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "RequestTestSupport.h"
#include "registry/AppRegistry.h"
#include "application/MessageLoop.h"
#include "application/MessageWindow.h"
#include "application/TBService.h"
#include "contacts/ContactsController.h"
#include "localservice/LocalServiceTest.h"
#include "notifications/NotificationController.h"
#include "teamchat/ThreadDispatcher.h"
#include "ui/UIEvents.h"
#include "webservices/DataEntity.h"
#include "webservices/ServicesProxy.h"

namespace contacts_server_test {

using Lines = std::vector<std::string>;

// Keeps the notifications it is given.
class RecordingNotifications : public Notifications::NotificationController {
 public:
  // Stores kind, title and text as one line, such as "0 Number blocked: Manage your blocked
  // numbers in settings", and does not call the base class, so tests can compare whole lines.
  void post(const Notifications::Notification& n) override {
    shown.push_back(std::to_string(n.kind) + " " + n.title + ": " + n.text);
  }
  Lines shown;
};

// Runs a real ContactsController and ServicesProxy against the local service, on a UI loop that
// the test thread turns itself. The controller's output is gathered in two places, events for the
// UI and notifications for the desktop, and a test acts, calls until() and then compares them.
class ContactsServer : public Testing::LocalServiceTest {
 protected:
  void SetUp() override {
    LocalServiceTest::SetUp();
    window = std::make_unique<Application::MessageWindow>();
    proxy = std::make_shared<tb::web::QRV::ServicesProxy>(worker.loop());
    ASSERT_TRUE(proxy->init({1, service.webApiUrl(), service.clientId(), service.clientSecret()}));
    TBService::instance().setServicesProxy(proxy);
    TBService::instance().setStarted(true);
    notifications = std::make_shared<RecordingNotifications>();
    Application::App::instance().controllers.notification = notifications;
    // Must be in place before signIn(), which waits for the load events recorded here.
    Controllers::setUIEventSink([this](const std::string& name, const uie::Value& value) {
      std::string line = name;
      // The keys are appended in a fixed order, and just those present, so a line has one
      // spelling: phone-contact-change id="502" blocked=true. The quotes round the id come from
      // toJson of a text value.
      for (const char* key : {"load", "blocking"})
        if (const uie::Value* v = value.get(key)) line += std::string(" ") + key + "=" + uie::toJson(*v);
      if (const uie::Value* id = value.get("id")) line += " id=" + uie::toJson(*id);
      if (const uie::Value* b = value.get("blocked")) line += " blocked=" + uie::toJson(*b);
      events.push_back(line);
    });
    controller = std::make_shared<Contacts::ContactsController>();
    controller->start();
    signIn();
  }
  void TearDown() override {
    controller->shutdown();
    controller.reset();
    // The sink captures this fixture, so it is taken out before the fixture goes.
    Controllers::setUIEventSink(nullptr);
    Application::App::instance().controllers.notification.reset();
    TBService::instance().setStarted(false);
    TBService::instance().setServicesProxy(nullptr);
    proxy->terminate();
    // Gives jobs already posted to the UI thread a turn while the window still exists.
    pumpOnce();
    window.reset();
    ThreadDispatcher::destroy();
    LocalServiceTest::TearDown();
  }
  // The quit message is posted before the loop is entered, so runMessageLoop returns instead of
  // waiting for more messages.
  void pumpOnce() {
    Application::runOnUIThread([] {});
    Application::postQuitMessage(0);
    Application::runMessageLoop();
  }
  // Runs the UI loop until the condition holds or a generous deadline.
  bool until(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition() && std::chrono::steady_clock::now() < deadline) {
      pumpOnce();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Asked once more after the loop, so a condition met by the last turn still counts when the
    // deadline has passed.
    return condition();
  }
  bool sawEvent(const std::string& line) {
    for (const auto& e : events)
      if (e == line) return true;
    return false;
  }
  // A token for the demo account, and both lists loaded with it.
  void signIn() {
    tb::web::AuthorizationParameters p;
    p.userName = Testing::LocalService::kDemoEmail;
    p.password = Testing::LocalService::kDemoPassword;
    std::string token;
    bool done = false;
    tb::web::Handlers h;
    h.onResult = [&](const std::shared_ptr<tb::web::string_entity>& reply) {
      tb::web::data_entity e;
      e = *reply;
      if (e.isValid() && e.parse().IsObject() && e.parse().HasMember("access_token"))
        token = e.parse()["access_token"].GetString();
      // done is set on the UI thread after token has been written, so until() sees the two in that
      // order. It is set without a token as well, so a refused sign-in fails at the check below
      // and not after the full deadline.
      Application::runOnUIThread([&] { done = true; });
    };
    ASSERT_TRUE(proxy->authorize(p, std::move(h)));
    ASSERT_TRUE(until([&] { return done; }));
    ASSERT_FALSE(token.empty());
    // The braces need one element type, hence the cast of the blocked list to its base.
    for (phone_contacts::PhoneContacts* list : {&controller->contacts(),
                                                static_cast<phone_contacts::PhoneContacts*>(&controller->blocked())}) {
      list->setSubscriptionId("1001");
      list->setAccessToken(token);
      ASSERT_TRUE(list->load());
    }
    // The two replies may come in either order, so both lines are looked for anywhere in events.
    ASSERT_TRUE(until([&] { return sawEvent("phone-contacts-change load=true blocking=false") &&
                                   sawEvent("phone-contacts-blocked-change load=true blocking=false"); }));
    // Tests compare the complete events list, so the load events must not remain in it.
    events.clear();
  }

  // Declared before proxy and therefore destroyed after it: the proxy is built on this worker's
  // loop.
  qrv_test::Worker worker;
  std::unique_ptr<Application::MessageWindow> window;
  std::shared_ptr<tb::web::QRV::ServicesProxy> proxy;
  std::shared_ptr<RecordingNotifications> notifications;
  std::shared_ptr<Contacts::ContactsController> controller;
  Lines events;
};

// The lines that frame a block or unblock: kSent when it starts, then kDone or kFailed. The
// failure differs from success by its event name, not by its flags.
const char* const kSent = "phone-contacts-blocked-change load=false blocking=true";
const char* const kDone = "phone-contacts-blocked-change load=false blocking=false";
const char* const kFailed = "phone-contacts-blocked-error load=false blocking=false";

// The cases share one controller and run in order: 502 is blocked, then unblocked, so the later
// check on its blocked flag depends on the second case.
TEST_F(ContactsServer, BlocksUnblocksAndNumberBlocksReachTheScreensAndTheDesktop) {
  EXPECT_EQ(controller->contacts().contacts().size(), 2u);
  ASSERT_TRUE(controller->blocked().findByNumber("+1 900 555 0100")) << "the fixture's blocked number";

  struct Case {
    const char* name;
    std::function<void()> act;
    Lines expected;
    const char* title;
  };
  const Case cases[] = {
      {"block a contact", [&] { controller->blockContact(502); },
       {kSent, "phone-contact-change id=\"502\" blocked=true", kDone}, "Number blocked"},
      {"unblock it", [&] { controller->unblockContact(502); },
       {kSent, "phone-contact-change id=\"502\" blocked=false", kDone}, "Number unblocked"},
      {"block a number of no contact", [&] { controller->blockNumber("+15550001"); }, {kSent, kDone},
       "Number blocked"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    events.clear();
    notifications->shown.clear();
    c.act();
    // The reply cannot have been handled yet, because the UI loop does not turn until until() is
    // called.
    EXPECT_TRUE(controller->blocking());
    // Waits for the number of events, then compares them all, so a wrong line shows up as a
    // difference and not as a timeout.
    ASSERT_TRUE(until([&] { return events.size() >= c.expected.size(); }));
    EXPECT_EQ(events, c.expected);
    EXPECT_FALSE(controller->blocking());
    EXPECT_EQ(notifications->shown,
              Lines{std::string("0 ") + c.title + ": Manage your blocked numbers in settings"});
  }
  auto entry = controller->blocked().findByNumber("+15550001");
  ASSERT_TRUE(entry) << "the new entry is in the blocked list";
  EXPECT_FALSE(controller->contacts().findById(502)->blocked);

  // Unblocking the number's entry removes it.
  events.clear();
  // No phone-contact-change is expected, unlike for 502: this entry stands for a number that
  // belongs to no contact.
  controller->unblockContact(entry->id);
  ASSERT_TRUE(until([&] { return events.size() >= 2; }));
  EXPECT_EQ(events, (Lines{kSent, kDone}));
  EXPECT_FALSE(controller->blocked().findByNumber("+15550001"));
}

TEST_F(ContactsServer, ARefusedBlockAndOneThatCannotLeaveEndInTheError) {
  // The fault is tied to the path of contact 501, so the request leaves and is answered with an
  // error, unlike the second half, where it does not leave.
  service.admin("POST", "/_admin/faults", R"({"path": "/api/v4/contacts/501", "fault": "retcode5"})");
  controller->blockContact(501);
  ASSERT_TRUE(until([&] { return events.size() >= 2; }));
  EXPECT_EQ(events, (Lines{kSent, kFailed}));
  EXPECT_FALSE(controller->blocking());

  // With the SDK stopped nothing is sent, and the screens hear so at once.
  events.clear();
  TBService::instance().setStarted(false);
  controller->blockNumber("+15550002");
  // Compared without until(): both events must have been recorded before blockNumber returned.
  EXPECT_EQ(events, (Lines{kSent, kFailed}));
  EXPECT_FALSE(controller->blocking());
  // Nothing clears shown in this test, so this covers both failures.
  EXPECT_TRUE(notifications->shown.empty());
}

}  // namespace contacts_server_test
