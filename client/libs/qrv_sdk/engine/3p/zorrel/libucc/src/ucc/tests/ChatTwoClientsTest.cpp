// Two chat clients (the demo and the second account) on the local service's
// chat server: one private chat, messages both ways, read marks and typing
// notices, a shared room, and every acknowledged message back from history
// after the service was killed and restarted on its state folder; a
// colleague's presence and its end at each way its connection ends.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "RecordingListener.h"
#include "common/Processor.h"
#include "common/SOM.h"
#include "localservice/LocalService.h"
#include "ucc/Chats.h"
#include "ucc/Client.h"
#include "ucc/ClientImpl.h"
#include "ucc/Requests.h"

namespace {

using Clock = std::chrono::steady_clock;
using qrv_test::CallLog;
using qrv_test::RecordingListener;

// In hex these are 3E9 and 3EA, which is how a chat id prints its parts, so the private chat of
// the two shows up below as P:3E9:3EA with the owner in decimal after the @.
constexpr uint64_t kDemo = 1001, kSecond = 1002;
const UCC::UserChatID kPrivate = UCC::UserChatID::privateChat(kDemo, kSecond);

// Polls on the calling thread, so the condition runs many times and must be cheap and repeatable.
// The condition is tested before the clock, so it gets at least one try, and a change during the
// last 5 ms sleep still counts as success.
bool eventually(const std::function<bool()>& condition, std::chrono::seconds timeout = std::chrono::seconds(60)) {
  const auto deadline = Clock::now() + timeout;
  while (!condition()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// One account's client with the lines its listener wrote.
struct Account {
  // The listener and the account share one log: the listener writes lines to it from the client's
  // callbacks, and the methods below only read them back.
  Account(ASIO::Processor& processor, const char* login, const char* password)
      : calls(std::make_shared<CallLog>()),
        client(new UCC::Client(processor, new RecordingListener(calls), {})),
        login(login),
        password(password) {}
  // The order is close, wait for the disconnect to be reported, then release. An account that
  // never wrote a state line reads as state 0 and does not wait. The result of the wait is
  // ignored, so after 30 seconds the release happens anyway.
  ~Account() {
    client->close();
    eventually([&] { return lastState() == 0; }, std::chrono::seconds(30));
    client->release();
  }

  // Setting the connection info is all it takes to start connecting; state 5 is the established
  // connection. On a second call the log must already end in another state, or the 5 of the
  // earlier connection satisfies the wait at once.
  bool connect(const std::string& url) {
    UCC::ConnectionInfo info;
    info.serverUrl = url;
    info.login = login;
    info.password = password;
    client->setConnectionInfo(info);
    return eventually([&] { return lastState() == 5; });
  }
  std::vector<std::string> lines() { return calls->snapshot(); }
  // The last state line wins, so "state 5" followed by "state 0" gives 0. With no state line the
  // answer is also 0, the same as disconnected.
  int lastState() {
    int state = 0;
    for (auto& l : lines())
      if (l.rfind("state ", 0) == 0) state = std::stoi(l.substr(6));
    return state;
  }
  // The lines that begin with prefix.
  std::vector<std::string> with(const std::string& prefix) {
    std::vector<std::string> out;
    // rfind with position 0 can match only at the start of the line, which makes it a begins-with
    // test.
    for (auto& l : lines())
      if (l.rfind(prefix, 0) == 0) out.push_back(l);
    return out;
  }
  // The count covers every matching line since the account was made, not just new ones. To wait
  // for one more line, take the number there is now and pass it plus one.
  bool waitLine(const std::string& prefix, size_t count = 1) {
    return eventually([&] { return with(prefix).size() >= count; });
  }
  // The version ("v N") of the final progress line of a cookie's request.
  uint64_t doneVersion(const std::string& what, uint32_t cookie) {
    // The spaces around the numbers matter: cookie 1 must not match cookie 12. From "message 0
    // cookie 12 state 3 ... v 900" the result is 900. Callers read 0 as not acknowledged yet.
    for (auto& l : with(what + " 0 cookie " + std::to_string(cookie) + " state 3 ")) {
      const size_t v = l.find(" v ");
      return std::stoull(l.substr(v + 3));
    }
    return 0;
  }
  // The stamps of the messages a history request's cookie brought, in order.
  std::vector<uint64_t> historyStamps(uint32_t cookie) {
    std::vector<uint64_t> out;
    // In "... [turn 1] 900 cookie 7 sync 0 ..." the mark is found at the space after 900, and the
    // search back from there finds the space before it, leaving the digits of the stamp. Ending
    // the mark in " sync" keeps cookie 7 from matching 70. Live messages carry cookie 0 and are
    // passed over.
    const std::string mark = " cookie " + std::to_string(cookie) + " sync";
    for (auto& l : with("chatmessage ")) {
      const size_t at = l.find(mark);
      if (at == std::string::npos) continue;
      const size_t start = l.rfind(' ', at - 1);
      out.push_back(std::stoull(l.substr(start + 1, at - start - 1)));
    }
    return out;
  }
  // The caller owns the chat object that getChat returns; the unique_ptr deletes it.
  std::unique_ptr<UCC::BaseChat> chat(const UCC::UserChatID& id) {
    return std::unique_ptr<UCC::BaseChat>(client->getChat(id));
  }

  // Declared before client because members are initialised in declaration order and the client's
  // listener is built from this pointer.
  std::shared_ptr<CallLog> calls;
  UCC::Client* client;
  std::string login, password;
};

// Both accounts run on one processor and talk to one service. Each test gets its own state folder,
// so no test sees the messages or rooms of another.
class ChatTwoClientsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { Utils::SOM::instance().createAll(); }
  void SetUp() override {
    // mkdtemp replaces the six X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char folder[] = "/tmp/qrv_chat_state_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    state = folder;
    startService();
    processor = std::make_unique<ASIO::Processor>("UCCTWO");
    processor->start();
    processor->waitStarted();
  }
  // The accounts go first, because their destructors wait for a state line that arrives only while
  // the processor runs. The folder goes last, once the service that keeps its state there has
  // stopped.
  void TearDown() override {
    demo.reset();
    second.reset();
    processor->stop(true);
    processor.reset();
    service->stop();
    service.reset();
    std::filesystem::remove_all(state);
  }
  // Also called in the middle of a test to restart: a new service object replaces the old one but
  // gets the same folder, which is how stored messages come back.
  void startService() {
    service = std::make_unique<Testing::LocalService>();
    service->useStateDir(state);
    service->start();
  }

  std::filesystem::path state;
  std::unique_ptr<Testing::LocalService> service;
  std::unique_ptr<ASIO::Processor> processor;
  std::unique_ptr<Account> demo, second;
};

TEST_F(ChatTwoClientsTest, PrivateChatMessagesMarksNoticesAndASharedRoom) {
  demo = std::make_unique<Account>(*processor, "1001", "ws-demo-token");
  second = std::make_unique<Account>(*processor, "1002", "ws-second-token");
  ASSERT_TRUE(demo->connect(service->chatUrl()));
  ASSERT_TRUE(second->connect(service->chatUrl()));

  // One private chat id for both, each owning it through its own user.
  const uint32_t a = demo->client->loadChat(0, kPrivate.high, kPrivate.low, 0);
  const uint32_t b = second->client->loadChat(0, kPrivate.high, kPrivate.low, 0);
  ASSERT_TRUE(demo->waitLine("loadchat 0 cookie " + std::to_string(a) + " state 3"));
  ASSERT_TRUE(second->waitLine("loadchat 0 cookie " + std::to_string(b) + " state 3"));
  EXPECT_NE(demo->with("loadchat")[0].find(" id P:3E9:3EA@1001 "), std::string::npos) << demo->with("loadchat")[0];
  EXPECT_NE(second->with("loadchat")[0].find(" id P:3E9:3EA@1002 "), std::string::npos);
  // Same high and low parts for both, but each account looks the chat up under itself as owner.
  auto mine = demo->chat(UCC::UserChatID(kPrivate.high, kPrivate.low, kDemo));
  auto theirs = second->chat(UCC::UserChatID(kPrivate.high, kPrivate.low, kSecond));
  ASSERT_TRUE(mine && theirs);

  // Messages both ways, each sent once the one before was stored.
  std::vector<uint64_t> stamps;
  std::vector<std::string> texts;
  for (int i = 0; i < 6; ++i) {
    // Even turns come from the demo and odd turns from the second account, so each side receives
    // three of the six messages.
    Account& from = i % 2 ? *second : *demo;
    UCC::BaseChat& chat = i % 2 ? *theirs : *mine;
    UCC::ChatMessage message;
    message.text = "turn " + std::to_string(i);
    const uint32_t cookie = chat.sendMessage(message);
    // Without this wait two senders could overtake each other, and the stamps would no longer
    // follow the order of the turns.
    ASSERT_TRUE(eventually([&] { return from.doneVersion("message", cookie) != 0; }));
    stamps.push_back(from.doneVersion("message", cookie));
    texts.push_back(message.text);
  }
  // Sorted together with no duplicates means strictly rising stamps.
  EXPECT_TRUE(std::is_sorted(stamps.begin(), stamps.end()));
  EXPECT_EQ(std::set<uint64_t>(stamps.begin(), stamps.end()).size(), stamps.size());
  ASSERT_TRUE(demo->waitLine("chatmessage 0 P:3E9:3EA@1001 1002 ", 3));
  ASSERT_TRUE(second->waitLine("chatmessage 0 P:3E9:3EA@1002 1001 ", 3));
  // Each saw the other's messages live, in the server's order and stamps.
  auto seen = demo->with("chatmessage 0 P:3E9:3EA@1001 1002 ");
  // The demo received only the odd turns: seen[0] is turn 1, seen[1] is turn 3 and seen[2] is turn
  // 5. Cookie 0 marks a message that no request of this client brought.
  for (size_t i = 0; i < seen.size(); ++i)
    EXPECT_EQ(seen[i], "chatmessage 0 P:3E9:3EA@1001 1002 [" + texts[2 * i + 1] + "] " +
                           std::to_string(stamps[2 * i + 1]) + " cookie 0 sync 0 loaded 0");

  // A read mark and a typing notice reach the other side.
  mine->sendMRS(stamps.back());
  mine->sendNotification(R"({"type":"typing"})", false, 0);
  // The mark carries the stamp of turn 5, which the second account sent itself; its listener names
  // 1001 as the one who read it.
  ASSERT_TRUE(second->waitLine("mrs 0 P:3E9:3EA@1002 1001 " + std::to_string(stamps.back())));
  ASSERT_TRUE(second->waitLine(R"(notification 0 P:3E9:3EA@1002 1001 [{"type":"typing"}])"));

  // History gives both sides the same stamps in the same order.
  const uint32_t h = second->client->requestHistory(0, kPrivate.high, kPrivate.low, 0, 50, 0);
  ASSERT_TRUE(second->waitLine("history 0 cookie " + std::to_string(h) + " state 3"));
  // The whole lists can be compared because the state folder was new for this test, so the chat
  // holds just these six messages.
  EXPECT_EQ(second->historyStamps(h), stamps);

  // A shared room whose version rises with every change both sides see.
  UCC::StartRoomInfo room;
  // Only the invited user is listed. The demo who starts the room becomes a member as well, as the
  // count of three at the end shows.
  room.members = {kSecond};
  room.subject = "Room of two";
  const uint32_t start = demo->client->startRoom(0, room);
  ASSERT_TRUE(demo->waitLine("startroom 0 cookie " + std::to_string(start) + " state 3"));
  ASSERT_TRUE(second->waitLine("roomupdated 0 G:"));
  const std::string launched = second->with("roomupdated 0 G:")[0];
  // The prefix "roomupdated 0 G:" is 16 characters long, so this cuts out what stands between it
  // and the @, two hex numbers with a colon between them.
  const std::string id = launched.substr(16, launched.find('@') - 16);
  const UCC::UserChatID roomOfDemo(std::stoull(id.substr(0, id.find(':')), nullptr, 16),
                                   std::stoull(id.substr(id.find(':') + 1), nullptr, 16), kDemo);
  const UCC::UserChatID roomOfSecond(roomOfDemo.high, roomOfDemo.low, kSecond);
  EXPECT_NE(launched.find("[Room of two]"), std::string::npos) << launched;
  ASSERT_TRUE(demo->waitLine("roomupdated 0 G:"));
  auto group = demo->chat(roomOfDemo);
  // join and setSubject are called through the group type; a chat of another kind would give null
  // here. The unique_ptr keeps the ownership.
  auto* shared = dynamic_cast<UCC::GroupChat*>(group.get());
  ASSERT_NE(shared, nullptr);
  // Read from the second account's client, so a change made by the demo counts only after it has
  // travelled through the server. The room is looked up afresh on each call, and 0 means this
  // client does not hold it.
  auto version = [&]() {
    RefObj::Ptr held = second->client->impl()->chats().findGroup(roomOfSecond);
    return held ? held.as<UCC::GroupChatImpl>()->roomVersion().value : 0;
  };
  const uint64_t first = version();
  ASSERT_NE(first, 0u);
  shared->join(1003);
  ASSERT_TRUE(second->waitLine("roomjoined 0 " + roomOfSecond.logText() + " "));
  // The version is polled separately from the joined notice, and only has to rise; no step size is
  // assumed.
  ASSERT_TRUE(eventually([&] { return version() > first; }));
  const uint64_t joined = version();
  shared->setSubject("Renamed room");
  // Waiting for a version above the one after the join makes sure the rename has arrived before
  // the subject is read.
  ASSERT_TRUE(eventually([&] { return version() > joined; }));
  RefObj::Ptr held = second->client->impl()->chats().findGroup(roomOfSecond);
  EXPECT_EQ(held.as<UCC::GroupChatImpl>()->subject(), "Renamed room");
  EXPECT_EQ(held.as<UCC::GroupChatImpl>()->members().size(), 3u);
}

// A colleague's presence is kept per location (the connection's number the
// service puts into its status), and its end names the same location,
// however the connection ended: a goodbye, or a connection the service lost.
TEST_F(ChatTwoClientsTest, ALocationsPresenceEndsWithItsConnectionHoweverItEnds) {
  demo = std::make_unique<Account>(*processor, "1001", "ws-demo-token");
  ASSERT_TRUE(demo->connect(service->chatUrl()));
  const auto locationOf = [](const std::string& line) {
    // "status 0 1002 <location> kind ..." or "offline 0 1002 <location>"
    std::istringstream words(line);
    std::string what, channel, uid, location;
    words >> what >> channel >> uid >> location;
    return location;
  };
  for (const std::string way : {"goodbye", "dropped"}) {
    SCOPED_TRACE(way);
    // Counted before the colleague connects, so in each round these numbers are the indexes of the
    // first new status and offline line in the demo's log, which keeps growing over both rounds.
    const size_t statuses = demo->with("status 0 1002 ").size(), offs = demo->with("offline 0 1002 ").size();
    second = std::make_unique<Account>(*processor, "1002", "ws-second-token");
    // Set before connecting, so the first status the demo hears should already carry this text.
    second->client->setStatus(2, "back soon");
    ASSERT_TRUE(second->connect(service->chatUrl()));
    ASSERT_TRUE(demo->waitLine("status 0 1002 ", statuses + 1));
    const std::string status = demo->with("status 0 1002 ")[statuses];
    EXPECT_NE(status.find("[back soon]"), std::string::npos) << status;
    const std::string location = locationOf(status);
    if (way == "goodbye") {
      // Destroying the account closes its client and waits for the disconnect, which is the
      // orderly end.
      second.reset();
    } else {
      // The location goes into the JSON body as a bare number. The second client is still alive
      // here and has not asked to close.
      ASSERT_TRUE(service->admin("POST", "/_admin/chat/drop", "{\"connection\": " + location + "}").ok());
    }
    ASSERT_TRUE(demo->waitLine("offline 0 1002 ", offs + 1));
    EXPECT_EQ(demo->with("offline 0 1002 ")[offs], "offline 0 1002 " + location);
    // Does nothing after a goodbye, where the account is already gone; after a drop it disposes of
    // the client whose connection was cut.
    second.reset();
  }
}

TEST_F(ChatTwoClientsTest, EveryAcknowledgedMessageIsInHistoryAfterAKillAndARestart) {
  demo = std::make_unique<Account>(*processor, "1001", "ws-demo-token");
  ASSERT_TRUE(demo->connect(service->chatUrl()));
  const uint32_t load = demo->client->loadChat(0, kPrivate.high, kPrivate.low, 0);
  ASSERT_TRUE(demo->waitLine("loadchat 0 cookie " + std::to_string(load) + " state 3"));
  auto chat = demo->chat(UCC::UserChatID(kPrivate.high, kPrivate.low, kDemo));
  ASSERT_TRUE(chat);
  std::vector<uint32_t> cookies;
  for (int i = 0; i < 40; ++i) {
    UCC::ChatMessage message;
    message.text = "burst " + std::to_string(i);
    // Sent without waiting for replies, unlike the turns of the first test, so that many messages
    // are under way when the service dies.
    cookies.push_back(chat->sendMessage(message));
  }
  // Killed while the burst is still arriving.
  ASSERT_TRUE(demo->waitLine("message 0 cookie ", 10));
  // SIGKILL cannot be caught, so the service gets no chance to write anything out on its way down.
  ASSERT_EQ(kill(service->pid(), SIGKILL), 0);
  // Once the disconnect is reported, the old connection's state 5 is no longer the last state, so
  // the later connect really waits for the new one.
  ASSERT_TRUE(eventually([&] { return demo->lastState() == 0; }));
  std::set<uint64_t> acknowledged;
  for (uint32_t cookie : cookies)
    if (uint64_t stamp = demo->doneVersion("message", cookie)) acknowledged.insert(stamp);
  // Guards against an empty pass: with no acknowledged messages the loop at the end would check
  // nothing.
  ASSERT_GE(acknowledged.size(), 10u);
  service->stop();
  startService();

  ASSERT_TRUE(demo->connect(service->chatUrl()));
  const uint32_t h = demo->client->requestHistory(0, kPrivate.high, kPrivate.low, 0, 100, 0);
  ASSERT_TRUE(demo->waitLine("history 0 cookie " + std::to_string(h) + " state 3"));
  const std::vector<uint64_t> stored = demo->historyStamps(h);
  // Only one direction is checked. History may hold more than was acknowledged, since a message
  // can be stored and its reply lost in the kill.
  const std::set<uint64_t> back(stored.begin(), stored.end());
  for (uint64_t stamp : acknowledged) EXPECT_TRUE(back.count(stamp)) << stamp;
  EXPECT_TRUE(std::is_sorted(stored.begin(), stored.end()));
}

}  // namespace
