// A login replayed through the protocol listener: 10,000 roster users, then
// 10,000 history messages over 200 resolved chats, from the listener's
// callbacks on the network worker to their UI steps on the chat loop,
// beside bare boost::asio::post of as many handlers to the worker, each
// posting its UI step to the same loop. Goal: at most 10 times the bare
// posts.
#include <benchmark/benchmark.h>

#include <atomic>
#include <boost/asio/post.hpp>
#include <cstdio>
#include <string>
#include <thread>

#include "BenchRatios.h"
#include "ChatBenchLoops.h"
#include "ucc/Messages.h"
#include "ucc/RosterContactInfo.h"
#include "ucc/ui/AChat.h"
#include "ucc/ui/AChatInfo.h"
#include "ucc/ui/DefaultResolver.h"

namespace {

using namespace UCC::UI;
using chat_bench::chatOf;

constexpr int kUsers = 10000;
constexpr int kMessages = 10000;
constexpr int kChats = 200;

std::atomic<int> g_done{0};

// A chat's history that only counts what reaches it.
class CountingMessages : public ChatMessagesManager {
 public:
  void addMessage(const MessageInfo&, bool, bool) override { g_done.fetch_add(1, std::memory_order_relaxed); }
};

class CountingChat : public AChat {
 public:
  explicit CountingChat(AChatInfo* info) : AChat(info) {}
  ChatMessagesManager& messages() override { return m_counted; }

 private:
  CountingMessages m_counted;
};

// The chats also have their chat objects on the UI side.
struct Loops : chat_bench::Loops {
  Loops() : chat_bench::Loops(kChats) {
    loops.loop.call([&] {
      for (int i = 0; i < kChats; ++i) {
        auto* info = new AChatInfo(chatOf(i), 2);
        loops.client->addChatObject(new CountingChat(info));
        info->release();
      }
    });
  }
};

Loops& loops() {
  static Loops l;
  return l;
}

void waitDone(int count) { chat_bench::waitFor(g_done, count); }

void BM_ListenerLogin(benchmark::State& state) {
  Loops& l = loops();
  uint64_t round = 0;
  for (auto _ : state) {
    // New users each round, so that each round makes their informations.
    const uint64_t firstUser = 1000000 + round * kUsers;
    const uint64_t firstStamp = (uint64_t{1700000000} + round) << 32;
    ++round;
    g_done = 0;
    l.loops.worker.post([&l, firstUser, firstStamp] {
      UCC::Client::Listener& listener = *l.loops.client->protocol->listener;
      for (int i = 0; i < kUsers; ++i) {
        RefObj::Ptr hold = RefObj::Ptr::adopt(new UCC::RosterContactInfo());
        auto* contact = const_cast<UCC::RosterContactInfo*>(hold.as<UCC::RosterContactInfo>());
        contact->uid = firstUser + static_cast<uint64_t>(i);
        contact->groupId = 1;
        contact->firstName = "First";
        contact->lastName = "Last";
        listener.uccUserInfo(0, contact, 0);
      }
      for (int i = 0; i < kMessages; ++i) {
        RefObj::Ptr hold = RefObj::Ptr::adopt(new UCC::ChatMessage());
        auto* m = const_cast<UCC::ChatMessage*>(hold.as<UCC::ChatMessage>());
        m->chat = chatOf(i % kChats);
        m->sender = firstUser + static_cast<uint64_t>(i % kUsers);
        m->text = "history";
        m->stamp = firstStamp + static_cast<uint64_t>(i + 1);
        m->edited = m->stamp;
        m->loaded = true;
        listener.uccChatMessage(0, m);
      }
    });
    waitDone(kMessages);
  }
}
BENCHMARK(BM_ListenerLogin)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime();

void BM_BarePosts(benchmark::State& state) {
  Loops& l = loops();
  for (auto _ : state) {
    g_done = 0;
    for (int i = 0; i < kUsers + kMessages; ++i)
      boost::asio::post(l.loops.worker.m_ioService, [&l] {
        l.loops.loop.post([] { g_done.fetch_add(1, std::memory_order_relaxed); });
      });
    waitDone(kUsers + kMessages);
  }
}
BENCHMARK(BM_BarePosts)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  qrv_bench::MedianReporter reporter;
  qrv_bench::run(reporter, argc, argv);
  qrv_bench::MedianReporter::printRatioHeader("ours", "yardstick");
  reporter.printRatio("a login of 10,000 users and 10,000 messages to the UI loop (goal >= 0.1)", "BM_ListenerLogin",
                      "BM_BarePosts");
  return 0;
}
