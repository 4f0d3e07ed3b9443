// The object model's two loops for the chat benches: the main persona
// logged in and ready, with group chats resolved and unlocked on the
// network side; and a counter the UI steps raise, which the bench waits on.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

#include "TwoLoops.h"
#include "ucc/ui/AChatInfo.h"
#include "ucc/ui/DefaultResolver.h"

namespace chat_bench {

constexpr uint64_t kMe = 77;

inline UCC::UserChatID chatOf(int i) {
  return UCC::UserChatID{0x1000000000000001ull, static_cast<uint64_t>(i + 1), kMe};
}

struct Loops {
  explicit Loops(int chats) : loops(0, false, [](UCC::UI::NetClient* net) { return new UCC::UI::DefaultResolver(net); }) {
    loops.logIn(kMe);
    loops.onWorker([&] {
      UCC::UI::Resolver* r = loops.net()->resolvers()[0].second;
      for (int i = 0; i < chats; ++i) {
        UCC::UI::AChatInfo* chat = r->getChat(chatOf(i), 0, false);
        chat->flags |= UCC::UI::AObjectInfo::kLoaded | UCC::UI::AObjectInfo::kResolved;
      }
      r->unlock();
    });
    loops.settle();
    loops.settle();
  }
  UCC::UI::Resolver& resolver() { return *loops.net()->resolvers()[0].second; }
  ucc_ui_test::TwoLoops loops;
};

inline void waitFor(const std::atomic<int>& done, int count) {
  while (done.load(std::memory_order_relaxed) < count)
    std::this_thread::yield();
}

}  // namespace chat_bench
