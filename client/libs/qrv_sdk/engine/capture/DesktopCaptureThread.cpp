#include "capture/DesktopCaptureThread.h"

namespace {

// Captures nothing; see the header.
class NullDesktopCaptureThread final : public GNDesktopCaptureThread {
 public:
  explicit NullDesktopCaptureThread(uint32_t period) : m_period(period) {}
  void start() override { m_running = true; }
  void stop() override { m_running = false; }
  bool isRunning() const override { return m_running; }
  uint32_t periodMs() const override { return m_period; }
  std::atomic<int> references{1};

 private:
  const uint32_t m_period;
  std::atomic<bool> m_running{false};
};

std::atomic<GNDesktopCaptureThread*> g_global{nullptr};

}  // namespace

GNDesktopCaptureThread* GNDesktopCaptureThread::create(Listener*, uint32_t periodMs) {
  return new NullDesktopCaptureThread(periodMs);
}

void GNDesktopCaptureThread::release(GNDesktopCaptureThread* thread) {
  auto* t = static_cast<NullDesktopCaptureThread*>(thread);
  if (t && --t->references == 0) delete t;
}

void GNDesktopCaptureThread::setGlobal(GNDesktopCaptureThread* thread) { g_global.store(thread); }

GNDesktopCaptureThread* GNDesktopCaptureThread::global() { return g_global.load(); }
