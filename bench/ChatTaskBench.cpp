// 10,000 resolver tasks spread over 200 resolved chats, from enqueue on the
// network worker to their UI step on the chat loop, beside bare
// boost::asio::post of as many handlers to the worker, each posting its UI
// step to the same loop. Goals: at most 10 times the bare posts; 10,000
// tasks at most 12 times as long as 1,000.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <boost/asio/post.hpp>
#include <string>

#include "BenchRatios.h"
#include "TwoLoops.h"
#include "ucc/ui/AChatInfo.h"
#include "ucc/ui/DefaultResolver.h"
#include "ucc/ui/ResolvTask.h"

namespace {

using namespace UCC::UI;

constexpr int kTasks = 10000;
constexpr int kChats = 200;
constexpr uint64_t kMe = 77;

std::atomic<int> g_done{0};

// A task that names a chat, as a chat event does.
class ChatStep : public ResolvTask {
 public:
  explicit ChatStep(const UCC::UserChatID& chat) : m_chat(chat) {}
  void requestObjects(Resolver& r) override { m_info = r.getChat(m_chat, 0, false); }
  bool isReady(Resolver&) override { return m_info->resolved(); }
  void ui_exec(NetClient&, uint64_t) override { g_done.fetch_add(1, std::memory_order_relaxed); }
  std::string describe() const override { return "ChatStep"; }

 private:
  UCC::UserChatID m_chat;
  AChatInfo* m_info = nullptr;
};

UCC::UserChatID chatOf(int i) { return UCC::UserChatID{0x1000000000000001ull, static_cast<uint64_t>(i + 1), kMe}; }

struct Loops {
  Loops() : loops(0, false, [](NetClient* net) { return new DefaultResolver(net); }) {
    loops.client->protocol->uid = kMe;
    loops.loop.call([&] {
      loops.client->connection.login = "1001";
      loops.client->connection.password = "pw";
      loops.client->connect();
    });
    for (uint32_t state : {1u, 3u, 4u, 5u})
      loops.listener([&](UCC::Client::Listener& l) { l.uccStateChanged(state); });
    loops.settle();
    // The chats resolved and unlocked, the persona ready.
    loops.onWorker([&] {
      Resolver* r = loops.net()->resolvers()[0].second;
      for (int i = 0; i < kChats; ++i) {
        AChatInfo* chat = r->getChat(chatOf(i), 0, false);
        chat->flags |= AObjectInfo::kLoaded | AObjectInfo::kResolved;
      }
      r->unlock();
    });
    loops.settle();
    loops.settle();
  }
  ucc_ui_test::TwoLoops loops;
};

Loops& loops() {
  static Loops l;
  return l;
}

void waitDone(int tasks) {
  while (g_done.load(std::memory_order_relaxed) < tasks)
    std::this_thread::yield();
}

void BM_ResolverTasks(benchmark::State& state) {
  Loops& l = loops();
  for (auto _ : state) {
    const int tasks = static_cast<int>(state.range(0));
    g_done = 0;
    l.loops.worker.post([&l, tasks] {
      Resolver* r = l.loops.net()->resolvers()[0].second;
      for (int i = 0; i < tasks; ++i)
        r->addTask(new ChatStep(chatOf(i % kChats)));
    });
    waitDone(tasks);
  }
}
BENCHMARK(BM_ResolverTasks)->Arg(1000)->Arg(kTasks)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime();

void BM_BarePosts(benchmark::State& state) {
  Loops& l = loops();
  for (auto _ : state) {
    g_done = 0;
    for (int i = 0; i < kTasks; ++i)
      boost::asio::post(l.loops.worker.m_ioService, [&l] {
        l.loops.loop.post([] { g_done.fetch_add(1, std::memory_order_relaxed); });
      });
    waitDone(kTasks);
  }
}
BENCHMARK(BM_BarePosts)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  qrv_bench::MedianReporter reporter;
  qrv_bench::run(reporter, argc, argv);
  qrv_bench::MedianReporter::printRatioHeader("ours", "yardstick");
  reporter.printRatio("10,000 tasks to the UI loop (goal >= 0.1)", "BM_ResolverTasks/10000", "BM_BarePosts");
  const double small = reporter.median("BM_ResolverTasks/1000");
  const double large = reporter.median("BM_ResolverTasks/10000");
  if (small > 0)
    std::printf("10,000 tasks take %.2f times 1,000 (goal <= 12)\n", large / small);
  return 0;
}
