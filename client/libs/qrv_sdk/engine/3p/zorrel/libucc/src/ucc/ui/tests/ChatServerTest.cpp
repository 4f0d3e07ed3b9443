// Two accounts on the local service's chat server, each a client root with
// the real protocol client and chat objects of their private chat (and of a
// room): a message goes out pending and is confirmed, an edit during its
// send goes out again, a deletion reaches the peer empty, a message with
// three links goes out once, after its three previews, and reaches the peer
// with them, every read mark of the reader reaches the writer at once, two
// mutes of a closed chat send one configuration whose answer sets the user
// flags, a connection lost inside an open message transaction
// leaves the peer the message's second form, a member added and kicked
// reaches the peer with rising room versions, and after a forced drop a
// queued rename goes out on reopening while a queued transfer notice does
// not; a search pages through the chat server by its "from", each scope
// keeps its kind of message, a second start while a page is in flight
// supersedes it and a page lost with the connection is asked again.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ClockSteps.h"
#include "TwoLoops.h"
#include "common/JSONTree.h"
#include "common/SOM.h"
#include "qrv_test/LogCapture.h"
#include "localservice/LocalService.h"
#include "ucc/ui/AChat.h"
#include "ucc/ui/AChatInfo.h"
#include "ucc/ui/AClient.h"
#include "ucc/ui/AMember.h"
#include "ucc/ui/AMessage.h"
#include "ucc/ui/ASearchRequest.h"
#include "ucc/ui/MessageInfo.h"
#include "ucc/ui/AppMetaMgr.h"
#include "ucc/ui/AttachmentMessage.h"
#include "ucc/ui/ChatAction.h"
#include "ucc/ui/DefaultResolver.h"
#include "ucc/ui/NetClient.h"
#include "ucc/ui/OutgoingMessage.h"
#include "ucc/ProgressStatus.h"
#include "ucc/Requests.h"
#include "ucc/ui/ProtocolClient.h"
#include "ucc/ui/RequestTracker.h"
#include "ucc/ui/Resolver.h"

namespace chat_server_test {

using namespace ucc_ui_test;
using UCC::MessageTS;
using UCC::UI::AChat;
using UCC::UI::AChatInfo;
using UCC::UI::AMessage;
using UCC::UserChatID;
using Lines = std::vector<std::string>;

// A chat that records its message slots.
class PeerChat : public AChat {
 public:
  // Keeps a reference, so the record must outlive the chat; the fixture's TearDown clears the
  // chats while its records still exist.
  PeerChat(AChatInfo* info, UCC::UI::APersona* persona, Record& r) : AChat(info, persona), m_r(r) {}
  // Texts are recorded for kind 3 alone. Another kind becomes its number and stamp, such as "entry
  // 1 77", and the room test cuts that line at a fixed column, so the kind must stay one digit
  // there.
  void onMessageAdded(AMessage* m, bool) override {
    if (m->kind == 3) {
      // Both metas are copied as they stand when the message is added, so a later change of the
      // message does not alter what a test compares.
      addedMetas.push_back(m->metaText);
      addedAppMetas.push_back(m->appMeta);
    }
    if (m->kind == 3)
      m_r.add("added " + m->text);
    else
      m_r.add("entry " + std::to_string(m->kind) + " " + std::to_string(m->ts.value));
  }
  // A former stamp whose high word is 0xFFFFFFFF is a pending one. The new stamp is left out of
  // the line, so a test can wait for the fixed words "sent from pending to stamp".
  void onMessageSent(AMessage* m, MessageTS former) override {
    m_r.add(std::string("sent ") + (former.high() == 0xFFFFFFFFu ? "from pending" : "from " + former.text()) +
            " to " + (m->isPending() ? "pending" : "stamp"));
  }
  // An empty meta still leaves the space after the bracket, which is why the tests wait for
  // "changed [final] " and "changed [] " with a trailing space.
  void onMessageChanged(AMessage* m, bool) override { m_r.add("changed [" + m->text + "] " + m->metaText); }

  std::vector<std::string> addedMetas;     // on the chat's loop
  std::vector<std::string> addedAppMetas;  // on the chat's loop

 private:
  Record& m_r;
};

// The uid doubles as the login, written in decimal, and as the owner part of the account's chat
// ids.
struct Account {
  uint64_t uid;
  const char* password;
};
constexpr Account kA{1001, "ws-demo-token"};
constexpr Account kB{1002, "ws-second-token"};

// Each test gets its own service on a fresh folder and two connected clients. The test thread uses
// the chat objects only inside loop.call, which returns when its function has run, so locals
// captured by reference can be read right after it. What happens later on a loop is waited for
// with eventually, mostly through the records or the packets the service lists.
class ChatServer : public ::testing::Test {
 protected:
  // Runs once for this suite and once more for ChatSearch, which inherits it, so createAll has to
  // bear a second call in one process.
  static void SetUpTestSuite() { Utils::SOM::instance().createAll(); }
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char folder[] = "/tmp/qrv_ui_chat_e2e_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    state = folder;
    service = std::make_unique<Testing::LocalService>();
    service->useStateDir(state);
    service->start();
    // A connects before B, and the order matters: the drop tests name connection 1 and expect A to
    // be the one that loses it.
    a = connect(kA);
    b = connect(kB);
    chatA = addChat(*a, kA.uid, recordA);
    chatB = addChat(*b, kB.uid, recordB);
  }
  void TearDown() override {
    // Chats go first, on their own loop, then the clients, then the service they talk to, and the
    // folder last, when nothing uses it. The null check covers a client that SetUp never got to
    // make.
    for (auto* loops : {a.get(), b.get()})
      if (loops)
        loops->loop.call([&] { loops->client->clearChats(); });
    a.reset();
    b.reset();
    service->stop();
    service.reset();
    std::filesystem::remove_all(state);
  }

