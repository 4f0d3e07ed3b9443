// A scripted platform for the capture engine: windows, processes, monitors
// and capture methods that the test describes.
#pragma once

#include <unistd.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "capture/GNDesktopCapture.h"

namespace capture_test {

// One window of the fake enumeration.
struct FakeWindow {
  WindowHandle window = 0;
  uint32_t pid = 0;
  std::string title;
  std::string baseName;
  std::string path;
  // A tool window: listed only while its process has no main window.
  bool secondary = false;
};

class FakeItemsList : public SharedItemsList {
 public:
  using SharedItemsList::SharedItemsList;

  // Windows are added in script order, all with thread id 1.
  void enumerate() override {
    for (const FakeWindow& w : script) {
      if (w.secondary)
        addSecondaryWindow(w.window, w.pid, 1, w.title, w.baseName, w.path);
      else
        addWindow(w.window, w.pid, 1, w.title, w.baseName, w.path);
    }
  }
  // The process item's title is passed as the base name and its name as the path.
  void addPendingWindow(SharedItem& process, SharedItem& item) override {
    addWindow(item.window, process.processId, item.extra, item.title, process.title, process.name);
  }
  bool isPointShared(int32_t x, int32_t y) override {
    pointsAsked.push_back({x, y});
    return true;
  }
  bool isForegroundWindowShared(const MonitorsList::Monitor&) override { return true; }

  std::vector<FakeWindow> script;
  std::vector<CapturePoint> pointsAsked;
};

class FakeMonitors : public MonitorsList {
 public:
  // Publishes the current script, so a test changes monitors by editing script and calling
  // update() again.
  void update() override {
    monitors = script;
    count = static_cast<int32_t>(monitors.size());
    ++updates;
  }
  std::vector<Monitor> script;
  int updates = 0;
};

// How a fake method answers each capture: a frame, a transient miss, or
// giving up.
enum class Answer { Frame, Miss, GiveUp };

// Asks the test's callback for an answer at each capture. The alive counter goes up here and down
// in the destructor, so a test can see whether methods are released; the int must outlive the
// method.
class FakeMethod : public IGNCapture {
 public:
  FakeMethod(int32_t type, bool scale, std::function<Answer()> next, int* alive)
      : IGNCapture(type, scale), m_next(std::move(next)), m_alive(alive) {
    ready = true;
    ++*m_alive;
    // The frame points into this object's own 1 by 1 pixel buffer (stride 4), so it is valid only
    // while the method lives.
    frame.data = pixels;
    frame.width = frame.height = 1;
    frame.stride = 4;
  }
  ~FakeMethod() override { --*m_alive; }

  CaptureFrame* capture(SharedItemsList&, SILConfig&) override {
    switch (m_next()) {
      case Answer::Frame:
        ++frame.frames;
        return &frame;
      case Answer::Miss:
        return nullptr;
      case Answer::GiveUp:
        // Clearing ready is what tells giving up from a miss, since both return null.
        ready = false;
        return nullptr;
    }
    return nullptr;
  }

  CaptureFrame frame;
  uint8_t pixels[4] = {};

 private:
  std::function<Answer()> m_next;
  int* m_alive;
};

class FakePlatform : public CapturePlatform {
 public:
  // Only a raw pointer is kept for the test to reach the list; it dangles once the list is
  // deleted.
  SharedItemsList* createItemsList(GNDesktopCapture& owner) override {
    items = new FakeItemsList(owner);
    return items;
  }
  MonitorsList* createMonitorsList() override {
    monitors = new FakeMonitors;
    // The script is copied, so later edits to monitorScript reach only lists created afterwards.
    // To change a list already in use, edit monitors->script.
    monitors->script = monitorScript;
    monitors->update();
    return monitors;
  }
  IGNCapture* createMethod(int32_t type, const MonitorsList::Monitor& geometry, bool scale) override {
    // Recorded before the lookup, so created also holds types that go to the base class, in the
    // order they were asked for.
    created.push_back(type);
    auto it = behaviour.find(type);
    if (it == behaviour.end()) return CapturePlatform::createMethod(type, geometry, scale);
    // The callback is copied into the method: state a lambda holds by value starts afresh with
    // each new method, while state captured by reference carries on across them.
    return new FakeMethod(type, scale, it->second, &alive);
  }

  std::vector<MonitorsList::Monitor> monitorScript;
  // Per method type; types without an entry get the platform's default.
  std::map<int32_t, std::function<Answer()>> behaviour;
  std::vector<int32_t> created;
  // Fake methods now in existence; those made by the base class aren't counted.
  int alive = 0;
  FakeItemsList* items = nullptr;
  FakeMonitors* monitors = nullptr;
};

// Right and bottom are exclusive: monitor(2, 1920, 0, 1280, 720) spans x 1920 to 3200 and y 0 to
// 720. The label is made last because it is built from the filled-in monitor.
inline MonitorsList::Monitor monitor(int32_t number, int32_t left, int32_t top, int32_t width,
                                     int32_t height, uint32_t dpi = 96) {
  MonitorsList::Monitor m;
  m.number = number;
  m.name = "Screen " + std::to_string(number);
  m.left = left;
  m.top = top;
  m.right = left + width;
  m.bottom = top + height;
  m.dpiX = m.dpiY = dpi;
  m.label = MonitorsList::makeLabel(m);
  return m;
}

// An engine over a fake platform, released at the end of the test.
struct EngineFixture {
  // The script is set before the engine is constructed, so the monitors are in place whenever the
  // engine first asks for its list.
  explicit EngineFixture(std::vector<MonitorsList::Monitor> monitors = {monitor(1, 0, 0, 1920, 1080)})
      : platform(std::make_shared<FakePlatform>()) {
    platform->monitorScript = std::move(monitors);
    engine = new GNDesktopCapture(platform);
  }
  // Runs before the platform member is dropped, so methods destroyed by the release can still
  // decrement the platform's alive counter.
  ~EngineFixture() { engine->release(); }

  std::shared_ptr<FakePlatform> platform;
  GNDesktopCapture* engine;
};

}  // namespace capture_test
