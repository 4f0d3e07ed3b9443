// The main persona of a network client on the two loops, logged in,
// connected and (unless asked otherwise) unlocked, with one group chat known
// and resolved on both sides; resolve requests are recorded and their
// replies played by the test.
#pragma once

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "TwoLoops.h"
#include "ucc/ui/AChatInfo.h"
#include "ucc/ui/ANetUserInfo.h"
#include "ucc/ui/DefaultResolver.h"
#include "ucc/ui/RequestTracker.h"
#include "ucp/pkt/KVPacket.h"

namespace ucc_ui_test {

using namespace UCC::UI;
using UCC::Client;
using UCC::UserChatID;
using UCP::PKT::KVPacket;
using Lines = std::vector<std::string>;

constexpr uint64_t kMe = 77;
inline const UserChatID kRoom{0x1000000000000001ull, 0x22, kMe};
inline const UserChatID kOther{0x1000000000000001ull, 0x23, kMe};
inline const UserChatID kPhoneChat{kMe, 0x0100000000000005ull, kMe};

// A packet the test writes entries into.
class Entries : public KVPacket {
 public:
  explicit Entries(uint32_t type = UCP::PKT::TypeOk) : KVPacket(type, 0, 256) {}
  // A group's opening entry: a marker that carries the group's key.
  void putGroupStart(uint32_t number) {
    const uint8_t key[4] = {static_cast<uint8_t>(number), static_cast<uint8_t>(number >> 8),
                            static_cast<uint8_t>(number >> 16), 0};
    Utils::Buffer::append(key, sizeof key);
    const uint32_t total = size();
    std::memcpy(mutableData(), &total, sizeof total);
  }
};

// Copies of the three records of the client root, with each chat copy's
// serial (a process-wide number) left out, and the activity edges only
// when asked for (resolving raises and lowers the activity too).
inline Lines seen(TestClient& c, bool withIO) {
  Lines out;
  for (const auto& l : c.uiLog.lines())
    if (withIO || l.rfind("io ", 0) != 0)
      out.push_back("ui " + l);
  for (auto l : c.chatLog.lines()) {
    const size_t at = l.find(" serial ");
    if (l.rfind("chat ", 0) == 0 && at != std::string::npos)
      l = "sync " + l.substr(5, at - 5);
    out.push_back(l);
  }
  for (const auto& l : c.hookLog.lines())
    out.push_back("hook " + l);
  return out;
}

// The main persona kMe logged in, connected and unlocked on channel 0 (or
// still locked), with kRoom known and resolved on both sides.
class Harness {
 public:
  explicit Harness(bool unlock = true, uint32_t flags = 0, bool anonymous = false)
      : loops(flags, false, [this](NetClient* net) { return new QueueResolver(net, sent); }, !unlock) {
    loops.logIn(kMe, anonymous);
    if (unlock)
      net([&] { r().unlock(); });
    loops.client->addChat(kRoom);
    net([&] { r().getChat(kRoom, 0, false); });
    resolveAll();
    clear();
  }

  Resolver& r() { return *loops.net()->resolvers()[0].second; }
  // Runs fn on the worker, then lets both loops catch up (a posted run may
  // post again).
  void net(const std::function<void()>& fn) {
    loops.onWorker(fn);
    for (int i = 0; i < 3; ++i)
      loops.settle();
  }
  void call(const std::function<void(Client::Listener&)>& fn) {
    net([&] { fn(*loops.client->protocol->listener); });
  }
  // Plays a resolve reply that knows every pending chat and user.
  void resolveAll() {
    net([&] {
      for (AChatInfo* c = r().pendingChatsHead(); c; c = c->next)
        c->flags |= AObjectInfo::kLoaded;
      for (ANetUserInfo* u = r().pendingUsersHead(); u; u = u->next)
        u->flags |= AObjectInfo::kResolved;
      r().onResolveCompleted();
    });
  }
  void clear() {
    loops.client->uiLog.clear();
    loops.client->chatLog.clear();
    loops.client->hookLog.clear();
    sent.clear();
  }
  // A tracker for the cookie that records the state of its report.
  void track(uint32_t cookie) {
    loops.loop.call([&] {
      Record* log = &loops.client->hookLog;
      loops.client->requestTrackers().add(new F1RequestTracker(cookie, [log, cookie](const UCC::ProgressStatus& s) {
        log->add("tracker " + std::to_string(cookie) + " state " + std::to_string(s.state) + " [" + s.text + "]");
      }));
    });
  }
  Lines seen(bool withIO = false) { return ucc_ui_test::seen(*loops.client, withIO); }
  AChatInfo* info(const UserChatID& id) {
    AChatInfo* found = nullptr;
    loops.onWorker([&] { found = r().findChat(id); });
    return found;
  }

  Record sent;
  TwoLoops loops;
};

}  // namespace ucc_ui_test
