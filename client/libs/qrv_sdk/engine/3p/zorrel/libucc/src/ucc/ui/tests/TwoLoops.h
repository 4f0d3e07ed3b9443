// The object model's two sides for tests: a real network worker (an
// ASIO::Processor) and a chat loop on a thread of its own, a client root
// that posts onto that loop and records what reaches it, resolvers that
// record the network client's calls, and a recording protocol client whose
// listener the test drives on the worker.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <cstdio>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/Processor.h"
#include "ucc/Error.h"
#include "ucc/Chats.h"
#include "ucc/ClientImpl.h"
#include "ucc/Messages.h"
#include "ucc/Requests.h"
#include "ucc/ui/AChat.h"
#include "ucc/ui/AChatsList.h"
#include "ucc/ui/AChatInfo.h"
#include "ucc/ui/AClient.h"
#include "ucc/ui/AContactsList.h"
#include "ucc/ui/AMessage.h"
#include "ucc/ui/APhoneCallManager.h"
#include "ucc/ui/ANetUserInfo.h"
#include "ucc/ui/AUserInfo.h"
#include "ucc/ui/APersona.h"
#include "ucc/ui/APersonalInvite.h"
#include "ucc/ui/AUsersList.h"
#include "ucc/ui/ContactInfo.h"
#include "ucc/ui/AGuestInfo.h"
#include "ucc/ui/DefaultResolver.h"
#include "ucc/ui/NLCache.h"
#include "ucc/ui/NetClient.h"
#include "ucc/ui/ProtocolClient.h"
#include "ucc/ui/Resolver.h"

namespace ucc_ui_test {

// Waits for a condition with a generous limit; never a fixed sleep.
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::seconds timeout = std::chrono::seconds(30)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Lines appended from any thread.
class Record {
 public:
  void add(std::string line) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_lines.push_back(std::move(line));
  }
  std::vector<std::string> lines() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_lines;
  }
  size_t count(const std::string& line) const {
    size_t n = 0;
    for (const auto& l : lines())
      n += l == line;
    return n;
  }
  void clear() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_lines.clear();
  }

 private:
  mutable std::mutex m_lock;
  std::vector<std::string> m_lines;
};

// A thread that runs posted callables in order: the chat client's loop.
class ChatLoop {
 public:
  ChatLoop() : m_thread([this] { run(); }) {}
  ~ChatLoop() {
    post(nullptr);
    m_thread.join();
  }
  void post(std::function<void()> fn) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_queue.push_back(std::move(fn));
    m_wake.notify_one();
  }
  // Runs fn on the loop and waits for it.
  void call(const std::function<void()>& fn) {
    std::promise<void> done;
    post([&] {
      fn();
      done.set_value();
    });
    done.get_future().wait();
  }
  void sync() { call([] {}); }
  bool onLoop() const { return std::this_thread::get_id() == m_thread.get_id(); }

 private:
  void run() {
    for (;;) {
      std::function<void()> fn;
      {
        std::unique_lock<std::mutex> guard(m_lock);
        m_wake.wait(guard, [&] { return !m_queue.empty(); });
        fn = std::move(m_queue.front());
        m_queue.pop_front();
      }
      if (!fn)
        return;
      fn();
    }
  }
  std::mutex m_lock;
  std::condition_variable m_wake;
  std::deque<std::function<void()>> m_queue;
  std::thread m_thread;
};