  // Builds a client with the real resolver, logs it in and waits until it is ready. The wait is an
  // EXPECT because gtest's ASSERT macros need a void function; after a timeout the client is still
  // returned, with the failure recorded.
  std::unique_ptr<TwoLoops> connect(const Account& who) {
    auto loops = std::make_unique<TwoLoops>(
        0, true, [](UCC::UI::NetClient* net) { return new UCC::UI::DefaultResolver(net); });
    UCC::ConnectionInfo info;
    info.serverUrl = service->chatUrl();
    info.login = std::to_string(who.uid);
    info.password = who.password;
    loops->loop.call([&] { loops->client->start(info, false); });
    EXPECT_TRUE(eventually([&] {
      bool ready = false;
      loops->loop.call([&] { ready = loops->client->ready(); });
      return ready;
    }));
    return loops;
  }
  // Makes one account's view of a chat. The two views of the private chat share high and low and
  // differ in the owner, for example 1001, 1002, 1001 on A and 1001, 1002, 1002 on B.
  AChat* addChat(TwoLoops& loops, uint64_t owner, Record& record, uint64_t high = kA.uid, uint64_t low = kB.uid) {
    AChat* made = nullptr;
    loops.loop.call([&] {
      // The default high part marks the private chat and gives 1; a room's id, passed in by the
      // caller, gives 2. This relies on no room having 1001 as its high part.
      auto* info = new AChatInfo(UserChatID(high, low, owner), high == kA.uid ? 1 : 2);
      info->members[kA.uid] = UCC::MRSInfo();
      info->members[kB.uid] = UCC::MRSInfo();
      made = new PeerChat(info, loops.client->mainPersona(), record);
      // Gives up the creator's own reference once the chat has been built on the info.
      info->release();
      loops.client->addChatObject(made);
    });
    return made;
  }
  // A room of both accounts, started on the server by A; returns once the
  // room the server sends after its answer has reached A's client too.
  UserChatID startRoom() {
    // Filled by the tracker's callback. High stays 0 until the start is answered as done, so a
    // refused start ends as a timeout of the wait below.
    UserChatID room;
    a->loop.call([&] {
      UCC::StartRoomInfo start;
      start.members = {kB.uid};
      start.subject = "Room";
      // The cookie ties the server's answer to the tracker added next, which is how the new room's
      // id gets back to the test.
      const uint32_t cookie = a->client->net()->protocolClient()->startRoom(0, start);
      a->client->net()->requestTrackers().add(
          new UCC::UI::F1RequestTracker(cookie, [&room](const UCC::ProgressStatus& s) {
            if (s.state == UCC::ProgressStatus::Done)
              room = s.objectId;
          }));
    });
    EXPECT_TRUE(eventually([&] {
      bool started = false;
      a->loop.call([&] {
        // The id alone is not enough, since it comes with the answer and the room itself follows.
        // The lookup uses A's view of the room, and the unique_ptr frees the object that each poll
        // gets back.
        started = room.high != 0 && std::unique_ptr<UCC::BaseChat>(a->client->net()->protocolClient()->getChat(
                                        UserChatID(room.high, room.low, kA.uid))) != nullptr;
      });
      return started;
    }));
    return room;
  }
  // Starts the existing client again, so its chats, queued actions and searches stay in place,
  // unlike connect, which makes a new one. A failed ASSERT here leaves this helper only; the
  // calling test goes on.
  void reconnect(TwoLoops& loops, const Account& who) {
    UCC::ConnectionInfo info;
    info.serverUrl = service->chatUrl();
    info.login = std::to_string(who.uid);
    info.password = who.password;
    loops.loop.call([&] { loops.client->start(info, false); });
    ASSERT_TRUE(eventually([&] {
      bool ready = false;
      loops.loop.call([&] { ready = loops.client->ready(); });
      return ready;
    }));
  }
  // Looks at the whole record, so a line from an earlier step counts too. A test that expects the
  // same line twice must clear the record in between.
  bool seen(Record& r, const std::string& line) {
    return eventually([&] { return r.count(line) != 0; });
  }
  // Calls fn with every packet the server received, of every connection.
  void eachPacket(const std::function<void(const JSON::Object&)>& fn) {
    JSON::Object s;
    s.parse(service->admin("GET", "/_admin/chat/state").body);
    // Closed connections are read as well, so packets sent before a forced drop still count after
    // it.
    for (const char* list : {"connections", "closed"}) {
      const JSON::Array& conns = s.getArray(list);
      for (uint32_t i = 0; i < conns.size(); ++i) {
        const JSON::Array& packets = static_cast<const JSON::Object*>(conns.at(i))->getArray("packets");
        for (uint32_t p = 0; p < packets.size(); ++p)
          fn(*static_cast<const JSON::Object*>(packets.at(p)));
      }
    }
  }
  // The packets of that name the server received.
  size_t received(const std::string& name) {
    // Sums over both accounts and all their connections since the service started, so tests either
    // compare with a total or take a count beforehand.
    size_t n = 0;
    eachPacket([&](const JSON::Object& packet) { n += packet.getString("name") == name; });
    return n;
  }
  // The running numbers of the message packets (sends and transactions)
  // that carry this text.
  std::vector<uint64_t> sendsOf(const std::string& text) {
    std::vector<uint64_t> seqs;
    eachPacket([&](const JSON::Object& packet) {
      const std::string name = packet.getString("name");
      if (name != "ChatMessage" && name != "ChatTransaction")
        return;
      const JSON::Array& entries = packet.getArray("entries");
      for (uint32_t e = 0; e < entries.size(); ++e)
        if (static_cast<const JSON::Object*>(entries.at(e))->getString("value") == text) {
          // The return ends the work on this packet only, so a packet with the text in two entries
          // gives one number and a second send gives a second one.
          seqs.push_back(packet.getUInt64("seq"));
          return;
        }
    });
    return seqs;
  }

