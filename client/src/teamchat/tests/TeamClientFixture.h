// The team-chat tests' client on the UI loop: a client at option word 0
// with the dispatcher installed, its main persona's chats list, and helpers
// that add chats and users.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "application/MessageLoop.h"
#include "application/MessageWindow.h"
#include "application/ProcessValues.h"
#include "common/RefObj.h"
#include "teamchat/TeamChat.h"
#include "teamchat/TeamChatList.h"
#include "teamchat/TeamClient.h"
#include "teamchat/TeamClientThread.h"
#include "teamchat/ThreadDispatcher.h"
#include "ucc/ContactStatus.h"
#include "ucc/ui/AChatInfo.h"
#include "ucc/ui/APersona.h"
#include "ucc/ui/AUserInfo.h"
#include "ucc/ui/AUsersList.h"

namespace team_client_test {

using Lines = std::vector<std::string>;

// Gives each test its own client, made current and initialised for persona 77, together with the
// window and dispatcher that let posted tasks run. The team-chat thread is shared by the whole
// suite and started just once, while the window, client and dispatcher are made in SetUp and taken
// down in TearDown. Tests fill the client through addChat and addUser, and call drain when posted
// work has to run before they look at its effects.
class TeamClientTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    teamWorkerName = "TEAM";
    if (!Team::TeamClientThread::instance()->isServing()) Team::TeamClientThread::instance()->start();
  }
  void SetUp() override {
    window = std::make_unique<Application::MessageWindow>();
    client = new Team::TeamClient();
    Team::TeamClient::setCurrent(client);
    client->setDispatcher(ThreadDispatcher::install());
    client->init(kMe, "", false);
  }
  void TearDown() override {
    // A test may delete the client itself, as long as it leaves null or a new client here. The
    // drain comes after the delete so that tasks still queued run while the window and the
    // dispatcher exist.
    delete client;
    drain();
    window.reset();
    ThreadDispatcher::destroy();
  }
  // Runs everything posted so far on the UI loop.
  void drain() {
    // Posted before the loop starts, so that the loop ends by itself instead of waiting for
    // further messages.
    Application::postQuitMessage(0);
    Application::runMessageLoop();
  }
  Team::TeamChatList& list() { return *static_cast<Team::TeamChatList*>(client->mainChatList()); }
  Team::TeamChat* addChat(uint64_t low, uint32_t type, const std::string& title, uint64_t la,
                          uint64_t high = 0x1000000000000001ull) {
    // The same low and high parts name the same chat, so a second call with another title renames
    // it rather than adding one.
    auto* info = new UCC::UI::AChatInfo(UCC::UserChatID(high, low, kMe), type);
    info->profile.title = title;
    info->la = la;
    auto* chat = static_cast<Team::TeamChat*>(list().applyChatInfo(info));
    // Gives up only this function's reference; the returned chat is borrowed from the list.
    info->release();
    return chat;
  }
  // A regular (roster) user of the main persona.
  void addUser(uint64_t id, const char* name, const char* email = "", bool online = false) {
    RefObj::Ptr info = RefObj::Ptr::adopt(new UCC::UI::AUserInfo(id));
    auto* i = info.as<UCC::UI::AUserInfo>();
    i->addGroup(4);
    i->displayName = name;
    i->email = email;
    if (online) {
      RefObj::Ptr status = RefObj::Ptr::adopt(new UCC::ContactStatus(1, ""));
      i->setStatus(status.as<UCC::ContactStatus>());
    }
    client->mainPersona()->usersList()->syncUserInfo(i);
  }
  std::vector<std::string> titles() {
    std::vector<std::string> out;
    for (UCC::UI::AChat* c = list().first(); c; c = c->next)
      out.push_back(static_cast<Team::TeamChat*>(c)->name().main);
    return out;
  }

  static constexpr uint64_t kMe = 77;
  std::unique_ptr<Application::MessageWindow> window;
  Team::TeamClient* client = nullptr;
  Lines log;
};

}  // namespace team_client_test