class RecordingResolver : public UCC::UI::DefaultResolver {
 public:
  RecordingResolver(UCC::UI::NetClient* client, Record& record) : DefaultResolver(client), m_record(record) {}
  void initPersona(uint64_t persona, uint32_t channel) override {
    Resolver::initPersona(persona, channel);
    m_record.add("initPersona " + std::to_string(persona) + " " + std::to_string(channel));
  }
  void onClientConnected(uint32_t channel) override {
    Resolver::onClientConnected(channel);
    m_record.add("connected " + std::to_string(personaId()) + " " + std::to_string(channel));
  }
  void onClientDisconnected() override {
    Resolver::onClientDisconnected();
    m_record.add("disconnected " + std::to_string(personaId()));
  }
  void prepareRosterSync() override { m_record.add("prepareRosterSync " + std::to_string(personaId())); }
  void unlock() override {
    Resolver::unlock();
    m_record.add("unlock " + std::to_string(personaId()));
  }
  void detach() override {
    Resolver::detach();
    m_record.add("detach " + std::to_string(personaId()));
  }
  UCC::UI::AChatInfo* getChat(const UCC::UserChatID& chat, uint64_t, bool onDemand) override {
    m_record.add("getChat " + chat.logText() + (onDemand ? " on demand" : ""));
    return nullptr;
  }
  UCC::UI::AUserInfo* getUser(uint64_t uid) override {
    m_record.add("getUser " + std::to_string(uid) + " by " + std::to_string(personaId()));
    return nullptr;
  }

 private:
  Record& m_record;
};

// Records each resolve it is asked to send instead of sending it; the test
// plays the reply.
class QueueResolver : public UCC::UI::DefaultResolver {
 public:
  QueueResolver(UCC::UI::NetClient* client, Record& sent) : DefaultResolver(client), m_sent(sent) {}
  bool sendResolve() override {
    std::string line = "resolve";
    for (UCC::UI::ANetUserInfo* u = pendingUsersHead(); u; u = u->next)
      line += " user " + std::to_string(u->userId);
    for (UCC::UI::AChatInfo* c = pendingChatsHead(); c; c = c->next)
      line += " chat " + c->id.logText();
    m_sent.add(line);
    return sendable;
  }
  bool sendable = true;

 private:
  Record& m_sent;
};

// Lower-case hexadecimal of bytes.
inline std::string hexOf(const uint8_t* p, size_t n) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    out += digits[p[i] >> 4];
    out += digits[p[i] & 15];
  }
  return out;
}

// Records what the network client asks; the test plays the protocol
// client's side by calling the listener on the worker.
class RecordingProtocolClient : public UCC::UI::ProtocolClient {
 public:
  RecordingProtocolClient(UCC::Client::Listener* listener, Record& record) : listener(listener), m_record(record) {}
  ~RecordingProtocolClient() override { listener->release(); }
  void connect(const UCC::ConnectionInfo& info) override { m_record.add("connect " + info.login); }
  void close() override { m_record.add("close"); }
  void requestUserData(uint32_t kind) override { m_record.add("requestUserData " + std::to_string(kind)); }
  uint64_t myUID() const override { return uid.load(); }
  uint32_t selfContactNumber() const override { return contactNumber.load(); }
  uint64_t uidForChannel(uint32_t channel) const override {
    if (channel == 0)
      return uid.load();
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = channelUids.find(channel);
    return it == channelUids.end() ? 0 : it->second;
  }
  uint32_t requestDropChat(const UCC::UserChatID& chat) override {
    m_record.add("requestDropChat " + chat.logText());
    return 1;
  }
  // Each save is recorded with its version and ids ("high:low" in hex).
  uint32_t saveUserData(uint32_t type, uint64_t version, const uint8_t* payload, uint32_t length) override {
    std::string line = "saveUserData " + std::to_string(type) + " v" + std::to_string(version) + " bytes " +
                       std::to_string(length);
    for (uint32_t at = 0; at + 16 <= length; at += 16) {
      uint64_t high = 0;
      uint64_t low = 0;
      for (int i = 7; i >= 0; --i) {
        high = high << 8 | payload[at + i];
        low = low << 8 | payload[at + 8 + i];
      }
      char id[48];
      std::snprintf(id, sizeof id, " %llX:%llX", static_cast<unsigned long long>(high),
                    static_cast<unsigned long long>(low));
      line += id;
    }
    m_record.add(line);
    return ++lastCookie;
  }
  // A protocol chat the client holds: getChat gives a new handle of it.
  void holdChat(const UCC::UserChatID& chat, const RefObj::Ptr& impl) {
    std::lock_guard<std::mutex> guard(m_lock);
    heldChats[chat] = impl;
  }
  UCC::BaseChat* getChat(const UCC::UserChatID& chat) const override {
    if (handleFactory)
      return handleFactory(chat);
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = heldChats.find(chat);
    if (it == heldChats.end())
      return nullptr;
    auto* impl = const_cast<UCC::BaseChatImpl*>(it->second.as<UCC::BaseChatImpl>());
    if (chat.isGroup())
      return new UCC::GroupChat(impl);
    return new UCC::PrivateChat(impl);
  }
  uint32_t loadChat(uint32_t channel, const UCC::UserChatID& chat, uint64_t peerType) override {
    m_record.add("loadChat " + std::to_string(channel) + " " + chat.logText() + " " + std::to_string(peerType));
    return ++lastCookie;
  }
  void dropChat(const UCC::UserChatID& chat) override { m_record.add("dropChat " + chat.logText()); }
  uint32_t startRoom(uint32_t channel, const UCC::StartRoomInfo& room) override {
    std::string line = "startRoom " + std::to_string(channel) + " [" + room.subject + "] peer " +
                       std::to_string(room.peer) + " kind " + std::to_string(room.option60) + " flags " +
                       std::to_string(room.option111) + " members";
    for (uint64_t m : room.members)
      line += " " + std::to_string(m);
    m_record.add(line);
    return ++lastCookie;
  }
  uint32_t requestHistory(uint32_t channel, const UCC::UserChatID& chat, UCC::MessageTS from, uint32_t count,
                          int32_t newer) override {
    m_record.add("requestHistory " + std::to_string(channel) + " " + chat.logText() + " from " + from.text() +
                 " count " + std::to_string(count) + (newer > 0 ? " newer" : " older"));
    return ++lastHistoryCookie;
  }
  void setChannelUid(uint32_t channel, uint64_t persona) {
    std::lock_guard<std::mutex> guard(m_lock);
    channelUids[channel] = persona;
  }