  std::filesystem::path state;
  std::unique_ptr<Testing::LocalService> service;
  std::unique_ptr<TwoLoops> a;
  std::unique_ptr<TwoLoops> b;
  // The records are declared after the clients and would be destroyed before them; it is TearDown
  // that ends the chats holding references to them in time.
  Record recordA;
  Record recordB;
  AChat* chatA = nullptr;
  AChat* chatB = nullptr;
};

TEST_F(ChatServer, AMessageIsConfirmedAnEditDuringItsSendGoesOutAgainAndADeleteReachesThePeerEmpty) {
  qrv_test::ScopedCapture log;
  // A first message opens the chat.
  a->loop.call([&] {
    UCC::UI::OutgoingMessage out;
    out.text = "hello";
    chatA->sendMessage(out);
  });
  ASSERT_TRUE(seen(recordA, "sent from pending to stamp"));
  ASSERT_TRUE(seen(recordB, "added hello"));
  // Without this the next wait for the same "sent" line would be met at once by the first message.
  recordA.clear();
  AMessage* m = nullptr;
  a->loop.call([&] {
    UCC::UI::OutgoingMessage out;
    out.text = "draft";
    chatA->sendMessage(out);
    // The raw pointer is used long after the outgoing message is gone; the chat's own list keeps
    // the message alive.
    m = out.createdMessage.as<AMessage>();
    EXPECT_TRUE(m->isPending());
    EXPECT_EQ(chatA->messages().newest(), m);  // pending: last
    // Called in the same loop step as the send, while the message is still pending, so the edit
    // cannot be folded into a finished message.
    chatA->editMessage(m, "final", {});         // while the send is on its way
  });
  ASSERT_TRUE(seen(recordA, "sent from pending to stamp"));
  ASSERT_TRUE(eventually([&] { return log->contains("UCC::UI send/edit message incomplete, restart action ..."); }));
  // The peer gets the first text and then the change, which shows that the edit travelled as a
  // second send and did not replace the first.
  ASSERT_TRUE(seen(recordB, "added draft"));
  ASSERT_TRUE(seen(recordB, "changed [final] "));
  a->loop.call([&] {
    EXPECT_FALSE(m->isPending());
    EXPECT_EQ(m->text, "final");
  });
  ASSERT_TRUE(eventually([&] {
    // Starts at 1 so that the wait cannot pass on a value that was never read. The queue must be
    // empty before the delete, so that the delete is tested apart from the restarted edit.
    size_t n = 1;
    a->loop.call([&] { n = chatA->actions().size(); });
    return n == 0;
  }));
  a->loop.call([&] { chatA->deleteMessage(m); });
  ASSERT_TRUE(seen(recordB, "changed [] "));
}

