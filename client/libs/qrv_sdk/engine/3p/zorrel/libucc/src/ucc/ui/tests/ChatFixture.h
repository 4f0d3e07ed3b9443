// A chat of the main persona on the two loops whose handle records every
// packet it would send (RecordingHandle.h), and whose message history
// makes pre-processors that complete only when the test says so.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "RecordingHandle.h"
#include "TwoLoops.h"
#include "ucc/ConfInvite.h"
#include "ucc/Messages.h"
#include "ucc/ProgressStatus.h"
#include "ucc/ui/AChat.h"
#include "ucc/ui/AChatInfo.h"
#include "ucc/ui/AMember.h"
#include "ucc/ui/AMessage.h"
#include "ucc/ui/ChatAction.h"
#include "ucc/ui/MsgPreProcessor.h"
#include "ucc/ui/OutgoingMessage.h"
#include "ucc/ui/RequestTracker.h"
#include "ucc/ui/UIClock.h"

namespace chat_fixture {

using namespace ucc_ui_test;
using UCC::MessageTS;
using UCC::ProgressStatus;
using UCC::UI::AChat;
using UCC::UI::AChatInfo;
using UCC::UI::AMessage;
using UCC::UI::APersona;
using UCC::UI::ChatMessagesManager;
using UCC::UI::MsgPreProcessor;
using UCC::UI::OutgoingMessage;
using UCC::UserChatID;
using Lines = std::vector<std::string>;

// Builds a chat whose surroundings a test drives by hand: packets the handle would send go to one
// record, chat callbacks to another, and previews finish on command. The fixture logs the main
// persona in on two loops, hands out recording handles through the client's handle factory, and
// owns the chats it makes until TearDown. Tests create traffic with send() and serverMessage(),
// then play replies with answer() using the request's cookie. Chat state belongs to the loop, so
// the helpers enter it through onLoop(), and test bodies do the same before they read or change a
// message.
constexpr uint64_t kMe = 77;
constexpr uint64_t kPeer = 78;
inline const UserChatID kGroup{0x1000000000000001ull, 0x22, kMe};

// Completes only when the test says so.
class HeldPreProcessor : public MsgPreProcessor {
 public:
  using MsgPreProcessor::MsgPreProcessor;
  void start(const std::vector<std::string>& links) override { setLinks(links); }
  // Left empty so that no posted check can complete the previews; finish() is the trigger, called
  // on the loop.
  void check() override {}
  std::string compose() override {
    composed = true;
    return {};
  }
  void finish() { complete(); }
  bool composed = false;
};

class HeldPreviews : public ChatMessagesManager {
 public:
  // Keeps each pre-processor reachable after the manager has dropped it, so a test can still read
  // composed once the count is back to 0.
  std::vector<RefObj::Ptr> made;  // HeldPreProcessor

 protected:
  MsgPreProcessor* createPreProcessor(AMessage* message) override {
    auto* p = new HeldPreProcessor(chat(), message);
    made.emplace_back(p);
    return p;
  }
};

class HistoryChat : public AChat {
 public:
  // The AChat constructor runs before m_history exists, so the history learns its chat in the
  // body.
  HistoryChat(AChatInfo* info, APersona* persona, Record& r) : AChat(info, persona), m_r(r) {
    m_history.setChat(this);
  }
  ChatMessagesManager& messages() override { return m_history; }
  // Indexes by order of creation, finished ones included; at() throws when no such pre-processor
  // was made.
  HeldPreProcessor* preProcessor(size_t i) { return m_history.made.at(i).as<HeldPreProcessor>(); }
  void onMessageAdded(AMessage* m, bool fromHistory) override {
    m_r.add("added " + m->ts.text() + (fromHistory ? " history" : " live"));
  }
  void onMessageSent(AMessage* m, MessageTS former) override {
    m_r.add("sent " + m->ts.text() + " was " + former.text());
  }
  void onMessageRemoved(AMessage* m) override { m_r.add("removed " + m->ts.text()); }
  void onMemberUpload(UCC::UI::AMember*, const UCC::UI::UploadInfo& u) override {
    m_r.add("upload " + u.uuid + " " + std::to_string(u.status));
  }
  void onHistoryLoaded(uint32_t count) override { m_r.add("historyLoaded " + std::to_string(count)); }
  // The code is written in decimal, so a refusal with 0x800005 is recorded as "historyFailed
  // 8388613 ...".
  void onHistoryLoadFailed(uint32_t code, const std::string& text) override {
    m_r.add("historyFailed " + std::to_string(code) + " " + text);
  }