  // Makes the handles getChat gives instead of the held chats; set before
  // use, called on the chat loop.
  std::function<UCC::BaseChat*(const UCC::UserChatID&)> handleFactory;
  UCC::ClientImpl* clientImpl() const override { return impl; }
  uint64_t loginTime() const override { return login.load(); }
  uint32_t requestSync(uint32_t channel, UCC::MessageTS from) override {
    m_record.add("requestSync " + std::to_string(channel) + " from " + from.text());
    return ++lastHistoryCookie;
  }
  uint32_t requestChatSync(uint32_t channel, UCC::MessageTS from, const UCC::UserChatID& chat) override {
    m_record.add("requestChatSync " + std::to_string(channel) + " " + chat.logText() + " from " + from.text());
    return 0;
  }
  void sendMRS(uint32_t channel, const UCC::UserChatID& chat, UCC::MessageTS mark) override {
    m_record.add("sendMRS " + std::to_string(channel) + " " + chat.logText() + " " + mark.text());
  }
  uint32_t requestRecentChats(uint32_t channel, UCC::MessageTS from, uint32_t count, uint32_t kind) override {
    m_record.add("requestRecentChats " + std::to_string(channel) + " from " + from.text() + " count " +
                 std::to_string(count) + " kind " + std::to_string(kind));
    return ++lastHistoryCookie;
  }
  uint32_t requestFlushTime() override {
    m_record.add("requestFlushTime");
    return ++lastHistoryCookie;
  }
  void setStatus(uint32_t kind, const std::string& text) override {
    m_record.add("setStatus " + std::to_string(kind) + " " + text);
  }
  void setSessionAttr(const std::string& text) override { m_record.add("setSessionAttr " + text); }
  void lookupPhoneNumber(const std::string& number) override { m_record.add("lookupPhoneNumber " + number); }
  // The invite's peer, UUID and status.
  void sendPersonalInvite(const UCC::PersonalInviteInfo& i) override {
    m_record.add("personalInvite " + std::to_string(i.firstId) + " [" + i.inviteText + "] " +
                 std::to_string(i.value49));
  }
  void requestObjectInfo(uint64_t uid, uint64_t value, uint64_t persona) override {
    m_record.add("requestObjectInfo " + std::to_string(uid) + " " + std::to_string(value) + " by " +
                 std::to_string(persona));
  }
  void releaseObjectInfo(uint64_t uid, uint64_t persona) override {
    m_record.add("releaseObjectInfo " + std::to_string(uid) + " by " + std::to_string(persona));
  }