// B reads A's messages three times: opening the chat, a message arriving
// while B reads it, and opening the chat again after it was put away. Each
// mark reaches A's member of B at once, and B is left with no mark waiting
// to be sent: the server's answer to one mark lets the next one go.
TEST_F(ChatServer, EveryReadMarkReachesTheWriterAtOnce) {
  // Both chats with their members, as a chats list makes them.
  a->loop.call([&] { chatA->initMembers(); });
  b->loop.call([&] { chatB->initMembers(); });
  // Clears A's record because the "sent" line is the same for each message; B's needs no clearing,
  // as the three texts differ. Returns the confirmed stamp, which is the least value B's mark must
  // reach.
  auto say = [&](const std::string& text) {
    recordA.clear();
    a->loop.call([&] {
      UCC::UI::OutgoingMessage out;
      out.text = text;
      chatA->sendMessage(out);
    });
    EXPECT_TRUE(seen(recordA, "sent from pending to stamp")) << text;
    EXPECT_TRUE(seen(recordB, "added " + text)) << text;
    uint64_t stamp = 0;
    a->loop.call([&] { stamp = chatA->messages().newest()->ts.value; });
    return stamp;
  };
  // B's read mark as A knows it, or 0 while A has no member object for B, which is below any stamp
  // waited for.
  auto readOnA = [&] {
    uint64_t mark = 0;
    a->loop.call([&] {
      if (UCC::UI::AMember* m = chatA->findMember(kB.uid))
        mark = m->mrs.first.value;
    });
    return mark;
  };
  // True while B still holds a read mark action; one left behind would keep later marks from going
  // out.
  auto waitingOnB = [&] {
    bool waiting = true;
    b->loop.call([&] { waiting = chatB->messages().mrsAction() != nullptr; });
    return waiting;
  };

  const uint64_t first = say("one");
  // The message was already there when the chat became visible, so this mark comes from opening
  // the chat.
  b->loop.call([&] { chatB->setVisible(true); });
  ASSERT_TRUE(eventually([&] { return readOnA() >= first; })) << readOnA();
  EXPECT_TRUE(eventually([&] { return !waitingOnB(); }));

  // The chat is still visible here, so this mark has to come from the arrival alone. The five
  // seconds set the limit for what counts as at once.
  const uint64_t second = say("two");
  EXPECT_TRUE(eventually([&] { return readOnA() >= second; }, std::chrono::seconds(5)))
      << "a message read as it arrives: " << readOnA();

  // Hidden before the third message arrives, so its mark can come only from showing the chat
  // again.
  b->loop.call([&] { chatB->setVisible(false); });
  const uint64_t third = say("three");
  b->loop.call([&] { chatB->setVisible(true); });
  EXPECT_TRUE(eventually([&] { return readOnA() >= third; }, std::chrono::seconds(5)))
      << "the chat opened again: " << readOnA();
  EXPECT_TRUE(eventually([&] { return !waitingOnB(); }));
  // Three readings give three packets in total; an answer that set off a repeat would make it four
  // or more.
  EXPECT_EQ(received("MessageReadStatus"), 3u) << "one mark a reading, none sent again for its answer";
}

TEST_F(ChatServer, AMessageWithThreeLinksIsSentOnceAfterItsThreePreviewsAndThePeerGetsThem) {
  std::string site = service->webSiteUrl();
  // The links are built as site plus "/og/" plus the page, so a trailing slash would double up in
  // them.
  while (!site.empty() && site.back() == '/')
    site.pop_back();
  // The web site listens on its own port, and its admin calls must go there and not to the chat
  // server's.
  const unsigned short sitePort = Testing::LocalService::portOf(site);
  auto siteAdmin = [&](const std::string& method, const std::string& path, const std::string& body = {}) {
    return service->admin(sitePort, method, path, body).body;
  };
  // Three pages that answer only when the test lets them.
  const std::vector<std::string> pages = {"three-1", "three-2", "three-3"};
  std::vector<std::string> links;
  for (size_t i = 0; i < pages.size(); ++i) {
    const std::string n = std::to_string(i + 1);
    // The page is placed inside a JSON string, so its attributes use single quotes and need no
    // escaping. Page three-1 gets "Title 1", "About 1" and an image ending in 1.png.
    siteAdmin("POST", "/_admin/og/pages",
              R"({"name": ")" + pages[i] + R"(", "content_type": "text/html", "hold": true, "body": )"
              "\"<html><head><meta property='og:title' content='Title " + n +
                  "'><meta property='og:description' content='About " + n +
                  "'><meta property='og:image' content='https://cdn.quorvane.test/" + n + ".png'></head></html>\"}");
    links.push_back(site + "/og/" + pages[i]);
  }
  auto fetched = [&](const std::string& page) {
    JSON::Object hits;
    hits.parse(siteAdmin("GET", "/_admin/og/hits"));
    return hits.getObject("hits").getUInt64(page);
  };
  a->loop.call([&] {
    a->client->net()->allowEndpoint(site);
    UCC::UI::OutgoingMessage out;
    out.text = "hello";
    chatA->sendMessage(out);
  });
  // With the chat already open, the previews are the one thing left that can hold the next message
  // back.
  ASSERT_TRUE(seen(recordA, "sent from pending to stamp")) << "the chat is open";
  ASSERT_TRUE(seen(recordB, "added hello"));

  qrv_test::ScopedCapture log;
  // The last link is followed by a full stop, which must not become part of it: the third parsed
  // url is compared with the bare link below.
  const std::string text = "see " + links[0] + " then " + links[1] + " and " + links[2] + ".";
  AMessage* m = nullptr;
  a->loop.call([&] {
    UCC::UI::OutgoingMessage out;
    out.text = text;
    chatA->sendMessage(out);
    m = out.createdMessage.as<AMessage>();
  });
  // All three pages are asked for while none has been answered, so the fetches do not wait for one
  // another.
  ASSERT_TRUE(eventually([&] { return fetched(pages[0]) == 1 && fetched(pages[1]) == 1 && fetched(pages[2]) == 1; }));
  // Two previews reach the client; with the third still held nothing is sent.
  for (size_t i = 0; i < 2; ++i) {
    siteAdmin("POST", "/_admin/og/release", R"({"name": ")" + pages[i] + R"("})");
    const std::string n = std::to_string(i + 1);
    // Releasing a page only lets the site answer; the log line shows that the client has taken the
    // preview in, which the check for an early send needs.
    ASSERT_TRUE(eventually([&] {
      return log->contains("OGMetaLoader for [" + links[i] + "] completed: Title " + n +
                           "\nhttps://cdn.quorvane.test/" + n + ".png\nAbout " + n);
    })) << links[i];
  }
  // Lets work already under way finish first, so that a send started by the second preview would
  // show in the check.
  a->settle();
  EXPECT_TRUE(sendsOf(text).empty()) << "sent before its previews";
  siteAdmin("POST", "/_admin/og/release", R"({"name": ")" + pages[2] + R"("})");

  ASSERT_TRUE(seen(recordB, "added " + text));
  ASSERT_TRUE(eventually([&] {
    size_t listed = 1;
    a->loop.call([&] { listed = chatA->actions().size(); });
    return listed == 0;
  })) << "the send ended";
  const std::vector<uint64_t> sends = sendsOf(text);
  ASSERT_EQ(sends.size(), 1u) << "one send for the message";
  JSON::Object hits;
  hits.parse(siteAdmin("GET", "/_admin/og/hits"));
  const JSON::Array& answered = hits.getArray("answered");
  // Counts the answers that were compared. Without it the order check would pass with no answers
  // at all, and a page answered twice would go unnoticed.
  size_t before = 0;
  for (uint32_t i = 0; i < answered.size(); ++i) {
    const auto* answer = static_cast<const JSON::Object*>(answered.at(i));
    for (const std::string& page : pages)
      if (answer->getString("name") == page) {
        // Page answers and chat packets are numbered by the service in one sequence, so a smaller
        // number means earlier.
        EXPECT_LT(answer->getUInt64("seq"), sends[0]) << page << " answered after the send";
        ++before;
      }
  }
  EXPECT_EQ(before, pages.size()) << "each page answered once";

  std::string appMetaA, appMetaB;
  size_t addedB = 0;
  a->loop.call([&] { appMetaA = m->appMeta; });
  b->loop.call([&] {
    const auto& added = static_cast<PeerChat*>(chatB)->addedAppMetas;
    // Two additions are expected, "hello" and the message with the links, so the last entry is the
    // one to compare.
    addedB = added.size();
    if (!added.empty())
      appMetaB = added.back();
  });
  EXPECT_EQ(addedB, 2u) << "hello and the message, once each";
  EXPECT_EQ(appMetaB, appMetaA) << "the peer has what the sender composed";
  UCC::UI::AppMetaMgr got;
  got.parse(appMetaB);
  ASSERT_EQ(got.urls.size(), 3u) << appMetaB;
  for (size_t i = 0; i < 3; ++i) {
    const std::string n = std::to_string(i + 1);
    EXPECT_EQ(got.urls[i].url, links[i]);
    EXPECT_EQ(got.urls[i].title, "Title " + n);
    EXPECT_EQ(got.urls[i].description, "About " + n);
    EXPECT_EQ(got.urls[i].img, "https://cdn.quorvane.test/" + n + ".png");
  }
}