 private:
  HeldPreviews m_history;
  Record& m_r;
};

class ChatHistory : public ::testing::Test {
 protected:
  // The clock is switched to manual before the loops are built. The log is cleared last, so that
  // tests count requests from zero, without those of the login.
  void SetUp() override {
    UCC::UI::UIClock::setManual(true);
    loops = std::make_unique<TwoLoops>();
    loops->logIn(kMe);
    client().protocol->handleFactory = [this](const UserChatID& id) -> UCC::BaseChat* {
      // open is read at each call of the factory, so a test can make later opens yield no handle
      // without replacing the factory.
      return open ? new RecordingGroup(sent) : nullptr;
      (void)id;
    };
    client().netLog.clear();
  }
  void TearDown() override {
    // The chats must be released on the loop while it still runs, hence before loops is reset.
    onLoop([&] { chats.clear(); });
    loops.reset();
    UCC::UI::UIClock::setManual(false);
  }

  TestClient& client() { return *loops->client; }
  // Callers pass lambdas that fill their locals by reference and read them right after, so this
  // relies on call() returning only once fn has run.
  void onLoop(const std::function<void()>& fn) { loops->loop.call(fn); }
  // Lets posted work (previews' checks, finished actions) run.
  void settle() { loops->settle(); }

  // Makes a chat with kMe and kPeer as members. The returned pointer is borrowed: chats holds the
  // reference, and it stays valid until TearDown.
  HistoryChat* makeChat(uint32_t type = 2, const UserChatID& id = kGroup) {
    HistoryChat* made = nullptr;
    onLoop([&] {
      auto* info = new AChatInfo(id, type);
      info->members[kMe] = UCC::MRSInfo();
      info->members[kPeer] = UCC::MRSInfo();
      made = new HistoryChat(info, client().mainPersona(), events);
      // Gives up the reference from new; from here on the chat keeps info alive.
      info->release();
      // Comes after the member map is filled, since the members are set up from it.
      made->initMembers();
      chats.push_back(RefObj::Ptr::adopt(made));
    });
    return made;
  }
  // A message of the server, live unless history is set.
  AMessage* serverMessage(AChat* chat, uint64_t ts, uint64_t sender, const std::string& text,
                          bool history = false, bool approve = false, const std::string& meta = "",
                          uint64_t edited = 0, uint32_t kind = 3) {
    AMessage* result = nullptr;
    onLoop([&] {
      auto* m = new UCC::ChatMessage();
      m->stamp = ts;
      // An edited of 0 means never edited, and the edit stamp then equals ts.
      m->edited = edited ? edited : ts;
      m->sender = sender;
      m->own = sender == kMe;
      m->text = text;
      m->texts[UCC::ChatMessage::Text16] = meta;
      UCC::UI::MessageInfo info;
      info.chat = chat->id();
      info.kind = kind;
      info.ts = ts;
      info.message = RefObj::Ptr::adopt(m);
      result = chat->messages().placeMessage(info, history, approve);
    });
    return result;
  }
  // The message is borrowed from the chat's history. Once the history has removed it, the pointer
  // is good for comparing addresses only.
  AMessage* send(AChat* chat, const std::string& text) {
    AMessage* made = nullptr;
    onLoop([&] {
      OutgoingMessage out;
      out.text = text;
      chat->sendMessage(out);
      made = out.createdMessage.as<AMessage>();
    });
    return made;
  }
  // Plays the server's report for one request through the tracker registered under cookie. For a
  // send, version is the stamp the server gave the message; for history, value is the number of
  // entries loaded.
  void answer(uint32_t cookie, uint32_t state, uint64_t version = 0, uint32_t code = 0,
              const std::string& text = "refused", uint64_t value = 0) {
    onLoop([&] {
      ProgressStatus s;
      s.state = state;
      s.version = version;
      s.value = value;
      s.code = code;
      s.text = text;
      client().net()->requestTrackers().process(cookie, s);
    });
  }
  // Lists oldest to newest as "stamp text", for example "200.0 later"; an empty text leaves a
  // trailing space.
  std::vector<std::string> order(AChat* chat) {
    std::vector<std::string> out;
    onLoop([&] {
      for (AMessage* m = chat->messages().oldest(); m; m = chat->messages().newer(m))
        out.push_back(m->ts.text() + " " + m->text);
    });
    return out;
  }

  std::unique_ptr<TwoLoops> loops;
  Record sent;
  Record events;
  bool open = true;  // read on the loop
  std::vector<RefObj::Ptr> chats;
};

// Packs a stamp so that ts(300, 1) prints as 300.1. The cast comes first because shifting a 32-bit
// value by 32 is undefined.
constexpr uint64_t ts(uint32_t high, uint32_t low = 0) { return (static_cast<uint64_t>(high) << 32) | low; }

}  // namespace chat_fixture
