// The base of every screen-sharing stream of the client library: one named
// stream of a data-protocol conference. It sits in its client's stream list,
// receives the running data-protocol stream when the server starts it, and
// splits its work between the client's loop (data-protocol events) and its
// task thread (coding, painting and every call to the application).
//
// Messages on a stream (payload integers little-endian):
//   1  the coded screen's header        8/9  coded blocks / the frame's end
//   4  application data, u32 tag first: 1 application bytes follow,
//      2 a draw-information answer {2, x, y, owner, distance}
//   5  8-byte cursor records            6  keyed data: value, then u32 key
// Reliable data from viewers: kind 1 whiteboard items, kind 2 a
// draw-information request {i32 x, i32 y}.
//
// Lifetime: intrusively counted; when the count falls to zero the client's
// loop decides (AClient::onUnusedStream) whether the stream goes away.
// Every task queued to the task thread holds a reference.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "common/RefObj.h"

namespace DP {
class GNStream;
}

namespace WhiteBoard {
class Painter;
}

namespace Glintor {

class AClient;
class ATaskThread;

enum MessageKind : uint16_t {
  kMsgHeader = 1,
  kMsgAppData = 4,
  kMsgCursor = 5,
  kMsgKeyed = 6,
  kMsgBlocks = 8,
  kMsgFrameEnd = 9,
};
enum RDataKind : uint32_t { kRDataItems = 1, kRDataDrawInfo = 2 };
constexpr uint32_t kAppDataTag = 1;
constexpr uint32_t kDrawInfoTag = 2;
constexpr uint32_t kPainterIdKey = 0x80000000u;
constexpr uint32_t kDrawInfoDistance = 1000000;
constexpr uint32_t kFlushPollMs = 40;

struct DrawInfo {
  int32_t x = 0, y = 0;
  uint32_t owner = 0, distance = 0;
};

inline uint32_t getU32(const uint8_t* p) {
  return p[0] | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
inline void putU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

class ADPStream : public CustomRefObj {
 public:
  explicit ADPStream(AClient* client);
  ~ADPStream() override;

  void addRef() { m_refs.fetch_add(1, std::memory_order_relaxed); }
  // Drops one reference; at zero the zero-count hook runs.
  void release() override;
  int32_t refCount() const { return m_refs.load(std::memory_order_relaxed); }

  // The zero-count hook (any thread).
  virtual void onUnused();
  // Task thread.
  virtual void app_processData();
  virtual void processRData();
  virtual void syncPainter() {}
  virtual void requestPainterId(int32_t id) { (void)id; }
  virtual void app_attachGNStream(DP::GNStream* stream);
  virtual void setPainter(uint32_t id, int32_t width, int32_t height, int32_t extra);
  virtual void app_flushPaint();
  virtual void onDrawInfo(const DrawInfo& info) { (void)info; }
  virtual void app_onNodeData(uint32_t sender, const void* data, uint32_t size);
  // Client's loop.
  virtual void attachGNStream(DP::GNStream* stream);
  virtual void onDataReady();
  virtual void onRDataReady();

  void setTaskThread(ATaskThread* thread);
  ATaskThread* taskThread() const;
  // Runs the call on the task thread holding a reference, or at once without
  // a task thread.
  void postTask(std::function<void()> call);
  void postNodeData(uint32_t sender, const void* data, uint32_t size);
  void postRequestPainterId(int32_t id);

  AClient* client() const { return m_client; }
  bool isHost() const { return m_host; }
  const std::string& name() const { return m_name; }
  uint32_t kind() const { return m_kind; }
  bool requested() const { return m_requested; }
  void setRequested(bool requested) { m_requested = requested; }
  uint32_t dpStreamId() const { return m_dpStreamId; }
  uint32_t localSessionId() const { return m_localSessionId; }
  DP::GNStream* netStream() const { return m_netStream; }
  DP::GNStream* appStream() const { return m_appStream; }
  uint32_t painterId() const { return m_painterId; }
  WhiteBoard::Painter* painter() const;
  RefObj::Ptr painterRef() const { return m_painter; }

  // Links of the client's stream list.
  ADPStream* m_prev = nullptr;
  ADPStream* m_next = nullptr;

 protected:
  // Drops one reference without the zero-count hook; answers the new count.
  int32_t dropRef() { return m_refs.fetch_sub(1, std::memory_order_acq_rel) - 1; }
  friend class AClient;

  void startFlushTimer();
  void stopFlushTimer();
  void onFlushPoll();
  void runDataTask(std::atomic<bool>& mark, void (ADPStream::*handler)());

  AClient* m_client;
  RefObj::Ptr m_clientRef;
  bool m_host = false;
  std::string m_name;
  uint32_t m_kind = 2;
  bool m_requested = false;
  uint32_t m_dpStreamId = 0;
  RefObj::Ptr m_taskThread;
  DP::GNStream* m_appStream = nullptr;
  DP::GNStream* m_netStream = nullptr;
  std::atomic<bool> m_dataScheduled{false};
  std::atomic<bool> m_rdataScheduled{false};
  uint32_t m_localSessionId = 0;
  uint32_t m_painterId = 0;
  RefObj::Ptr m_painter;
  std::atomic<uint32_t> m_flushedVersion{0};
  std::atomic<bool> m_flushScheduled{false};
  RefObj::Ptr m_flushTimer;
};

// A counted reference to a stream.
template <class T>
class StreamRef {
 public:
  StreamRef() = default;
  explicit StreamRef(T* stream) : m_stream(stream) {
    if (m_stream) m_stream->addRef();
  }
  static StreamRef adopt(T* stream) {
    StreamRef r;
    r.m_stream = stream;
    return r;
  }
  StreamRef(const StreamRef& other) : StreamRef(other.m_stream) {}
  StreamRef(StreamRef&& other) noexcept : m_stream(std::exchange(other.m_stream, nullptr)) {}
  StreamRef& operator=(StreamRef other) noexcept {
    std::swap(m_stream, other.m_stream);
    return *this;
  }
  ~StreamRef() { reset(); }
  void reset() {
    if (T* s = std::exchange(m_stream, nullptr)) s->release();
  }
  T* get() const { return m_stream; }
  T* operator->() const { return m_stream; }
  explicit operator bool() const { return m_stream != nullptr; }

 private:
  T* m_stream = nullptr;
};

}  // namespace Glintor