TEST_F(ChatServer, TwoMutesOfAClosedChatSendOneConfigurationAndItsAnswerSetsTheUserFlags) {
  // B's chat is closed until the first action opens it.
  b->loop.call([&] {
    // Both calls run in one loop step on a closed chat, so the second finds the first still
    // queued, and the list holds one action instead of two.
    chatB->setMuted(true, false);
    chatB->setMuted(true, false);
    EXPECT_EQ(chatB->actions().size(), 1u);
  });
  ASSERT_TRUE(eventually([&] { return received("ChatConfig") == 1; }));
  const UserChatID idB(kA.uid, kB.uid, kB.uid);
  ASSERT_TRUE(eventually([&] {
    uint32_t flags = 0;
    // The resolver is asked on the network worker and not on the chat's loop. A missing resolver
    // or chat leaves the flags at 0, and the wait tries again.
    b->onWorker([&] {
      UCC::UI::Resolver* r = b->net()->resolverForPersona(kB.uid);
      if (AChatInfo* info = r ? r->findChat(idB) : nullptr)
        flags = info->userFlags;
    });
    return flags == 1;
  }));
  // Counted again after the flags were set, so a second configuration sent on the first one's
  // answer would show.
  EXPECT_EQ(received("ChatConfig"), 1u);
}

TEST_F(ChatServer, AMessageWithTwoFilesUploadsThroughItsSendAndThePeerGetsTheStorageIds) {
  UCC::StorageInfo storage;
  storage.url = service->storageUrl();
  while (!storage.url.empty() && storage.url.back() == '/')
    storage.url.pop_back();
  storage.container = "chat";
  storage.number = 1;
  storage.third = service->storageAuth();
  UCC::UI::OutgoingMessage out;
  out.text = "two files";
  for (const char* name : {"one.bin", "two.bin"}) {
    const std::string path = (state / name).string();
    // The unnamed stream closes at the end of this statement, so the file is complete before
    // addFile sees it. One file is 5000 times "o" and the other 5000 times "t", so their contents
    // differ.
    std::ofstream(path, std::ios::binary) << std::string(5000, name[0]);
    out.addFile(path, 0);
  }
  AMessage* sent = nullptr;
  a->loop.call([&] {
    // The storage is set before the message is sent, as the upload starts with the send.
    a->client->setServerStorage(storage);
    chatA->sendMessage(out);
    sent = out.createdMessage.as<AMessage>();
    EXPECT_NE(sent->activeAction, nullptr);
  });
  ASSERT_TRUE(seen(recordB, "added two files"));
  ASSERT_TRUE(seen(recordA, "sent from pending to stamp"));
  std::string metaA, metaB;
  a->loop.call([&] { metaA = sent->metaText; });
  // The meta as it was when B first got the message, so the checks below show that the files were
  // ready by then and not through a later change.
  b->loop.call([&] { metaB = static_cast<PeerChat*>(chatB)->addedMetas.back(); });
  // AttachmentMessage reads its files from a message, so B's meta is put into a throwaway one. The
  // pointer adopts the first reference and frees it at the end.
  RefObj::Ptr held = RefObj::Ptr::adopt(new AMessage());
  held.as<AMessage>()->metaText = metaB;
  const UCC::UI::AttachmentMessage got(held.as<AMessage>());
  ASSERT_EQ(got.files.size(), 2u) << metaB;
  EXPECT_EQ(got.files[0].name, "one.bin");
  EXPECT_EQ(got.files[1].name, "two.bin");
  for (const auto& f : got.files) {
    EXPECT_EQ(f.status, UCC::UI::AttachmentMessage::kReady) << metaB;
    EXPECT_FALSE(f.sid.empty()) << metaB;
  }
  EXPECT_NE(got.files[0].sid, got.files[1].sid);
  EXPECT_EQ(metaB, metaA) << "the peer has the sender's final meta";
  ASSERT_TRUE(eventually([&] {
    size_t listed = 1;
    a->loop.call([&] { listed = chatA->actions().size(); });
    return listed == 0;
  })) << "the send ended after its upload";
}