  UCC::Client::Listener* listener;
  std::atomic<uint64_t> uid{0};
  std::atomic<uint32_t> contactNumber{0};
  // A protocol client implementation whose chats the resolver may find; set
  // before the worker looks.
  UCC::ClientImpl* impl = nullptr;
  std::atomic<uint32_t> lastCookie{0};
  // The SYNC and flush-time requests count apart, so that the client's own
  // timers never move the cookies a test answers.
  std::atomic<uint32_t> lastHistoryCookie{1000000};
  // What loginTime answers; set before the persona looks.
  std::atomic<uint64_t> login{0};

 private:
  mutable std::mutex m_lock;
  std::map<uint32_t, uint64_t> channelUids;
  std::map<UCC::UserChatID, RefObj::Ptr> heldChats;  // BaseChatImpl
  Record& m_record;
};

// A chat's history that records what the tasks hand it; messages added
// with a time stamp can be found again.
class RecordingMessages : public UCC::UI::ChatMessagesManager {
 public:
  explicit RecordingMessages(Record& record) : m_record(record) {}
  void addMessage(const UCC::UI::MessageInfo& info, bool history, bool live) override {
    std::string line = "addMessage " + info.chat.logText() + " kind " + std::to_string(info.kind) + " flags " +
                       std::to_string(info.flags) + " ts " + info.ts.text() + (history ? " history" : "") +
                       (live ? " live" : "");
    if (info.kind != UCC::UI::MessageInfo::kMessage)
      line += " user " + std::to_string(info.user);
    m_record.add(line);
  }
  UCC::UI::AMessage* findMessage(const UCC::MessageTS& ts) override {
    for (auto& m : stored)
      if (m.as<UCC::UI::AMessage>()->ts == ts)
        return m.as<UCC::UI::AMessage>();
    return nullptr;
  }
  void updateMRS(const UCC::MessageTS& ts) override { m_record.add("updateMRS " + ts.text()); }
  std::vector<RefObj::Ptr> stored;  // AMessage; set before use

 private:
  Record& m_record;
};

// A call whose message user data is recorded.
class RecordingCall : public UCC::UI::ACallInfo {
 public:
  explicit RecordingCall(Record& record) : m_record(record) {}
  bool update(UCC::ConfInvite*) override { return false; }
  void setMUD(UCC::UI::AChat& chat, const std::string& text) override {
    m_record.add("call setMUD " + chat.id().logText() + " " + text);
  }

 private:
  Record& m_record;
};

// A chat of the UI side that records every event the tasks bring.
class RecordingChat : public UCC::UI::AChat {
 public:
  RecordingChat(UCC::UI::AChatInfo* info, Record& record) : AChat(info), history(record), m_record(record) {}
  UCC::UI::ChatMessagesManager& messages() override { return history; }
  UCC::UI::ACallInfo* currentCall() const override { return call.as<UCC::UI::ACallInfo>(); }
  void setActive(uint32_t active) override { add("setActive " + std::to_string(active)); }
  void onNotification(UCC::ChatNotification* n) override { add("notification " + n->text); }
  void onConfInvite(UCC::ConfInvite*) override { add("confInvite"); }
  void onMessageDeliveryStatus(const UCC::UI::DeliveryStatus& s) override {
    add("mds " + s.message.text() + " " + s.status.text());
  }
  void removeGuest(uint64_t guestId) override { add("removeGuest " + std::to_string(guestId)); }
  void onCloseReceived() override { add("closed"); }
  void onMessageChanged(UCC::UI::AMessage* m, bool) override { add("messageChanged " + m->ts.text()); }

