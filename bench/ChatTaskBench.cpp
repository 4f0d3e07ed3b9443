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
#include "ChatBenchLoops.h"
#include "ucc/ui/AChatInfo.h"
#include "ucc/ui/DefaultResolver.h"
#include "ucc/ui/ResolvTask.h"

namespace {

using namespace UCC::UI;
using chat_bench::chatOf;

constexpr int kTasks = 10000;
constexpr int kChats = 200;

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

chat_bench::Loops& loops() {
  static chat_bench::Loops l(kChats);
  return l;
}

void waitDone(int tasks) { chat_bench::waitFor(g_done, tasks); }

void BM_ResolverTasks(benchmark::State& state) {
  chat_bench::Loops& l = loops();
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
  chat_bench::Loops& l = loops();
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