TEST_F(ChatServer, AConnectionLostInAnOpenTransactionLeavesThePeerTheSecondForm) {
  const std::string meta = R"({"type":"attachment","status":"pending"})";
  const std::string failed = R"({"type":"attachment","status":"failed"})";
  a->loop.call([&] {
    UCC::UI::OutgoingMessage out;
    out.text = "photo";
    // The pending message is made by hand, as sendMessage would choose the action itself and this
    // test needs a transaction with two known forms.
    UCC::UI::MessageInfo record;
    record.chat = chatA->id();
    record.outgoing = &out;
    record.ts = UCC::UI::ChatMessagesManager::nextPendingTs(true);
    record.user = kA.uid;
    AMessage* m = chatA->messages().addPending(record, false);
    auto* t = new UCC::UI::TransactionAction(chatA, m, false);
    // The first meta goes out with the message; the second is the form the peer is to be left with
    // if the transaction never ends.
    t->setUploadInfo("photo.png", meta, failed);
    chatA->startAction(t);
  });
  ASSERT_TRUE(seen(recordB, "added photo"));
  // The server must have the transaction before the drop, otherwise it would have no second form
  // to fall back on.
  ASSERT_TRUE(eventually([&] { return received("ChatTransaction") == 1; }));
  service->admin("POST", "/_admin/chat/drop", R"({"connection": 1})");
  ASSERT_TRUE(seen(recordB, "changed [photo] " + failed));
}

TEST_F(ChatServer, AMemberAddedAndKickedReachesThePeerWithRisingVersions) {
  const UserChatID room = startRoom();
  AChat* roomA = addChat(*a, kA.uid, recordA, room.high, room.low);
  // B's object of the room is there before the first change, so both entries reach recordB. The
  // pointer is not needed.
  addChat(*b, kB.uid, recordB, room.high, room.low);
  a->loop.call([&] { roomA->addMember(1003); });
  // The kick waits until the server has the join, so the two changes cannot arrive in the wrong
  // order.
  ASSERT_TRUE(eventually([&] { return received("RoomJoin") == 1; }));
  a->loop.call([&] { roomA->kickMember(1003); });
  std::vector<uint64_t> versions;
  ASSERT_TRUE(eventually([&] {
    // Each poll reads the whole record again, so the list is emptied first; otherwise the first
    // entry would be counted twice and pass for two.
    versions.clear();
    for (const std::string& l : recordB.lines())
      if (l.rfind("entry ", 0) == 0)
        versions.push_back(std::stoull(l.substr(8)));
    return versions.size() == 2;
  })) << recordB.lines().size();
  // The first version must belong to the kind 1 entry of the added member and the second to the
  // kind 2 entry of the kick.
  EXPECT_EQ(recordB.count("entry 1 " + std::to_string(versions[0])), 1u);
  EXPECT_EQ(recordB.count("entry 2 " + std::to_string(versions[1])), 1u);
  EXPECT_GT(versions[1], versions[0]);
}

TEST_F(ChatServer, AfterAForcedDropAQueuedRenameGoesOutOnReopeningATransferNoticeDoesNot) {
  const UserChatID room = startRoom();
  AChat* roomA = addChat(*a, kA.uid, recordA, room.high, room.low);
  // Closed, and its open request is never answered: both actions wait.
  a->loop.call([&] { roomA->onCloseReceived(); });
  // Switched on before the actions are queued, so the open request they cause stays without an
  // answer and neither of them can run.
  service->admin("POST", "/_admin/chat/silent", R"({"silent": true})");
  a->loop.call([&] {
    roomA->setTitle("Renamed");
    roomA->startAction(new UCC::UI::TransferCallAction(roomA, 42));
    EXPECT_EQ(roomA->actions().size(), 2u);
  });
  ASSERT_TRUE(eventually([&] { return received("RoomLaunch") == 2; })) << received("RoomLaunch");  // the start, the open
  service->admin("POST", "/_admin/chat/drop", R"({"connection": 1})");
  ASSERT_TRUE(eventually([&] {
    bool down = false;
    a->loop.call([&] { down = !a->client->sessionReady(); });
    return down;
  }));
  a->loop.call([&] {
    // The test reports the loss to the room itself, and this is the step that sorts the queue: the
    // rename stays and the transfer is dropped.
    roomA->onDisconnected();
    EXPECT_EQ(roomA->actions().size(), 1u);  // the transfer notice is gone
  });
  // Answers are switched on again before the reconnect, as the rename waits for the answer to the
  // open request.
  service->admin("POST", "/_admin/chat/silent", R"({"silent": false})");
  reconnect(*a, kA);
  a->loop.call([&] { roomA->open(false); });
  ASSERT_TRUE(eventually([&] { return received("RoomUpdate") == 1; }));
  ASSERT_TRUE(eventually([&] {
    size_t n = 1;
    a->loop.call([&] { n = roomA->actions().size(); });
    return n == 0;
  }));
  // Checked once the queue has run empty, so nothing is left that could still send the notice.
  EXPECT_EQ(received("NotifyMessage"), 0u);
}

