// The video engine's worker and the renderer's default tick on it.
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <mutex>
#include <thread>

#include "common/EventLoop.h"
#include "common/Logger.h"
#include "voip/vie/Renderer.h"
#include "voip/vie/ViEEngine.h"

namespace gn {
namespace ViE {

class Engine::EventLoopHost {
 public:
  // Without a thread of its own the loop is run by its engine's threads.
  explicit EventLoopHost(bool ownThread = true) : loop(true) {
    if (ownThread) thread = std::thread([this] { loop.doLoop(); });
  }
  bool onLoopThread() const { return std::this_thread::get_id() == thread.get_id(); }

  ASIO::EventLoop loop;
  std::thread thread;
};

namespace {

void endLoop(Engine::EventLoopHost* host) {
  host->loop.stop();
  if (!host->thread.joinable()) {
    delete host;
    return;
  }
  if (host->onLoopThread()) {
    // The engine went inside one of its own jobs: the loop ends after it,
    // and its small host is left behind rather than destroyed under itself.
    host->thread.detach();
    return;
  }
  host->thread.join();
  delete host;
}

// Arms one timer at a time on the worker. A tick armed before a cancel (or
// before the ticker went) finds its generation stale and does nothing.
class LoopTicker : public Renderer::Ticker {
 public:
  explicit LoopTicker(std::weak_ptr<Engine::EventLoopHost> loop)
      : m_loop(std::move(loop)), m_state(std::make_shared<State>()) {}
  ~LoopTicker() override { cancel(); }

  void arm(uint32_t periodMs, std::function<void()> fire) override {
    auto loop = m_loop.lock();
    if (!loop) return;
    uint64_t generation = 0;
    {
      std::lock_guard<std::recursive_mutex> guard(m_state->mutex);
      generation = ++m_state->generation;
    }
    auto timer = std::make_shared<boost::asio::steady_timer>(loop->loop.m_ioService);
    timer->expires_after(std::chrono::milliseconds(periodMs));
    timer->async_wait([timer, state = m_state, generation, fire = std::move(fire)](const auto& error) {
      if (error) return;
      // Held while firing: a cancel on another thread waits until the tick
      // is over, so that nothing it reaches goes away under it.
      std::lock_guard<std::recursive_mutex> guard(state->mutex);
      if (state->generation != generation) return;
      fire();
    });
  }

  void cancel() override {
    std::lock_guard<std::recursive_mutex> guard(m_state->mutex);
    ++m_state->generation;
  }

 private:
  struct State {
    std::recursive_mutex mutex;
    uint64_t generation = 0;
  };
  std::weak_ptr<Engine::EventLoopHost> m_loop;
  std::shared_ptr<State> m_state;
};

}  // namespace

std::shared_ptr<Engine::EventLoopHost> Engine::eventLoop() {
  std::lock_guard<std::mutex> guard(m_loopLock);
  if (!m_loop) m_loop = std::shared_ptr<EventLoopHost>(new EventLoopHost(), endLoop);
  return m_loop;
}

void Engine::useOwnLoopThreads() {
  std::lock_guard<std::mutex> guard(m_loopLock);
  if (!m_loop) m_loop = std::shared_ptr<EventLoopHost>(new EventLoopHost(false), endLoop);
}

ASIO::EventLoop* Engine::engineLoop() { return &eventLoop()->loop; }

void Engine::post(std::function<void()> job) {
  if (!job) return;
  eventLoop()->loop.post([job = std::move(job)] {
    // An error of a job is its own: the worker goes on with the next one.
    try {
      job();
    } catch (const std::exception& error) {
      LOG_FLT("Video engine job failed: %s", error.what());
    }
  });
}

std::unique_ptr<Renderer::Ticker> Renderer::engineTicker() {
  auto engine = Engine::instance();
  return std::make_unique<LoopTicker>(engine ? engine->eventLoop() : nullptr);
}

}  // namespace ViE
}  // namespace gn
