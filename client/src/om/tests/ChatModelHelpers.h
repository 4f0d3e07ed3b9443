// What the chat value tests share: the team-chat worker, users and messages
// placed in a client's model, a value's key read as the page bridge sends
// it, and the task list's passes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "registry/AppRegistry.h"
#include "application/MessageLoop.h"
#include "application/MessageWindow.h"
#include "application/ProcessValues.h"
#include "async/Clock.h"
#include "async/TaskList.h"
#include "common/RefObj.h"
#include "om/chatvalues/MessageValues.h"
#include "preferences/PreferencesController.h"
#include "teamchat/TeamChatController.h"
#include "teamchat/TeamClient.h"
#include "teamchat/TeamClientThread.h"
#include "teamchat/TeamChat.h"
#include "teamchat/TeamChatSearch.h"
#include "teamchat/tests/FakeTeamChatNeighbours.h"
#include "ucc/ContactStatus.h"
#include "ucc/ui/AMessage.h"
#include "ucc/ui/APersona.h"
#include "ucc/ui/AUserInfo.h"
#include "ucc/ui/AUsersList.h"
#include "teamchat/ThreadDispatcher.h"
#include "ui/UIEvents.h"
#include "ui/engine/Value.h"

namespace chat_model_helpers {

// The task list's clock in these tests: one count that only moves on, so
// that no test starts behind the last pass an earlier one gave the list.
inline async::TickMs& passClock() {
  static async::TickMs now = 5'000'000'000;
  return now;
}
inline void installPassClock() {
  async::setClock([] { return passClock(); });
}
// One pass of the task list (the clock moves on by a pass's interval).
inline void runPass() {
  passClock() += async::task_list::kPassIntervalMs;
  async::task_list::global().step();
}

// The team-chat worker the clients of these tests run on, started once.
inline void startTeamWorker() {
  teamWorkerName = "TEAM";
  if (!Team::TeamClientThread::instance()->isServing()) Team::TeamClientThread::instance()->start();
}

// Runs everything posted so far on the UI loop.
inline void pump() {
  Application::postQuitMessage(0);
  Application::runMessageLoop();
}

// A team-chat controller over the neighbours with a client of the own user
// (its own user made), on a message window with the application's
// preferences and the chat values installed; the UI events go to the sink.
struct ControllerBed {
  void open(std::shared_ptr<team_chat_test::FakeNeighbours> neighbours, uint64_t own, Controllers::UIEventSink sink) {
    installPassClock();
    window = std::make_unique<Application::MessageWindow>();
    Application::App::instance().controllers.preferences = std::make_shared<Controllers::PreferencesController>();
    OM::installChatValues();
    Controllers::setUIEventSink(std::move(sink));
    controller = std::make_shared<Controllers::TeamChatController>(team_chat_test::wire(std::move(neighbours)));
    controller->init();
    controller->createClient();
    client = controller->teamClient();
    client->setOwnUID(own);
    client->mainPersona()->usersList()->createMe();
  }
  // After the test's own objects are gone.
  void close() {
    controller->releaseClient();
    controller.reset();
    Controllers::setUIEventSink(nullptr);
    pump();
    // A notice may still wait on the task list for a later pass.
    async::task_list::global().drain();
    async::setClock(nullptr);
    Application::App::instance().controllers.preferences.reset();
    window.reset();
    ThreadDispatcher::destroy();
  }

  std::unique_ptr<Application::MessageWindow> window;
  std::shared_ptr<Controllers::TeamChatController> controller;
  Team::TeamClient* client = nullptr;
};

// A user of the client's main persona, of the contacts group, with a
// presence status when one is given.
inline void addUser(Team::TeamClient* client, uint64_t id, const char* name, uint32_t status = 0) {
  RefObj::Ptr info = RefObj::Ptr::adopt(new UCC::UI::AUserInfo(id));
  auto* i = info.as<UCC::UI::AUserInfo>();
  i->addGroup(4);
  i->displayName = name;
  if (status) {
    RefObj::Ptr s = RefObj::Ptr::adopt(new UCC::ContactStatus(status, ""));
    i->setStatus(s.as<UCC::ContactStatus>());
  }
  client->mainPersona()->usersList()->syncUserInfo(i);
}

// A message of the chat's history at that second (the history holds it);
// the author's own messages when author is own.
inline Team::TeamChatMessage* addMessage(Team::TeamChat* chat, uint32_t seconds, uint64_t author,
                                         const std::string& text, uint32_t kind, uint64_t own) {
  auto* message = new Team::TeamChatMessage();
  message->ts = UCC::MessageTS(static_cast<uint64_t>(seconds) << 32);
  message->editTs = message->ts;
  message->kind = kind;
  message->authorUID = author;
  if (author == own) message->flags |= UCC::UI::AMessage::kOwn;
  message->text = text;
  chat->messages().addMessage(message);  // takes our reference
  return message;
}

// The key's JSON text; "<absent>" when the map has no such key.
inline std::string keyOf(const uie::Value& value, const char* key) {
  const uie::Value* item = value.get(key);
  return item ? uie::toJson(*item) : std::string("<absent>");
}

}  // namespace chat_model_helpers