// A search that records its slots.
class RecordingSearch : public UCC::UI::ASearchRequest {
 public:
  RecordingSearch(UCC::UI::NetClient* net, const UserChatID& chat, Record& r) : ASearchRequest(net, chat), m_r(r) {}

 protected:
  // The first word of each line is fixed, as the fixture's answered and foundLines count lines by
  // it.
  void onMessageFound(AMessage* m) override { m_r.add("found " + m->text); }
  void onCompleted(uint32_t count) override { m_r.add("completed " + std::to_string(count)); }
  void onSearchFailed(uint32_t code, const std::string& text) override {
    m_r.add("failed " + std::to_string(code) + " " + text);
  }

 private:
  Record& m_r;
};

class ChatSearch : public ChatServer {
 protected:
  void SetUp() override {
    ChatServer::SetUp();
    // With the file and the link below this makes 35 messages that match "plan": 33 numbered from
    // 0 to 32, and two more. "unrelated" does not match, and the tests' counts rest on these
    // numbers.
    for (int i = 0; i < 33; ++i)
      say("plan " + std::to_string(i));
    say("the plan", R"({"type":"attachment","atype":"file","sid":"s1","name":"Plan.pdf"})");
    say("plan at https://example.test/plan");
    say("unrelated");
    a->loop.call([&] { search = RefObj::Ptr::adopt(new RecordingSearch(a->net(), chatA->id(), found)); });
  }
  void TearDown() override {
    // The search uses the client's network object, so it is closed and released on the loop before
    // the base class destroys the client.
    a->loop.call([&] {
      s()->close();
      search.reset();
    });
    ChatServer::TearDown();
  }
  // A message of B in the private chat; its stamp.
  uint64_t say(const std::string& text, const std::string& meta = {}) {
    JSON::Object answer;
    std::string body = R"({"from": 1002, "to": 1001, "text": ")" + text + R"(")";
    if (!meta.empty()) {
      std::string quoted;
      // Only double quotes are escaped, so meta must hold no backslashes or line breaks, and text
      // goes into the body as it is and must hold no quotes either.
      for (char c : meta)
        quoted += c == '"' ? std::string("\\\"") : std::string(1, c);
      body += R"(, "meta": ")" + quoted + R"(")";
    }
    answer.parse(service->admin("POST", "/_admin/chat/say", body + "}").body);
    return answer.getUInt64("stamp");
  }
  RecordingSearch* s() const { return search.as<RecordingSearch>(); }
  // Waits for the next page's answer; the number it found.
  bool answered(size_t pages) {
    // Counts all answers since the test began, failed ones included, so a second page is waited
    // for with answered(2).
    return eventually([&] {
      size_t n = 0;
      for (const std::string& line : found.lines())
        n += line.rfind("completed ", 0) == 0 || line.rfind("failed ", 0) == 0;
      return n >= pages;
    });
  }
  size_t foundLines() const {
    size_t n = 0;
    for (const std::string& line : found.lines())
      n += line.rfind("found ", 0) == 0;
    return n;
  }

  Record found;
  RefObj::Ptr search;
};

TEST_F(ChatSearch, PagesMoveTheirFromUntilAShortPageCompletes) {
  // The upper case query has to find the lower case texts.
  a->loop.call([&] { s()->start("PLAN", 0, 25, ""); });
  ASSERT_TRUE(answered(1));
  // A full page, 25 of 25, cannot tell whether more follows, so the search stays open. The next
  // one finds 35 - 25 = 10, fewer than asked for, and completes it.
  EXPECT_EQ(found.count("completed 25"), 1u);
  a->loop.call([&] {
    EXPECT_FALSE(s()->completed());
    EXPECT_EQ(s()->pendingCount(), 0u);
    ASSERT_EQ(s()->foundCount(), 25u);
    EXPECT_EQ(s()->found(0)->text, "plan at https://example.test/plan") << "newest first";
    EXPECT_EQ(s()->from().value, s()->found(24)->ts.value) << "the next page starts at the oldest found";
    s()->loadMore(25);
  });
  ASSERT_TRUE(answered(2));
  EXPECT_EQ(found.count("completed 10"), 1u);
  a->loop.call([&] {
    EXPECT_TRUE(s()->completed());
    ASSERT_EQ(s()->foundCount(), 35u);
    EXPECT_EQ(s()->found(34)->text, "plan 0");
    // Strictly falling stamps over both pages also prove that the message at the page border was
    // not listed twice.
    for (size_t i = 1; i < s()->foundCount(); ++i)
      EXPECT_GT(s()->found(i - 1)->ts.value, s()->found(i)->ts.value);
  });
}

