// The session engine's three streams, each a client-library stream that
// reports to the screen-sharing agent: GNCStream (the presenter's desktop
// capture, its agent called on the capture thread), WBHostStream (the
// presenter's whiteboard) and ParticipantStream (a viewer), both on the
// process-wide codec thread "GNC". Events that reach a stream without an
// agent are dropped.
//
// Threads: setStreamAgent and every agent call on the stream's task thread;
// the send operations on the engine's loop.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "libglintor/GlintorHostStream.h"
#include "libglintor/GlintorParticipantStream.h"
#include "libglintor/GlintorTaskThread.h"
#include "voip/sse/ScreenSharingEngine.h"

namespace gn::SSE {

class Engine;

// The process-wide codec thread "GNC", made and started when the static
// objects are created; null before.
class GNCodecThread : public Glintor::StdTaskThread {
 public:
  GNCodecThread();
  ~GNCodecThread() override;
};
Glintor::ATaskThread* codecThread();

// What the engine needs of each of its streams.
class AgentBound {
 public:
  virtual ~AgentBound() = default;
  virtual void setStreamAgent(ScreenSharingEngine::Agent* agent) = 0;
};

// What every stream does for its agent: it reports the network stream's
// start and stop, the painter, draw information and the peers' data, and
// drops what comes while it has none. `Base` is the client library's stream.
template <class Base>
class AgentStream : public Base, public AgentBound {
 public:
  template <class... Args>
  explicit AgentStream(const char* logName, Args&&... args) : Base(std::forward<Args>(args)...), m_logName(logName) {}

  void app_attachGNStream(DP::GNStream* stream) override;
  void onDrawInfo(const Glintor::DrawInfo& info) override;
  void app_onNodeData(uint32_t sender, const void* data, uint32_t size) override;
  void onPainterUpdated() override;
  void setStreamAgent(ScreenSharingEngine::Agent* agent) override;

 protected:
  ScreenSharingEngine::Agent* m_agent = nullptr;
  // "SSE::GNCStream", at the start of its log lines.
  const char* const m_logName;
};

// A presenter's stream: its painter goes to the agent as the client library
// changes it, and its data and properties go to the network stream.
template <class Base>
class HostStream : public AgentStream<Base> {
 public:
  using AgentStream<Base>::AgentStream;

  void setPainter(uint32_t id, int32_t width, int32_t height, int32_t extra) override;
  bool broadcastData(const void* data, uint32_t size);
  bool setProperty(uint32_t id, const void* data, uint32_t size);
};

class GNCStream : public HostStream<Glintor::DesktopCaptureStream> {
 public:
  GNCStream(Engine* engine, uint32_t localSessionId);

  void setCursor(const ScreenSharingEngine::CursorList& cursors);
  void logStatistics();
};

class WBHostStream : public HostStream<Glintor::AWBHostStream> {
 public:
  WBHostStream(Engine* engine, uint32_t localSessionId, uint32_t width, uint32_t height);

  void setImageSize(uint32_t width, uint32_t height);
};

class ParticipantStream : public AgentStream<Glintor::AParticipantStream> {
 public:
  static constexpr int64_t kRefreshAfterMs = 1000;

  ParticipantStream(Engine* engine, const std::string& name, uint32_t presenterId);

  void setPainter(uint32_t id, int32_t width, int32_t height, int32_t extra) override;
  void onPainterId(uint32_t id) override;
  void onScreenDecoded() override;
  void onCursor(const void* data, uint32_t size) override;
  void onAppData(const void* data, uint32_t size) override;
  void onStreamProperty(uint32_t id, const void* data, uint32_t size) override;

  void refresh();
  uint32_t presenterId() const { return m_presenterId; }
  uint32_t imagesGiven() const { return m_images; }

 private:
  uint32_t m_images = 0;
  int64_t m_lastImageMs = 0;
  const uint32_t m_presenterId;
};

}  // namespace gn::SSE
