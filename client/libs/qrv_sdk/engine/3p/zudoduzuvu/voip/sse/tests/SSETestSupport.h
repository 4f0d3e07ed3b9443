// A recording agent and a facade on a loop of its own, for the engine's
// tests against the local service.
#pragma once

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/Processor.h"
#include "qrv_test/LogCapture.h"
#include "qrv_test/Eventually.h"
#include "libnode/SessionMgr.h"
#include "voip/sse/SSEEngine.h"
#include "voip/sse/SSEFacade.h"

namespace sse_test {

using namespace std::chrono_literals;

using qrv_test::eventually;
using qrv_test::onLoop;

// The calls of several agents in the order they came.
struct Journal {
  std::mutex lock;
  std::vector<std::string> lines;
  void add(const std::string& line) {
    std::lock_guard<std::mutex> guard(lock);
    lines.push_back(line);
  }
  // Position of the first such line, -1 when none.
  int indexOf(const std::string& line) {
    std::lock_guard<std::mutex> guard(lock);
    for (size_t i = 0; i < lines.size(); ++i)
      if (lines[i] == line) return static_cast<int>(i);
    return -1;
  }
};

// Records every call as a line; keeps the last image. Called from the
// engine's task threads.
class RecordingAgent : public gn::ScreenSharingEngine::Agent {
 public:
  explicit RecordingAgent(std::string name = "", Journal* journal = nullptr)
      : m_name(std::move(name)), m_journal(journal) {}

  void onGNStreamStarted(uint32_t sid) override { add("started " + std::to_string(sid)); }
  void onPainterIdChanged(uint32_t id) override { add("painter-id " + std::to_string(id)); }
  void onGNStreamStopped(uint32_t sid) override { add("stopped " + std::to_string(sid)); }
  void onStreamData(const void* data, uint32_t size, uint32_t sender) override {
    add("data " + std::to_string(sender) + " " + std::string(static_cast<const char*>(data), size));
  }
  void onStreamProperty(uint32_t id, const void* data, uint32_t size) override {
    add("property " + std::to_string(id) + " " + std::string(static_cast<const char*>(data), size));
  }
  void onCursor(const gn::ScreenSharingEngine::CursorList& cursors) override {
    add("cursor " + std::to_string(cursors.size()));
  }
  void onScreenImage(const gn::ScreenSharingEngine::ScreenImage& image) override {
    std::lock_guard<std::mutex> guard(m_lock);
    m_image.assign(static_cast<size_t>(image.width) * image.height, 0);
    for (int32_t y = 0; y < image.height; ++y)
      std::memcpy(&m_image[static_cast<size_t>(y) * image.width],
                  reinterpret_cast<const uint8_t*>(image.pixels) + static_cast<size_t>(y) * image.stride,
                  static_cast<size_t>(image.width) * 4);
    m_width = image.width;
    m_height = image.height;
    ++images;
  }
  void onPainterChanged(const RefObj::Ptr& painter) override { add(painter ? "painter" : "no-painter"); }
  void onPainterUpdated() override { add("painter-updated"); }

  uint32_t pixel(int32_t x, int32_t y) {
    std::lock_guard<std::mutex> guard(m_lock);
    return x >= 0 && y >= 0 && x < m_width && y < m_height ? m_image[static_cast<size_t>(y) * m_width + x] : 0;
  }
  void add(const std::string& line) {
    if (m_journal) m_journal->add(m_name + line);
    std::lock_guard<std::mutex> guard(m_lock);
    m_lines.push_back(m_name + line);
  }
  bool has(const std::string& line) {
    std::lock_guard<std::mutex> guard(m_lock);
    for (const auto& l : m_lines)
      if (l == m_name + line) return true;
    return false;
  }
  size_t count(const std::string& line) {
    std::lock_guard<std::mutex> guard(m_lock);
    size_t n = 0;
    for (const auto& l : m_lines) n += l == m_name + line;
    return n;
  }
  std::vector<std::string> lines() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_lines;
  }

  std::atomic<int> images{0};

 private:
  std::string m_name;
  Journal* m_journal;
  std::mutex m_lock;
  std::vector<std::string> m_lines;
  std::vector<uint32_t> m_image;
  int32_t m_width = 0, m_height = 0;
};

// Counts the data-protocol sessions made and deleted while it lives.
struct SessionWatch {
  qrv_test::ScopedCapture log{Log::MA1};
  bool allGone() {
    size_t made = 0, gone = 0;
    for (const auto& m : log->messages()) {
      made += m.rfind("DP::Session::Session(", 0) == 0;
      gone += m.rfind("DP::Session::~Session(", 0) == 0;
    }
    return made == gone;
  }
};

// One side of a call: a facade on a loop of its own.
struct Side {
  explicit Side(const char* name) : loop(name) {
    loop.start();
    facade = std::make_unique<gn::SSE::ScreenSharingFacade>(nullptr, &loop);
    onLoop(loop, [this] {
      engine().setTiming(100, 50);
      engine().setOperationTiming(100, gn::SSE::Engine::kOperationLimitMs);
      engine().setHostNameSource([] { return std::string("host.example.org"); });
    });
  }
  ~Side() {
    if (!facade) {
      loop.stop(true);
      return;
    }
    facade.reset();
    // Released sessions are parked on this loop: the manager lets go of
    // them while it runs.
    for (int i = 0; i < 3; ++i) onLoop(loop, [] {});
    DP::SessionMgr::instance().releaseAll();
    for (int i = 0; i < 3; ++i) onLoop(loop, [] {});
    loop.stop(true);
  }
  gn::SSE::Engine& engine() { return facade->engine(); }
  // Both facades go; the sessions they parked are let go of while the loops
  // still run.
  static void closeBoth(Side& a, Side& b, SessionWatch& watch) {
    a.facade.reset();
    b.facade.reset();
    eventually([&] {
      for (Side* s : {&a, &b}) onLoop(s->loop, [] {});
      DP::SessionMgr::instance().releaseAll();
      return watch.allGone();
    });
  }
  template <class Call>
  auto run(Call call) -> decltype(call()) {
    return onLoop(loop, std::move(call));
  }
  uint32_t kind() {
    return run([this] { return engine().currentKind(); });
  }

  ASIO::Processor loop;
  std::unique_ptr<gn::SSE::ScreenSharingFacade> facade;
};

}  // namespace sse_test
