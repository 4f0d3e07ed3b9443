// The screen-sharing engine of one call owner, as the VoIP client and the
// meeting client drive it: the presenter's screen or whiteboard goes out
// coded over one data-protocol connection, viewers get it through the agent.
//
// This class is the interface with the defaults of an engine that cannot
// start (OnStart answers false): that is what ScreenSharingEngine::make hands
// out until a factory is installed. The engine proper
// (gn::SSE::ScreenSharingFacade, voip/sse/SSEFacade.h) installs itself with
// gn::SSE::installScreenSharingEngine.
//
// Threads: the operations run on the VoIP service's loop (callers elsewhere
// are posted there and wait); the agent is called from the engine's task
// threads ("GNDCT" for the presenter's screen, "GNC" otherwise) and must not
// wait on that loop.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/ip/tcp.hpp>

#include "common/RefObj.h"

namespace gn {

namespace MTE {
class TCPStats;
}

class VoIPSession;

class ScreenSharingEngine {
 public:
  // One cursor record, 8 bytes as the presenter sent it.
  struct CursorRecord {
    uint8_t bytes[8];
  };
  using CursorList = std::vector<CursorRecord>;
  // A decoded screen: 32-bit words 0xAARRGGBB, stride in bytes.
  struct ScreenImage {
    const uint32_t* pixels = nullptr;
    int32_t stride = 0;
    int32_t width = 0;
    int32_t height = 0;
    // The part of the picture with content (one shared window of a
    // monitor-sized frame); empty: the whole picture.
    int32_t contentX = 0, contentY = 0, contentWidth = 0, contentHeight = 0;
  };
  // Whose whiteboard drawing lies nearest to a point, and how far.
  struct DrawInfo {
    int32_t x = 0, y = 0;
    uint32_t owner = 0, distance = 0;
  };

  class Agent {
   public:
    virtual ~Agent() = default;
    virtual void onGNStreamStarted(uint32_t localSessionId) = 0;
    virtual void onPainterIdChanged(uint32_t painterId) = 0;
    virtual void onGNStreamStopped(uint32_t localSessionId) = 0;
    // sender 0: application data of the presenter's stream.
    virtual void onStreamData(const void* data, uint32_t size, uint32_t sender) = 0;
    virtual void onStreamProperty(uint32_t id, const void* data, uint32_t size) = 0;
    virtual void onCursor(const CursorList& cursors) = 0;
    virtual void onScreenImage(const ScreenImage& image) = 0;
    // The stream's WhiteBoard::Painter, or empty.
    virtual void onPainterChanged(const RefObj::Ptr& painter) = 0;
    virtual void onPainterUpdated() = 0;
    virtual void onDrawInfo(const DrawInfo& info);

    // The engine the agent is installed on; set by setAgent.
    ScreenSharingEngine* engine = nullptr;
  };

  using Endpoint = boost::asio::ip::tcp::endpoint;
  using Factory = std::function<std::shared_ptr<ScreenSharingEngine>(std::shared_ptr<VoIPSession>)>;

  explicit ScreenSharingEngine(std::shared_ptr<VoIPSession> session) : m_session(std::move(session)) {}
  virtual ~ScreenSharingEngine() = default;

  static std::shared_ptr<ScreenSharingEngine> make(std::shared_ptr<VoIPSession> session);
  static void setFactory(Factory factory);

  // Answers the agent.
  virtual Agent* setAgent(Agent* agent, uint64_t conferenceId) {
    m_agent = agent;
    m_conferenceId = conferenceId;
    return agent;
  }
  Agent* agent() const { return m_agent; }
  uint64_t conferenceId() const { return m_conferenceId; }

  virtual const MTE::TCPStats& getTransportStats() const;
  virtual void stop() {}
  virtual void onEndpointChanged(const Endpoint& data, const Endpoint& internal, const std::string& fingerprint,
                                 const std::string& name) {
    (void)data, (void)internal, (void)fingerprint, (void)name;
  }
  // False when screen sharing cannot start.
  virtual bool OnStart(uint32_t ownId, const Endpoint& data, const Endpoint& internal, const std::string& fingerprint,
                       const std::string& name) {
    (void)ownId, (void)data, (void)internal, (void)fingerprint, (void)name;
    return false;
  }
  virtual void onBroadcasterChanged(uint32_t presenterId, uint64_t subconference) {
    (void)presenterId, (void)subconference;
  }
  // -1 a new painter, -2 the current one or a new one, other: that id.
  virtual void requestPainter(int32_t painterId) { (void)painterId; }
  virtual void resumeCapture() {}
  virtual void suspendCapture() {}
  // target 0: application data on the presenter's own stream.
  virtual void sendData(const void* data, uint32_t size, uint32_t target) { (void)data, (void)size, (void)target; }
  // kind 1 the screen, any other the whiteboard of the given size.
  virtual void setBroadcastSource(uint32_t kind, uint32_t width, uint32_t height) {
    (void)kind, (void)width, (void)height;
  }
  virtual void setCursor(const CursorList& cursors) { (void)cursors; }
  virtual bool setProperty(uint32_t id, const void* data, uint32_t size) {
    (void)id, (void)data, (void)size;
    return false;
  }

 protected:
  std::shared_ptr<VoIPSession> m_session;
  Agent* m_agent = nullptr;
  uint64_t m_conferenceId = 0;
};

}  // namespace gn
