// The render streams: a fixed table of streams by number, their reports
// turned into signals on the UI thread, and the watch that reports a peer
// stream without frames as black. The watch is in the task list only while
// a peer stream or the self view is started, so that an idle client does
// not wake for it.
//
//   0 to 24  received meeting video     256  the local camera's self view
//   300      the received shared screen 350 to 359  monitor thumbnails
//   400      own-presentation preview   500  the whiteboard
//
// Thread: UI thread, except the StreamEvents reports, which frame threads
// make; each is posted to the UI thread through the message window, holding
// the controller weakly. Always held by a shared pointer.
#pragma once

#include <array>
#include <memory>
#include <string>

#include "streams/IStreamsController.h"
#include "streams/Stream.h"

namespace async {
class cancellablePeriodicTask;
}

namespace Streams {

class StreamsController : public StreamEvents,
                          public IStreamsController,
                          public std::enable_shared_from_this<StreamsController> {
 public:
  static constexpr uint32_t kFrameWatchIntervalMs = 1000;

  StreamsController() = default;
  ~StreamsController() override;

  void start();
  void stop();

  void registerStream(int32_t number, RenderDestination* destination) override;
  void unregisterStream(int32_t number, RenderDestination* destination) override;
  void startPeerStreams() override;
  void stopAllStreams() override;
  std::shared_ptr<Stream> getStream(int32_t number) override;

  // The black-screen watch: one run (the frame-watch task calls it). With no
  // watched stream started it ends the watch.
  void checkStreams();
  // Whether the frame watch is in the task list.
  bool watchingFrames() const;

  void onStreamStarted(int32_t number) override;
  void onStreamStopped(int32_t number) override;
  void onStreamingStarted(int32_t number, int32_t width, int32_t height) override;
  void onStreamingRestarted(int32_t number, int32_t width, int32_t height) override;
  void onGeometryChanged(int32_t number, int32_t width, int32_t height, tb::types::Rect rect) override;
  void onBlackScreen(int32_t number, bool on) override;

 private:
  template <class Emit>
  void post(Emit emit);
  // Every stream in stop order: 0 to 24, 256, 300, 500, 350 to 359, 400.
  template <class Visit>
  void forEachStream(Visit visit);
  // Puts the frame watch into the task list unless it is there.
  void watchFrames();
  void endFrameWatch();

  std::array<std::shared_ptr<Stream>, 25> peers_;
  std::shared_ptr<Stream> self_;
  std::shared_ptr<Stream> screenSharing_;
  std::shared_ptr<Stream> whiteboard_;
  std::array<std::shared_ptr<Stream>, 10> monitors_;
  std::shared_ptr<Stream> presentation_;
  std::shared_ptr<async::cancellablePeriodicTask> frameWatch_;
};

}  // namespace Streams
