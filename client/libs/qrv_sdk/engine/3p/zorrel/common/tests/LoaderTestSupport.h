// A loader that records what happens to it, and a loop runner, for the
// loader, proxy and TLS transport tests.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "common/EventLoop.h"
#include "common/HTTPLoader.h"
#include "common/RefObj.h"

namespace qrv_test {

class TestLoader : public ASIO::HTTPLoader {
 public:
  explicit TestLoader(ASIO::EventLoop& loop, Plugin* plugin = nullptr, uint32_t block = 4096)
      : HTTPLoader(loop, plugin, block) {}

  std::vector<uint32_t> states;
  uint32_t failKind = 0;
  int32_t failCode = 0;
  std::string failText;

  std::string body() {
    return std::string(reinterpret_cast<const char*>(getReadBuffer().data()),
                       getReadBuffer().size());
  }

 protected:
  void onStateChanged() override {
    states.push_back(getState());
    HTTPLoader::onStateChanged();
  }
  void onLoadFailed(uint32_t kind, int32_t code, const std::string& text) override {
    failKind = kind;
    failCode = code;
    failText = text;
    HTTPLoader::onLoadFailed(kind, code, text);
  }
};

// Runs the loop until done() or 20 s have passed, then a little longer so
// that closed connections let their protocols go.
template <class Done>
bool runUntil(ASIO::EventLoop& loop, Done done, int timeoutMs = 20000) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done() && std::chrono::steady_clock::now() < end) {
    loop.m_ioService.restart();
    loop.m_ioService.run_for(std::chrono::milliseconds(5));
  }
  bool ok = done();
  for (int i = 0; i < 6; ++i) {
    loop.m_ioService.restart();
    loop.m_ioService.run_for(std::chrono::milliseconds(5));
  }
  return ok;
}

// Starts a loader on url and runs it to a final state.
inline void load(ASIO::EventLoop& loop, TestLoader* loader, const std::string& url) {
  loader->setURL(url);
  loader->run();
  runUntil(loop, [loader]() { return loader->getState() >= 100; });
}

}  // namespace qrv_test