  RecordingMessages history;
  RefObj::Ptr call;  // RecordingCall; set before use

 private:
  void add(const std::string& what) { m_record.add(what + " " + id().logText()); }
  Record& m_record;
};

// A persona whose lists are the base ones: a users list and a chats list
// that holds no chat.
class TestPersona : public UCC::UI::APersona {
 public:
  using APersona::APersona;
  UCC::UI::BaseChatsList* createChatsList() override { return new UCC::UI::AChatsList(client()); }
};

// A persona kept waiting: it was synchronised before (its sync time is not
// the login's), so its channel's readiness sends a SYNC that no one answers
// and its resolver stays locked.
class HeldPersona : public TestPersona {
 public:
  HeldPersona(UCC::UI::NetClient* client, uint64_t uid) : TestPersona(client, uid) { m_syncTime = 1; }
};

// The client root on the chat loop, recording its hooks in `uiLog` and the
// network side's calls in `netLog`.
class TestClient : public UCC::UI::AClient {
 public:
  TestClient(ChatLoop& loop, ASIO::Processor& worker, uint32_t flags, bool realProtocol = false)
      : AClient(worker, flags, "TEST_1.0"), m_loop(loop), m_real(realProtocol) {}
  ~TestClient() override { close(); }

  void postToUI(std::function<void()> fn) override { m_loop.post(std::move(fn)); }
  UCC::UI::APersona* createPersona(uint64_t uid) override {
    if (personaFactory)
      return personaFactory(net(), uid);
    return new TestPersona(net(), uid);
  }
  UCC::UI::AConfChatsList* createConfChatsList(UCC::UI::NetClient* client) override {
    return new UCC::UI::AConfChatsList(client);
  }
  UCC::UI::APhoneCallManager* createPhoneCallManager() override {
    return phoneManagerFactory ? phoneManagerFactory(net()) : nullptr;
  }
  UCC::UI::Resolver* createResolver(UCC::UI::NetClient* client) override {
    if (resolverFactory)
      return resolverFactory(client);
    return new RecordingResolver(client, netLog);
  }
  UCC::UI::ProtocolClient* createProtocolClient(ASIO::Processor& worker, UCC::Client::Listener* listener) override {
    if (m_real)
      return AClient::createProtocolClient(worker, listener);
    protocol = new RecordingProtocolClient(listener, netLog);
    return protocol;
  }
  void onStateChanged(uint32_t state) override { uiLog.add("state " + std::to_string(state)); }
  void onIOChanged(bool busy) override { uiLog.add(busy ? "io busy" : "io idle"); }
  void onError(UCC::Error* error) override {
    uiLog.add("error " + std::to_string(error->code) + " " + error->description + ": " + error->message);
  }
  void onOwnUIDChanged() override { uiLog.add("my uid " + std::to_string(myUID())); }
  void onReady() override { readyCount.fetch_add(1); }
  // The chat side's entry points: recorded in chatLog; chats listed in
  // unknownChats are not found. Copies are kept for the test to read.
  bool applyChatInfo(UCC::UI::AChatInfo* copy) override {
    chatLog.add("chat " + copy->id.logText() + " serial " + std::to_string(copy->serial));
    std::lock_guard<std::mutex> guard(m_copiesLock);
    m_copies.emplace_back(copy);
    return !unknown(copy->id);
  }
  bool touchChat(const UCC::UserChatID& chat, uint64_t la) override {
    chatLog.add("touch " + chat.logText() + " " + std::to_string(la));
    return !unknown(chat);
  }
  bool dropChat(const UCC::UserChatID& chat) override {
    chatLog.add("drop " + chat.logText());
    return !unknown(chat);
  }
  // A chat object added for the chat takes the mark too, as a chats list's
  // chat does.
  bool setMemberMRS(const UCC::UserChatID& chat, uint64_t user, const UCC::MRSInfo& mrs) override {
    chatLog.add("mrs " + chat.logText() + " " + std::to_string(user) + " " + mrs.first.text() + "/" +
                mrs.second.text());
    if (RefObj::Ptr held = chatObject(chat))
      held.as<UCC::UI::AChat>()->setMemberMRS(user, mrs);
    return !unknown(chat);
  }
  bool applyGuestInfo(UCC::UI::AGuestInfo* copy) override {
    chatLog.add("guest " + std::to_string(copy->guestId) + " " + copy->guestName);
    return !unknown(copy->chatId);
  }
  UCC::UI::AChat* findChat(const UCC::UserChatID& chat) override { return chatObject(chat).as<UCC::UI::AChat>(); }
  // A chat object the tasks find (taking over the caller's reference); a
  // RecordingChat's events go to the record it was made with.
  void addChatObject(UCC::UI::AChat* chat) {
    std::lock_guard<std::mutex> guard(m_copiesLock);
    m_chats[chat->id()] = RefObj::Ptr::adopt(chat);
  }
  RecordingChat* addChat(const UCC::UserChatID& chat, Record* record = nullptr) {
    auto* info = new UCC::UI::AChatInfo(chat, chat.isGroup() ? 2 : 1);
    auto* made = new RecordingChat(info, record ? *record : chatLog);
    info->release();
    addChatObject(made);
    return made;
  }
  void clearChats() {
    std::lock_guard<std::mutex> guard(m_copiesLock);
    m_chats.clear();
  }
  void onGroupInfo(uint64_t persona, uint64_t group, uint64_t owner, UCC::UI::ContactInfo* info) override {
    hookLog.add("group " + std::to_string(persona) + " " + std::to_string(group) + " owner " +
                std::to_string(owner) + " [" + info->firstName + "]");
  }
  void onGroupFailed(uint64_t persona, uint64_t group) override {
    hookLog.add("group failed " + std::to_string(persona) + " " + std::to_string(group));
  }
  void syncWatchedContact(uint64_t persona, UCC::UI::AUserInfo* info) override {
    hookLog.add("watched " + std::to_string(persona) + " " + std::to_string(info->userId) + " [" + info->firstName +
                "]");
  }
  void onPersonalInvite(const UCC::PersonalInviteInfo& invite) override {
    hookLog.add("invite " + invite.inviteText);
    AClient::onPersonalInvite(invite);
  }
  void onPersonalInviteAdded(UCC::UI::APersonalInvite* invite) override {
    hookLog.add("invite added " + invite->uuid());
  }
  void onPersonalInviteRemoved(UCC::UI::APersonalInvite* invite, uint32_t status) override {
    hookLog.add("invite removed " + invite->uuid() + " " + std::to_string(status));
  }
  void onMyViPChanged(uint64_t vip, bool ott) override {
    hookLog.add("vip " + std::to_string(vip) + (ott ? " ott" : ""));
    AClient::onMyViPChanged(vip, ott);
  }
  void onSubscriptionUpdate(uint64_t id, uint64_t version) override {
    hookLog.add("subscription " + std::to_string(id) + " " + std::to_string(version));
  }
  void onPhoneNumberResolved(const UCC::PhoneNumberLookupResponse& r) override {
    hookLog.add("number " + r.number + " " + std::to_string(r.uid));
  }
  UCC::UI::NLCache* nlCache() override { return nl; }
  UCC::UI::AContactsList* contactsList(uint64_t) override { return contacts; }
  // The last chat copy that reached this side.
  RefObj::Ptr lastCopy() {
    std::lock_guard<std::mutex> guard(m_copiesLock);
    return m_copies.empty() ? RefObj::Ptr() : m_copies.back();
  }

