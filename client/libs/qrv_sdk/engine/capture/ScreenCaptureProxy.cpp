#include "capture/ScreenCaptureProxy.h"

#include <mutex>

#include "capture/GNDesktopCapture.h"
#include "capture/SharedItems.h"

namespace tb {

std::shared_ptr<capture::ScreenCapture> capture::ScreenCapture::instance() {
  // Built on first use without a lock: the first call comes from the UI
  // thread during start-up.
  static const std::shared_ptr<ScreenCaptureProxy> module = [] {
    auto made = std::make_shared<ScreenCaptureProxy>();
    made->registerModule();
    return made;
  }();
  return module;
}

ScreenCaptureProxy::ScreenCaptureProxy() : m_thread(GNDesktopCaptureThread::global()) {
  if (m_thread) return;
  m_thread = GNDesktopCaptureThread::Ref::adopt(GNDesktopCaptureThread::create(nullptr, kCapturePeriodMs));
  GNDesktopCaptureThread::setGlobal(m_thread.get());
  m_ownsThread = true;
}

ScreenCaptureProxy::~ScreenCaptureProxy() {
  if (!m_stopped && m_ownsThread) m_thread->stop();
  for (SILConfig* config : m_configs) config->release();
  // Only the slot goes: a lobby that took the thread keeps its reference.
  if (m_ownsThread && GNDesktopCaptureThread::global() == m_thread.get()) GNDesktopCaptureThread::setGlobal(nullptr);
}

void ScreenCaptureProxy::start() {
  if (m_started) return;
  m_thread->start();
  m_started = true;
  m_stopped = false;
}

void ScreenCaptureProxy::stop() {
  if (m_stopped) return;
  m_thread->stop();
  m_started = false;
  m_stopped = true;
}

void ScreenCaptureProxy::getCursorPosition(CursorPosition& position) { m_thread->getCursorPosition(position); }

bool ScreenCaptureProxy::getCursorShape(CursorShape& shape) { return m_thread->getCursorShape(shape); }

void ScreenCaptureProxy::addListener(capture::ScreenCaptureListener* listener) { m_thread->addListener(listener); }

void ScreenCaptureProxy::removeListener(capture::ScreenCaptureListener* listener) {
  m_thread->removeListener(listener);
}

void ScreenCaptureProxy::setDesktopShared(bool shared) {
  std::lock_guard<std::mutex> guard(engine().lock());
  engine().mainConfig().setDesktopShared(shared);
}

void ScreenCaptureProxy::setShareNewItems(bool share) {
  std::lock_guard<std::mutex> guard(engine().lock());
  engine().mainConfig().setShareNewItems(share);
}

int32_t ScreenCaptureProxy::selectMonitor(int32_t index) { return engine().mainConfig().selectMonitor(index); }

int32_t ScreenCaptureProxy::getSelectedMonitor() { return engine().mainConfig().getSelectedMonitor(); }

void ScreenCaptureProxy::setScaleToDefaultDpi(bool scale) { engine().setScaleToDefaultDpi(scale); }

SILConfig* ScreenCaptureProxy::newConfig() {
  SILConfig* config = engine().newConfig();
  std::lock_guard<std::mutex> guard(m_configsLock);
  m_configs.push_back(config);
  return config;
}

SILConfig* ScreenCaptureProxy::getConfig() { return &engine().mainConfig(); }

MonitorsList* ScreenCaptureProxy::getMonitors() { return &engine().monitors(); }

SharedItemsList* ScreenCaptureProxy::getSharedItems() { return &engine().items(); }

void ScreenCaptureProxy::addIgnoredWindow(WindowHandle id) { engine().addIgnoredWindow(id); }

void ScreenCaptureProxy::removeIgnoredWindow(WindowHandle id) { engine().removeIgnoredWindow(id); }

bool ScreenCaptureProxy::isForegroundWindowShared() { return engine().isForegroundWindowShared(); }

void ScreenCaptureProxy::setOwnWindow(WindowHandle window) { engine().setOwnWindow(window, true, true); }

bool ScreenCaptureProxy::isPointShared(int32_t x, int32_t y) { return engine().isPointShared(x, y); }

void ScreenCaptureProxy::setCaptureMethod(int32_t method) { engine().setCaptureMethod(method); }

int32_t ScreenCaptureProxy::getCaptureMethod() { return engine().getCaptureMethod(); }

void ScreenCaptureProxy::refresh() { engine().refresh(); }

}  // namespace tb
