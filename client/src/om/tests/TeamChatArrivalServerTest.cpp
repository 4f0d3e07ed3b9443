// One arriving chat message end to end: another account writes to the
// signed-in account through the local service's chat server; the team-chat
// controller posts the arrival and the counts, and the desktop's
// notification daemon (a fake one on a private bus) shows the writer's name
// and the text; its default action opens that chat.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../../system/tests/FakeNotificationDaemon.h"
#include "../../system/tests/PrivateBus.h"
#include "registry/AppRegistry.h"
#include "application/DesktopNotifications.h"
#include "application/MessageLoop.h"
#include "application/MessageWindow.h"
#include "application/ProcessValues.h"
#include "async/TaskList.h"
#include "common/SOM.h"
#include "localservice/LocalService.h"
#include "notifications/NotificationController.h"
#include "om/chatvalues/MessageValues.h"
#include "preferences/PreferencesController.h"
#include "teamchat/ChatUtils.h"
#include "teamchat/TeamChat.h"
#include "teamchat/TeamChatController.h"
#include "teamchat/TeamClient.h"
#include "teamchat/TeamClientThread.h"
#include "teamchat/ThreadDispatcher.h"
#include "teamchat/tests/FakeTeamChatNeighbours.h"
#include "ucc/ui/AChatsList.h"
#include "ucc/ui/APersona.h"
#include "ui/UIEvents.h"

