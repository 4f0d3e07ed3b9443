// Callables posted from 1 and 8 threads into the UI thread's loop, beside
// g_main_context_invoke on the same loop and boost::asio::post to one
// io_context thread. One round: 65,536 posts shared out among the posting
// threads, timed from their start until the last callable has run on the
// receiving thread. Each callable checks that its poster's callables arrive
// in posting order; a round that finds one out of order fails the run.
#include <benchmark/benchmark.h>
#include <glib.h>

#include <atomic>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "BenchRatios.h"
#include "application/MessageLoop.h"
#include "application/MessageWindow.h"

namespace {

constexpr int64_t kPostsPerRound = 65536;
constexpr int kMaxThreads = 8;

GMainContext* g_uiContext = nullptr;
boost::asio::io_context g_io;

// What the callables of a round record; touched only on the receiving thread,
// except `done`, which the timing thread waits on.
struct Round {
  int64_t next[kMaxThreads] = {};
  int64_t outOfOrder = 0;
  int64_t target = 0;
  std::atomic<int64_t> done{0};

  void reset(int64_t posts) {
    for (int64_t& n : next) n = 0;
    outOfOrder = 0;
    target = posts;
    done.store(0);
  }
  // On the receiving thread.
  void ran(int thread, int64_t seq) {
    if (next[thread] != seq) ++outOfOrder;
    next[thread] = seq + 1;
    const int64_t now = done.load(std::memory_order_relaxed) + 1;
    done.store(now, std::memory_order_release);
    if (now == target) done.notify_one();
  }
  void waitUntilDone() {
    for (int64_t seen = done.load(std::memory_order_acquire); seen < target;
         seen = done.load(std::memory_order_acquire))
      done.wait(seen, std::memory_order_acquire);
  }
};

Round g_round;

// Threads that post together when a round starts: thread t calls
// post(t, seq) for seq 0, 1, ... count-1.
class Posters {
 public:
  using Post = std::function<void(int thread, int64_t seq)>;

  Posters(int threads, int64_t perThread, Post post) : m_perThread(perThread), m_post(std::move(post)) {
    for (int t = 0; t < threads; ++t) m_threads.emplace_back([this, t] { loop(t); });
  }
  ~Posters() {
    {
      std::lock_guard lock(m_mutex);
      m_stop = true;
      ++m_generation;
    }
    m_wake.notify_all();
    for (auto& t : m_threads) t.join();
  }
  // Starts a round; the caller waits for its callables to have run.
  void start() {
    {
      std::lock_guard lock(m_mutex);
      ++m_generation;
    }
    m_wake.notify_all();
  }

 private:
  void loop(int t) {
    uint64_t seen = 0;
    for (;;) {
      {
        std::unique_lock lock(m_mutex);
        m_wake.wait(lock, [&] { return m_generation != seen; });
        seen = m_generation;
        if (m_stop) return;
      }
      for (int64_t i = 0; i < m_perThread; ++i) m_post(t, i);
    }
  }

  const int64_t m_perThread;
  const Post m_post;
  std::mutex m_mutex;
  std::condition_variable m_wake;
  uint64_t m_generation = 0;  // guarded by m_mutex
  bool m_stop = false;        // guarded by m_mutex
  std::vector<std::thread> m_threads;
};

void runRounds(benchmark::State& state, const Posters::Post& post) {
  const int threads = static_cast<int>(state.range(0));
  const int64_t perThread = kPostsPerRound / threads;
  Posters posters(threads, perThread, post);
  int64_t outOfOrder = 0;
  for (auto _ : state) {
    g_round.reset(perThread * threads);
    posters.start();
    g_round.waitUntilDone();
    outOfOrder += g_round.outOfOrder;
  }
  if (outOfOrder)
    state.SkipWithError("callables of one posting thread ran out of order");
  state.SetItemsProcessed(state.iterations() * perThread * threads);
}

void BM_RunOnUIThread(benchmark::State& state) {
  runRounds(state, [](int t, int64_t i) { Application::runOnUIThread([t, i] { g_round.ran(t, i); }); });
}

// The thread and the sequence number travel in the callback's pointer, so
// that this side allocates nothing beyond GLib's own source.
gboolean ranFromGLib(gpointer data) {
  const auto packed = reinterpret_cast<uintptr_t>(data);
  g_round.ran(static_cast<int>(packed >> 32), static_cast<int64_t>(packed & 0xFFFFFFFFu));
  return G_SOURCE_REMOVE;
}

void BM_GMainContextInvoke(benchmark::State& state) {
  runRounds(state, [](int t, int64_t i) {
    g_main_context_invoke(g_uiContext, ranFromGLib,
                          reinterpret_cast<gpointer>((static_cast<uintptr_t>(t) << 32) | static_cast<uintptr_t>(i)));
  });
}

void BM_AsioPost(benchmark::State& state) {
  runRounds(state, [](int t, int64_t i) { boost::asio::post(g_io, [t, i] { g_round.ran(t, i); }); });
}

BENCHMARK(BM_RunOnUIThread)->Arg(1)->Arg(8)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_GMainContextInvoke)->Arg(1)->Arg(8)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_AsioPost)->Arg(1)->Arg(8)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  // The UI thread owns the main context, so g_main_context_invoke from the
  // posters queues to it instead of running the callback in place.
  std::promise<void> ready;
  std::thread ui([&ready] {
    Application::MessageWindow window;
    g_uiContext = static_cast<GMainContext*>(window.context());
    ready.set_value();
    Application::runMessageLoop();
  });
  ready.get_future().wait();

  auto work = boost::asio::make_work_guard(g_io);
  std::thread io([] { g_io.run(); });

  qrv_bench::MedianReporter reporter;
  qrv_bench::run(reporter, argc, argv);

  Application::postQuitMessage(0);
  ui.join();
  work.reset();
  io.join();

  std::printf("\nEach round: %lld posts shared out among the posting threads, timed until the last "
              "has run.\n",
              static_cast<long long>(kPostsPerRound));
  qrv_bench::MedianReporter::printRatioHeader("runOnUIThread", "asio::post");
  reporter.printRatio("1 posting thread", "BM_RunOnUIThread/1", "BM_AsioPost/1");
  reporter.printRatio("8 posting threads", "BM_RunOnUIThread/8", "BM_AsioPost/8");
  qrv_bench::MedianReporter::printRatioHeader("runOnUIThread", "g_main_context_invoke");
  reporter.printRatio("1 posting thread", "BM_RunOnUIThread/1", "BM_GMainContextInvoke/1");
  reporter.printRatio("8 posting threads", "BM_RunOnUIThread/8", "BM_GMainContextInvoke/8");
  return 0;
}