  Record uiLog;
  Record netLog;
  Record chatLog;
  Record hookLog;
  std::vector<UCC::UserChatID> unknownChats;  // set before use
  // Makes the personas instead of TestPersona; set before init.
  std::function<UCC::UI::APersona*(UCC::UI::NetClient*, uint64_t)> personaFactory;
  // Makes the resolvers instead of recording ones; set before init.
  std::function<UCC::UI::Resolver*(UCC::UI::NetClient*)> resolverFactory;
  std::function<UCC::UI::APhoneCallManager*(UCC::UI::NetClient*)> phoneManagerFactory;
  RecordingProtocolClient* protocol = nullptr;  // owned by the network client
  std::atomic<int> readyCount{0};  // times the client became ready
  // The number-lookup cache and every persona's contacts list (none unless
  // set; not owned).
  UCC::UI::NLCache* nl = nullptr;
  UCC::UI::AContactsList* contacts = nullptr;

 private:
  bool unknown(const UCC::UserChatID& chat) const {
    for (const auto& id : unknownChats)
      if (id == chat)
        return true;
    return false;
  }
  RefObj::Ptr chatObject(const UCC::UserChatID& chat) {
    std::lock_guard<std::mutex> guard(m_copiesLock);
    auto it = m_chats.find(chat);
    return it == m_chats.end() ? RefObj::Ptr() : it->second;
  }
  std::mutex m_copiesLock;
  std::vector<RefObj::Ptr> m_copies;
  std::map<UCC::UserChatID, RefObj::Ptr> m_chats;  // AChat
  ChatLoop& m_loop;
  bool m_real;
};