namespace team_chat_arrival_server_test {

// Hands the team-chat controller the real notification controller, so an arrival can travel on to
// the desktop instead of ending in a fake. The pointer is borrowed: the test's shared pointer owns
// the object and must outlive its use here.
class Neighbours : public team_chat_test::FakeNeighbours {
 public:
  Notifications::INotificationController* notifications() override { return notificationController; }
  Notifications::INotificationController* notificationController = nullptr;
};

// The application's part of a click: open the chat.
class OpenChat : public Notifications::ClickTarget {
 public:
  void showMainWindow() override {}
  void showAttendeeList() override {}
  void openChat(const std::array<uint8_t, 16>& chatId) override {
    // The weak reference keeps the click target from holding the controller alive; a click before
    // it is set or after the controller is gone does nothing.
    if (auto c = controller.lock()) c->openChat(chatId);
  }
  void showSettings(int) override {}
  std::weak_ptr<Controllers::TeamChatController> controller;
};

TEST(TeamChatArrivalServer, AnotherAccountsMessageToAHiddenChatNotifiesAndOpensThatChat) {
  // The bus has to run and its address has to be in the environment before the desktop notifier is
  // built, because a D-Bus client finds its session bus through that variable.
  qrv_test::PrivateBus bus;
  ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
  qrv_test::BusService busService(bus.address());
  qrv_test::FakeDaemon daemon(busService);

  Utils::SOM::instance().createAll();
  std::string folder = "/tmp/qrv_chat_arrival_XXXXXX";
  // mkdtemp replaces the six X characters in place, so from here on the string holds the real
  // folder name that the service uses and the last line removes.
  ASSERT_NE(mkdtemp(folder.data()), nullptr);
  Testing::LocalService service;
  service.useStateDir(folder);
  service.start();
  // One more account (user 500000, "First0 Last0") beside the demo account.
  ASSERT_TRUE(service.admin("POST", "/_admin/chat/generate", R"({"users": 1, "chats": 0, "members": 1, "owner": 1001})")
                  .ok());

  teamWorkerName = "TEAM";
  // The worker is one instance for the whole process and another test may have started it already,
  // so it is started only when it is not serving.
  if (!Team::TeamClientThread::instance()->isServing()) Team::TeamClientThread::instance()->start();
  {
    Application::MessageWindow window;
    Application::App::instance().controllers.preferences = std::make_shared<Controllers::PreferencesController>();
    OM::installChatValues();

    Application::DesktopNotifications desktop;
    OpenChat clicks;
    desktop.setClickTarget(&clicks);
    auto notifications = std::make_shared<Notifications::NotificationController>();
    // The second function returns the local desktop by reference. It is declared before the
    // notification controller, so it is destroyed after it.
    notifications->setNeighbours({[] { return true; }, [&desktop]() -> Notifications::NotificationCenter* { return &desktop; }});
    notifications->start();

    auto neighbours = std::make_shared<Neighbours>();
    neighbours->notificationController = notifications.get();
    neighbours->signInAsDemo(service.chatUrl());

    std::vector<std::string> events;
    // Keeps four kinds of event as "name json", which lets the checks below match a name and the
    // start of its value in one prefix. The sink refers to the local vector, so it must be taken
    // out before this block ends.
    Controllers::setUIEventSink([&](const std::string& name, const uie::Value& value) {
      if (name == "chat-message-arrival" || name == "unread-messages-count-change" ||
          name == "unread-chats-count-change" || name == "chat-open")
        events.push_back(name + " " + uie::toJson(value));
    });
    auto controller = std::make_shared<Controllers::TeamChatController>(team_chat_test::wire(neighbours));
    clicks.controller = controller;
    controller->init();

    // Drives every loop from this one thread until the condition holds or 30 seconds pass. The
    // condition is evaluated once more at the end, so a result reached in the last round still
    // counts.
    auto until = [&](const std::function<bool()>& condition) {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (!condition() && std::chrono::steady_clock::now() < deadline) {
        async::task_list::global().step();
        Application::runOnUIThread([] {});
        // The quit is queued before the loop starts, so the loop returns rather than waiting for
        // more messages; FALSE likewise keeps the GLib iteration from blocking.
        Application::postQuitMessage(0);
        Application::runMessageLoop();
        g_main_context_iteration(nullptr, FALSE);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      return condition();
    };
    // A search from the end limited to position 0 can match only at the start, so this is a
    // "starts with" test.
    auto has = [&](const std::string& prefix) {
      return std::any_of(events.begin(), events.end(), [&](const std::string& e) { return e.rfind(prefix, 0) == 0; });
    };

    neighbours->signedIn(true);
    ASSERT_TRUE(until([&] { return controller->connected(); }));
    // Signing in may post counts of its own; dropping them leaves only what the new message
    // causes.
    events.clear();

    const std::string said = service.admin("POST", "/_admin/chat/say",
                                           R"({"from": 500000, "to": 1001, "text": "Lunch at noon?"})").body;
    ASSERT_TRUE(until([&] { return !daemon.shown().empty(); })) << said << " events " << events.size();
    const qrv_test::Shown shown = daemon.shown()[0];
    EXPECT_EQ(shown.summary, "First0 Last0");
    EXPECT_EQ(shown.body, "Lunch at noon?");
    EXPECT_FALSE(shown.suppressSound);
    // The notification and the count are separate results, so seeing the first does not prove that
    // the second has been posted.
    ASSERT_TRUE(until([&] { return has("unread-chats-count-change"); }));

    ASSERT_TRUE(has("chat-message-arrival {\"chatId\":\""));
    const auto count = std::find_if(events.begin(), events.end(), [](const std::string& e) {
      return e.rfind("unread-messages-count-change", 0) == 0;
    });
    ASSERT_NE(count, events.end());
    EXPECT_NE(count->find("\"count\":1,\"conference\":false}"), std::string::npos) << *count;
    EXPECT_TRUE(has("unread-chats-count-change {\"count\":1}")) << events.back();
    EXPECT_EQ(controller->unreadChatsCount(), 1u);

    // The arrival names the chat; the notification's default action opens it.
    const std::string arrival = *std::find_if(events.begin(), events.end(), [](const std::string& e) {
      return e.rfind("chat-message-arrival", 0) == 0;
    });
    // The searched text is 10 characters long, so adding 10 lands on the first character of the
    // id; its 16 bytes are written as 32 characters.
    const std::string key = arrival.substr(arrival.find("\"chatId\":\"") + 10, 32);
    // The click comes back through the desktop to OpenChat, and the chat-open event follows on a
    // later pass, hence the wait.
    daemon.click(7);
    ASSERT_TRUE(until([&] {
      return std::any_of(events.begin(), events.end(), [&](const std::string& e) {
        return e.rfind("chat-open {\"chat\":{", 0) == 0 && e.find("\"id\":\"" + key + "\"") != std::string::npos;
      });
    }));
    EXPECT_EQ(neighbours->screens, std::vector<int32_t>{4});
    EXPECT_EQ(neighbours->prefs.presence.settings.last_chat, key);

    controller->releaseClient();
    // Lets jobs still queued after the release run while the window and the controller exist: 20
    // rounds of 5 ms, at least 100 ms.
    for (int i = 0; i < 20; ++i) {
      Application::runOnUIThread([] {});
      Application::postQuitMessage(0);
      Application::runMessageLoop();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    notifications->stop();
    Controllers::setUIEventSink(nullptr);
    // The sink is already gone here, and the controller goes before the preferences and the
    // dispatcher are torn down.
    controller.reset();
    Application::App::instance().controllers.preferences.reset();
    ThreadDispatcher::destroy();
  }
  std::filesystem::remove_all(folder);
}

}  // namespace team_chat_arrival_server_test
