// The hub between a video channel's render streams and the application's
// drawing: a tick tells the channel that pictures are ready, the channel
// collects which positions have new pictures, and the application locks a
// position's picture and releases it. The renderer's own black self view
// stands in while no send stream is registered under type 256.
//
// Threads: the channel's threads, the application's drawing threads, the
// streams' producers (frameArrived) and the tick. Lock order: the channel's
// lock, the renderer's mutex, a stream's mutex; the renderer calls the
// channel and a stream's showBlackFrame only after releasing its mutex.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "voip/vie/Frame.h"
#include "voip/vie/RenderStream.h"

namespace webrtc {
class VideoFrame;
}

namespace gn {
namespace ViE {

class Channel;
class StreamsRouter;

// What the renderer reads of the channel's current presenters view.
struct RenderView {
  uint32_t primaryPeerId = 0;  // shown at position 0 instead of slot 0's picture; 0 none
  bool discardPrimary = false;
  bool checkOwners = false;
};

class Renderer : public std::enable_shared_from_this<Renderer> {
 public:
  // Runs the tick: arm calls `fire` once after the period unless cancelled.
  // The default one runs on the video engine's event loop.
  class Ticker {
   public:
    virtual ~Ticker() = default;
    virtual void arm(uint32_t periodMs, std::function<void()> fire) = 0;
    virtual void cancel() = 0;
  };

  // The video engine's tick: a timer on its worker (it never fires
  // without an engine).
  static std::unique_ptr<Ticker> engineTicker();

  // Without a ticker the engine's.
  explicit Renderer(Channel* channel, std::unique_ptr<Ticker> ticker = nullptr);
  virtual ~Renderer();
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  void registerStream(RenderStream* stream);
  void unregisterStream(RenderStream* stream);
  // A negative position switches the self view's chain position off.
  void setSelfPeerId(int32_t position);
  void setDeliverSelfStream(bool on);
  void setMirroring(bool on);
  void frameArrived(uint32_t type);
  void start();
  void stop();
  void showBlackSelfFrame();

  // The positions with new pictures (frames without pixels) and the mask of
  // positions to report.
  void collectFrames(const RenderView& view, StreamsRouter& router, uint32_t initialMask,
                     uint32_t receiveMask, std::map<int32_t, std::shared_ptr<Frame>>& out, uint32_t& outMask);
  // The picture of a chain position, held until released; empty when none.
  std::shared_ptr<Frame> lockFrame(const StreamsRouter& router, int32_t position);
  void releaseFrame(const std::shared_ptr<Frame>& frame);

  // The period the next tick is armed with, in milliseconds.
  uint32_t tickPeriodMs();
  RenderStream& selfStream() { return m_selfStream; }

 private:
  class SelfStream : public RenderStream {
   public:
    using RenderStream::RenderStream;
    ~SelfStream() { returnFrames(); }
  };
  struct Owner {
    RenderStream* stream = nullptr;
    int32_t count = 0;
  };

  void unregisterStreamLocked(RenderStream* stream);
  RenderStream* findLocked(uint32_t type) const;
  bool isRegisteredLocked(const RenderStream* stream) const;
  std::shared_ptr<Frame> selfCopy(const std::shared_ptr<Frame>& frame, int32_t position) const;
  void arm();
  void onTick();

  Channel* m_channel;
  std::unique_ptr<Ticker> m_ticker;
  std::mutex m_mutex;
  std::map<uint32_t, RenderStream*> m_streams;
  std::map<const webrtc::VideoFrame*, Owner> m_owners;
  SelfStream m_selfStream;
  int32_t m_selfPeerId = -1;
  bool m_deliverSelfStream = true;
  bool m_mirroring = true;
  bool m_pending = false;
  bool m_running = false;
};

}  // namespace ViE
}  // namespace gn
