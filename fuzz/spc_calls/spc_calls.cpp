// Sequences of what the phone service can say about calls (CALL records,
// CONNECT-CALL, READY, connection states and losses), mixed with what the
// application does to its calls, handed to a softphone client. After every
// step no call may be in both lists or twice in one, the id map must match
// the active list, and at the end every call the client ever made is either
// still in exactly one list or was finished exactly once.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/Processor.h"
#include "spc/ACall.h"
#include "spc/AClient.h"
#include "support/ByteInput.h"
#include "support/QuietLog.h"

namespace fuzz_spc_calls {

// A softphone client whose UI thread and clock the input drives, and which keeps a tally of the
// calls it has seen and how often each was finished.
class Client : public SPC::AClient {
 public:
  explicit Client(ASIO::Processor& processor) : AClient(processor) { createComponents(); }
  // Called here and not left to the base destructor: virtual calls made during shutdown still
  // reach the overrides below, and their members still exist.
  ~Client() override { shutdown(); }

  void postToUIThread(std::function<void()> task) override { tasks.push_back(std::move(task)); }
  // Swapping the queue out first means a task posted by a running task waits for the next turn,
  // and push_back never touches the deque being walked.
  void turn() {
    std::deque<std::function<void()>> batch;
    batch.swap(tasks);
    for (auto& t : batch) t();
  }
  // Safe to call twice for one call, as onNewCall and run() may both report it: a known call keeps
  // its count. Null is ignored.
  void track(SPC::ACall* call) {
    if (call && !seen.count(call)) {
      seen[call] = 0;
      held.emplace_back(call);
    }
  }
  void onNewCall(SPC::ACall* call) override { track(call); }
  void onCallFinished(SPC::ACall* call, const std::string&) override { ++seen[call]; }
  uint64_t uptimeMs() const override { return nowMs; }

  std::deque<std::function<void()>> tasks;
  // Times each call was finished, 0 while it is still expected in a list.
  std::map<const SPC::ACall*, int> seen;
  // References kept to the end, so no tracked call's address is reused for a new call and mistaken
  // for the old one in seen.
  std::vector<RefObj::Ptr> held;
  uint64_t nowMs = 100000;
};

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "spc_calls: %s\n", what);
  __builtin_trap();
}

// Both lists are joined and sorted, so equal neighbours reveal a call held twice in one list as
// well as one held in both.
void checkLists(const Client& c) {
  std::vector<const SPC::ACall*> all(c.activeCalls().begin(), c.activeCalls().end());
  all.insert(all.end(), c.pendingCalls().begin(), c.pendingCalls().end());
  std::vector<const SPC::ACall*> sorted = all;
  std::sort(sorted.begin(), sorted.end());
  if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) fail("a call in two lists");
  // Two active calls sharing an id also fail here, since findCall can return only one of them.
  for (const SPC::ACall* call : c.activeCalls())
    if (c.findCall(call->id()) != call) fail("an active call not filed under its id");
  for (const SPC::ACall* call : c.pendingCalls())
    if (call->id() != 0) fail("a pending call with an id");
}

using Input = Fuzz::ByteInput;

const char* const kRemotes[] = {"15550001", "15550002", "", "15551234567"};
const char* const kDestinations[] = {"", "cconf:1", "gcconf:1", "meeting:12_34", "vmail:2", "gcconf:2", "bad"};
const char* const kReasons[] = {"", "busy", "detached:transfered", "lost"};

// Indexes the active calls first, then the pending ones: with 2 active and 1 pending, b = 5 gives
// 5 % 3 = 2, the pending call. Null when there are none.
SPC::ACall* pick(Client& c, uint8_t b) {
  std::vector<SPC::ACall*> calls(c.activeCalls().begin(), c.activeCalls().end());
  calls.insert(calls.end(), c.pendingCalls().begin(), c.pendingCalls().end());
  return calls.empty() ? nullptr : calls[b % calls.size()];
}

void run(const uint8_t* data, size_t size) {
  // Declared before the client, so it outlives the client's shutdown.
  ASIO::Processor processor("PHONE");  // never started: commands stay queued
  Client c(processor);
  SPC::AClient::ConnectSettings s;
  s.url = "wss://phone.quorvane.test/spm/";
  s.phone = "15551234567";
  s.subscriptionId = "1001";
  c.connect(s, true);
  Input in(data, size);
  while (!in.empty()) {
    const uint8_t op = in.byte();
    switch (op % 12) {
      case 0:
      case 1:
      case 2: {
        SPP::CallInfo info;
        // Ids stay within 0 to 7 so that records, connects and requests often hit the same call.
        info.id = in.byte() % 8;
        info.direction = in.byte() % 3;
        info.status = in.byte() % 7;
        // One byte picks three fields: 0x86 gives remote 2 (empty), destination 33 % 7 = 5
        // ("gcconf:2") and master set.
        const uint8_t f = in.byte();
        info.remote = kRemotes[f % 4];
        info.destination = kDestinations[(f >> 2) % 7];
        info.master = (f & 0x80) != 0;
        info.reason = kReasons[in.byte() % 4];
        c.onCall(info);
        break;
      }
      case 3:
        c.onConnectCall(in.byte() % 8);
        break;
      case 4:
        c.onReady("15551234567");
        break;
      case 5:
        c.setState(static_cast<SPC::AClient::State>(in.byte() % 5));
        break;
      case 6:
        c.onServerLost();
        break;
      case 7: {
        SPC::CallRequest r;
        const uint8_t f = in.byte();
        r.to = kRemotes[f % 4];
        r.destinationKind = 1 + (f >> 2) % 5;
        r.destinationValue = "1";
        r.masterId = (f & 0x40) ? in.byte() % 8 : 0;
        r.transferOf = (f & 0x80) ? in.byte() % 8 : 0;
        r.intent = (f & 0x20) ? 2 : 1;
        c.track(c.startCall(r));
        break;
      }
      case 8: {
        const uint8_t f = in.byte();
        if (SPC::ACall* call = pick(c, in.byte())) {
          // Holds the call through the action, which may make the client drop its own reference.
          RefObj::Ptr hold(call);
          // The flags overlap the action number: f = 26 gives 26 % 7 = 5, a detach with both flags
          // true.
          switch (f % 7) {
            case 0: call->drop(f & 8); break;
            case 1: call->hangup(f & 8); break;
            case 2: call->hangupWithRelated(f & 8); break;
            case 3: call->makeMaster(); break;
            case 4: call->answer(f & 8, ""); break;
            case 5: call->detach(f & 8, f & 16); break;
            default: call->postChanged(); break;
          }
        }
        break;
      }
      case 9:
        c.turn();
        break;
      case 10:
        c.nowMs += 1000u * in.byte();
        break;
      default:
        c.forceReconnect();
        break;
    }
    checkLists(c);
  }
  // Runs what the last steps queued before the final count; tasks posted during this turn stay
  // unrun.
  c.turn();
  checkLists(c);
  for (const auto& [call, finished] : c.seen) {
    const bool listed = std::find(c.activeCalls().begin(), c.activeCalls().end(), call) != c.activeCalls().end() ||
                        std::find(c.pendingCalls().begin(), c.pendingCalls().end(), call) != c.pendingCalls().end();
    if (finished > 1) fail("a call finished twice");
    if (listed && finished) fail("a finished call still listed");
    if (!listed && !finished) fail("a call lost without being finished");
  }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz::quietLog();
  run(data, size);
  return 0;
}

}  // namespace fuzz_spc_calls