// A worker, a chat loop and a client root made on that loop.
class TwoLoops {
 public:
  using ResolverFactory = std::function<UCC::UI::Resolver*(UCC::UI::NetClient*)>;
  using PersonaFactory = std::function<UCC::UI::APersona*(UCC::UI::NetClient*, uint64_t)>;
  using PhoneManagerFactory = std::function<UCC::UI::APhoneCallManager*(UCC::UI::NetClient*)>;
  // holdPersonas: the personas never become ready (HeldPersona); personas:
  // makes them instead; phoneManagers: the client root's phone-call manager.
  explicit TwoLoops(uint32_t flags = 0, bool realProtocol = false, ResolverFactory resolvers = nullptr,
                    bool holdPersonas = false, PersonaFactory personas = nullptr,
                    PhoneManagerFactory phoneManagers = nullptr)
      : worker("TEAM") {
    worker.start();
    worker.waitStarted();
    loop.call([&] {
      client = std::make_unique<TestClient>(loop, worker, flags, realProtocol);
      client->resolverFactory = std::move(resolvers);
      if (holdPersonas)
        client->personaFactory = [](UCC::UI::NetClient* net, uint64_t uid) { return new HeldPersona(net, uid); };
      if (personas)
        client->personaFactory = std::move(personas);
      client->phoneManagerFactory = std::move(phoneManagers);
      client->init(0, std::string(), false);
    });
  }
  ~TwoLoops() {
    loop.call([&] { client.reset(); });
    worker.stop(true);
  }

  UCC::UI::NetClient* net() const { return client->net(); }
  // Runs fn on the worker and waits for it.
  void onWorker(const std::function<void()>& fn) {
    std::promise<void> done;
    worker.post([&] {
      fn();
      done.set_value();
    });
    done.get_future().wait();
  }
  // Lets everything queued on the worker, then on the loop, run.
  void settle() {
    onWorker([] {});
    loop.sync();
  }
  // Connects as the account with that user id (with neither login nor
  // password when anonymous) and plays the states up to an established
  // connection.
  void logIn(uint64_t uid, bool anonymous = false) {
    client->protocol->uid = uid;
    loop.call([&] {
      if (!anonymous) {
        client->connection.login = "1001";
        client->connection.password = "pw";
      }
      client->connect();
    });
    for (uint32_t state : {1u, 3u, 4u, 5u})
      listener([&](UCC::Client::Listener& l) { l.uccStateChanged(state); });
    settle();
  }
  // Plays a protocol-client callback on the worker.
  void listener(const std::function<void(UCC::Client::Listener&)>& fn) {
    onWorker([&] { fn(*client->protocol->listener); });
  }

  ASIO::Processor worker;
  ChatLoop loop;
  std::unique_ptr<TestClient> client;
};

}  // namespace ucc_ui_test
