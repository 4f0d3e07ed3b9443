// Posts per second into the UI thread's loop from 1 and 8 threads, beside
// g_main_context_invoke on the same loop and boost::asio::post to one
// io_context thread. Each posted callable bumps its poster's counter; a
// poster's time includes waiting until all its callables have run.
#include <benchmark/benchmark.h>
#include <glib.h>

#include <atomic>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <future>
#include <thread>

#include "application/MessageLoop.h"
#include "application/MessageWindow.h"

namespace {

GMainContext* g_uiContext = nullptr;
boost::asio::io_context g_io;

void waitFor(const std::atomic<int64_t>& done, int64_t expected) {
  while (done.load(std::memory_order_acquire) < expected) std::this_thread::yield();
}

void BM_RunOnUIThread(benchmark::State& state) {
  std::atomic<int64_t> done{0};
  int64_t posted = 0;
  for (auto _ : state) {
    Application::runOnUIThread([&done] { done.fetch_add(1, std::memory_order_release); });
    ++posted;
  }
  waitFor(done, posted);
  state.SetItemsProcessed(posted);
}

gboolean bump(gpointer data) {
  static_cast<std::atomic<int64_t>*>(data)->fetch_add(1, std::memory_order_release);
  return G_SOURCE_REMOVE;
}

void BM_GMainContextInvoke(benchmark::State& state) {
  std::atomic<int64_t> done{0};
  int64_t posted = 0;
  for (auto _ : state) {
    g_main_context_invoke(g_uiContext, bump, &done);
    ++posted;
  }
  waitFor(done, posted);
  state.SetItemsProcessed(posted);
}

void BM_AsioPost(benchmark::State& state) {
  std::atomic<int64_t> done{0};
  int64_t posted = 0;
  for (auto _ : state) {
    boost::asio::post(g_io, [&done] { done.fetch_add(1, std::memory_order_release); });
    ++posted;
  }
  waitFor(done, posted);
  state.SetItemsProcessed(posted);
}

BENCHMARK(BM_RunOnUIThread)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_GMainContextInvoke)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_AsioPost)->Threads(1)->Threads(8)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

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

  benchmark::RunSpecifiedBenchmarks();

  Application::postQuitMessage(0);
  ui.join();
  work.reset();
  io.join();
  benchmark::Shutdown();
  return 0;
}
