// The screen-sharing engine proper behind gn::ScreenSharingEngine: it owns
// one session engine and forwards every operation to it on the engine's loop
// (the VoIP service's unless another is given), logging most of them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "voip/sse/ScreenSharingEngine.h"

namespace ASIO {
class EventLoop;
}

namespace gn::SSE {

class Engine;

class ScreenSharingFacade : public ScreenSharingEngine {
 public:
  // loop null: the VoIP service's.
  explicit ScreenSharingFacade(std::shared_ptr<VoIPSession> session, ASIO::EventLoop* loop = nullptr);
  ~ScreenSharingFacade() override;

  Agent* setAgent(Agent* agent, uint64_t conferenceId) override;
  const MTE::TCPStats& getTransportStats() const override;
  void stop() override;
  void onEndpointChanged(const Endpoint& data, const Endpoint& internal, const std::string& fingerprint,
                         const std::string& name) override;
  bool OnStart(uint32_t ownId, const Endpoint& data, const Endpoint& internal, const std::string& fingerprint,
               const std::string& name) override;
  void onBroadcasterChanged(uint32_t presenterId, uint64_t subconference) override;
  void requestPainter(int32_t painterId) override;
  void resumeCapture() override;
  void suspendCapture() override;
  void sendData(const void* data, uint32_t size, uint32_t target) override;
  void setBroadcastSource(uint32_t kind, uint32_t width, uint32_t height) override;
  void setCursor(const CursorList& cursors) override;
  bool setProperty(uint32_t id, const void* data, uint32_t size) override;

  // The session engine, for tests: use it on its loop only.
  Engine& engine() const { return *m_engine; }
  ASIO::EventLoop& loop() const { return m_loop; }

 private:
  template <class Call>
  auto onLoop(Call call) const -> decltype(call());
  void applyServer(const Endpoint& data, const Endpoint& internal, const std::string& fingerprint,
                   const std::string& name);

  ASIO::EventLoop& m_loop;
  Engine* m_engine;
};

// Makes ScreenSharingEngine::make hand out the engine proper, on the given
// loop (null: the VoIP service's).
void installScreenSharingEngine(ASIO::EventLoop* loop = nullptr);

}  // namespace gn::SSE
