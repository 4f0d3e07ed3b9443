// A conference client, a viewer stream and a whiteboard host stream that
// record what reaches them, for tests against the local service.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/EventLoop.h"
#include "qrv_test/Eventually.h"
#include "common/Format.h"
#include "libglintor/GlintorClient.h"
#include "libglintor/GlintorHostStream.h"
#include "libglintor/GlintorParticipantStream.h"
#include "libglintor/WhiteBoardPainter.h"
#include "libnode/GNStream.h"

namespace glintor_test {

using namespace std::chrono_literals;

using qrv_test::eventually;
using qrv_test::onLoop;

// Lines of what happened, in order; any thread.
class Events {
 public:
  // The order kept is the order in which callers got the lock.
  void add(const std::string& line) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_lines.push_back(line);
  }
  // Compares whole lines: "viewer" does not find "viewer abc", while count("viewer") does.
  bool has(const std::string& line) {
    std::lock_guard<std::mutex> guard(m_lock);
    for (const auto& l : m_lines)
      if (l == line) return true;
    return false;
  }
  // Matches by prefix, so count("painter-") takes in both "painter-updated" and "painter-id 7". An
  // empty prefix counts every line.
  size_t count(const std::string& prefix) {
    std::lock_guard<std::mutex> guard(m_lock);
    size_t n = 0;
    for (const auto& l : m_lines)
      if (l.compare(0, prefix.size(), prefix) == 0) ++n;
    return n;
  }
  // Hands out a copy, so a test can walk it while other threads go on adding.
  std::vector<std::string> lines() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_lines;
  }

 private:
  std::mutex m_lock;
  std::vector<std::string> m_lines;
};

// The explicit size means no terminator is needed and zero bytes inside the data stay in the text.
inline std::string bytesText(const void* data, uint32_t size) {
  return std::string(static_cast<const char*>(data), size);
}

// Keeps the last decoded picture for tests to read and logs the other callbacks. It holds Events
// by reference, so the Events object must outlive the stream.
class Viewer : public Glintor::AParticipantStream {
 public:
  Viewer(Glintor::AClient* client, Events& events) : AParticipantStream(client), m_events(events) {}

  void onScreenDecoded() override {
    std::lock_guard<std::mutex> guard(lock);
    const auto& d = decoder();
    // The copy is packed without row padding, which lets pixel() index it by width alone.
    image.assign(static_cast<size_t>(d.width()) * d.height(), 0);
    // The decoder's stride is in bytes and its image pointer steps in 32-bit pixels, hence the
    // division by 4. With width 100 and stride 416, row 2 is read from pixel 208 and written at
    // pixel 200.
    for (int32_t y = 0; y < d.height(); ++y)
      std::memcpy(&image[static_cast<size_t>(y) * d.width()], d.image() + static_cast<size_t>(y) * d.stride() / 4,
                  static_cast<size_t>(d.width()) * 4);
    width = d.width();
    height = d.height();
    // Counted last and under the lock: a test that sees the number rise and then takes the lock
    // finds that picture or a later one, with its matching size.
    ++images;
  }
  void onCursor(const void*, uint32_t size) override { m_events.add("cursor " + std::to_string(size)); }
  void onAppData(const void* data, uint32_t size) override { m_events.add("app " + bytesText(data, size)); }
  void onStreamProperty(uint32_t id, const void* data, uint32_t size) override {
    m_events.add("property " + std::to_string(id) + " " + bytesText(data, size));
  }
  void onDrawInfo(const Glintor::DrawInfo& i) override {
    m_events.add("draw-info " + std::to_string(i.x) + " " + std::to_string(i.y) + " " + std::to_string(i.owner) + " " +
                 std::to_string(i.distance));
  }
  void onPainterUpdated() override { m_events.add("painter-updated"); }
  // The base class handles the id first, so its work is done by the time a waiting test sees the
  // line.
  void onPainterId(uint32_t id) override {
    AParticipantStream::onPainterId(id);
    m_events.add("painter-id " + std::to_string(id));
  }
  // Gives 0 to the right of or below the picture, and for any point before the first picture, so 0
  // alone doesn't prove that a pixel was decoded. Coordinates must be zero or more. It takes the
  // lock itself, so don't call it with the lock held.
  uint32_t pixel(int32_t x, int32_t y) {
    std::lock_guard<std::mutex> guard(lock);
    return x < width && y < height ? image[static_cast<size_t>(y) * width + x] : 0;
  }

  // Guards image, width and height, which change together; images is atomic and can be polled
  // without it.
  std::mutex lock;
  std::vector<uint32_t> image;
  int32_t width = 0, height = 0;
  std::atomic<int> images{0};

 private:
  Events& m_events;
};

class Board : public Glintor::AWBHostStream {
 public:
  Board(Glintor::AClient* client, const std::string& name, uint32_t id, Events& events)
      : AWBHostStream(client, name, id, 256, 128), m_events(events) {}
  // Worded differently from the viewer's "painter-updated", so both sides can share one Events and
  // still be told apart.
  void onPainterUpdated() override { m_events.add("board-updated"); }

 private:
  Events& m_events;
};

class TestClient : public Glintor::AClient {
 public:
  TestClient(ASIO::EventLoop& loop, uint32_t sid, const std::string& host, Events& events)
      : AClient(loop), m_events(events) {
    m_localSessionId = sid;
    // Session 5 on host "local" becomes "5:local"; session 0 uses the host text alone.
    if (sid != 0)
      Utils::format(m_nodeName, "%u:%s", sid, host.c_str());
    else
      m_nodeName = host;
  }
  std::vector<Viewer*> viewers;  // owned by the stream list

 protected:
  // The second argument is ignored: whatever stream arrives gets a Viewer. The pointer goes into
  // viewers before the line is logged, so the line tells a test that the entry is there.
  Glintor::ADPStream* createStream(DP::GNStream* stream, uint32_t) override {
    auto* viewer = new Viewer(this, m_events);
    viewer->attachGNStream(stream);
    viewers.push_back(viewer);
    m_events.add(std::string("viewer ") + viewer->name());
    return viewer;
  }
  void onError(uint32_t category, int32_t code, const char* text) override {
    AClient::onError(category, code, text);
    m_events.add("error " + std::to_string(category) + " " + std::to_string(code) + " " + text);
  }
  void onNodeData(uint32_t sender, const void* data, uint32_t size) override {
    m_events.add("node-data " + std::to_string(sender) + " " + bytesText(data, size));
  }
  void onJoined() override { m_events.add("joined"); }

 private:
  Events& m_events;
};

}  // namespace glintor_test