TEST_F(ChatSearch, EachKindSendsItsScope) {
  struct Case {
    int32_t kind;
    std::vector<std::string> texts;  // newest first; empty: every match
  };
  const Case cases[] = {
      {2, {"the plan"}},
      {3, {"plan at https://example.test/plan"}},
      {1, {}},
      {0, {}},
      {7, {}},
  };
  size_t pages = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    // The limit of 50 is above the 35 matches, so each kind is answered in one page, and each
    // start begins with an empty result list.
    a->loop.call([&] { s()->start("plan", c.kind, 50, ""); });
    ASSERT_TRUE(answered(++pages));
    a->loop.call([&] {
      if (c.texts.empty()) {
        // Kind 1 gives 35 - 1 = 34, without the file but with the link. Kind 0 and the unlisted
        // kind 7 give all 35.
        EXPECT_EQ(s()->foundCount(), c.kind == 1 ? 34u : 35u) << "kind 1 leaves the file out";
        return;
      }
      ASSERT_EQ(s()->foundCount(), c.texts.size());
      for (size_t i = 0; i < c.texts.size(); ++i)
        EXPECT_EQ(s()->found(i)->text, c.texts[i]);
    });
  }
}

TEST_F(ChatSearch, RequestsInFlightDuplicatesAndUnknownStamps) {
  qrv_test::ScopedCapture log;
  // A page of zero is logged and not sent, yet the query is kept, so the loadMore below has
  // something to ask for.
  a->loop.call([&] { s()->start("plan", 0, 0, ""); });
  EXPECT_TRUE(log->contains("UCC::UI::ASearchRequest try found zero items"));
  a->loop.call([&] {
    // All these calls run in one loop step, so the first page is still pending when the others
    // come. The second loadMore changes nothing: 5 stays and 9 is dropped.
    s()->loadMore(5);
    s()->loadMore(9);
    EXPECT_EQ(s()->pendingCount(), 5u) << "a second page waits for the first";
    // A new search during a pending page is held back, locked, until that page's answer arrives,
    // and is then sent.
    s()->start("unrelated", 0, 5, "");
    EXPECT_TRUE(s()->locked());
  });
  EXPECT_TRUE(log->contains("UCC::UI::ASearchRequest::loadMore(9) - ignored, already have pending request"));
  ASSERT_TRUE(answered(1));
  EXPECT_EQ(found.lines(), (Lines{"found unrelated", "completed 1"}))
      << "the superseded page's messages and answer are ignored; its answer sent the new search";
  a->loop.call([&] {
    EXPECT_FALSE(s()->locked());
    EXPECT_TRUE(s()->completed());
    // Hands the search a message with a stamp it already has, as an overlapping page would; the
    // count stays at 1 and no second "found" line appears.
    UCC::UI::MessageInfo again;
    again.ts = s()->found(0)->ts;
    again.text = "unrelated";
    s()->onFoundMessage(again);
    EXPECT_EQ(s()->foundCount(), 1u);
    EXPECT_NE(s()->resultFor(again.ts.value), nullptr);
    EXPECT_EQ(s()->resultFor(again.ts.value), s()->resultFor(again.ts.value)) << "made once";
    // One above a known stamp belongs to no found message, so there is nothing to make a result
    // from, and the miss is logged once.
    EXPECT_EQ(s()->resultFor(again.ts.value + 1), nullptr);
  });
  EXPECT_EQ(foundLines(), 1u) << "a duplicate is not reported";
  EXPECT_EQ(countPrefix(log, "UCC::UI::ASearchRequest duplicated message"), 1u);
  EXPECT_EQ(countPrefix(log, "UCC::UI::ASearchRequest result and message not found for"), 1u);
}

TEST_F(ChatSearch, APageLostWithTheConnectionIsAskedAgainWhenReady) {
  service->admin("POST", "/_admin/chat/silent", R"({"silent": true})");
  // Earlier steps may have asked for history already, so the wait is for a rise and not for a
  // fixed number.
  const size_t before = received("HistoryRequest");
  a->loop.call([&] { s()->start("plan", 2, 10, ""); });
  ASSERT_TRUE(eventually([&] { return received("HistoryRequest") > before; }));
  service->admin("POST", "/_admin/chat/drop", R"({"connection": 1})");
  ASSERT_TRUE(eventually([&] {
    bool down = false;
    a->loop.call([&] { down = !a->client->ready(); });
    return down;
  }));
  service->admin("POST", "/_admin/chat/silent", R"({"silent": false})");
  // The loss does not clear the page: all 10 are still pending, which is what lets the search ask
  // again.
  a->loop.call([&] { EXPECT_EQ(s()->pendingCount(), 10u) << "still pending"; });
  reconnect(*a, kA);
  // Nothing in the test calls loadMore after the reconnect, so this answer comes from the search
  // repeating its own request. Kind 2 matches one file, and 1 of 10 completes it.
  ASSERT_TRUE(answered(1));
  EXPECT_EQ(found.lines(), (Lines{"found the plan", "completed 1"}));
}

}  // namespace chat_server_test
