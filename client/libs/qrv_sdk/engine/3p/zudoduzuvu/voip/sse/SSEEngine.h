// The screen-sharing session engine: turns the facts it is given
// (conference, sub-conference, presenter, own session id, server endpoint,
// agent, broadcast source) into one data-protocol connection and at most one
// current stream. It connects and joins the conference "VOIP_<id>" only while
// somebody presents, reconnects when the conference changes, and keeps a
// host stream (desktop capture or whiteboard) while the own session
// presents, or a viewer stream while somebody else does.
//
// Threads: every operation, data-protocol event and timer runs on the
// engine's loop (the VoIP service's); the engine takes no lock. Stream work
// and every agent call run on the streams' task threads.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "libglintor/GlintorClient.h"
#include "libglintor/GlintorStream.h"
#include "voip/sse/ScreenSharingEngine.h"

namespace gn {

class DPTransportStat;
class VoIPSession;

namespace SSE {

class Engine : public Glintor::AClient {
 public:
  enum StreamKind : uint32_t { kNone = 0, kCapture = 1, kViewer = 2, kWhiteboard = 3 };
  static constexpr uint32_t kStatPeriodMs = 2500;
  static constexpr uint32_t kReconnectDelayMs = 500;

  Engine(ASIO::EventLoop& loop, std::shared_ptr<VoIPSession> settings);
  ~Engine() override;

  void setMySessionId(uint32_t sessionId);
  void setServer(const std::string& host, uint32_t port, const std::string& internalHost, uint32_t internalPort,
                 const std::string& fingerprint, const std::string& certName);
  void setAgent(ScreenSharingEngine::Agent* agent, uint64_t conferenceId);
  void setBroadcastSource(uint32_t kind, uint32_t width, uint32_t height);
  void onBroadcasterChanged(uint32_t presenterId, uint64_t subconference);
  void start();
  void restart();
  void stop();
  void requestPainter(int32_t painterId);
  void resumeCapture();
  void suspendCapture();
  void setCursor(const ScreenSharingEngine::CursorList& cursors);
  bool setProperty(uint32_t id, const void* data, uint32_t size);
  bool broadcastData(const void* data, uint32_t size);
  void onStatTimer();
  void update();

  const MTE::TCPStats& transportStats() const;
  DPTransportStat* transportStat() const;
  Glintor::ATaskThread* captureTaskThread() const;
  uint32_t currentKind() const { return m_kind; }
  Glintor::ADPStream* currentStream() const { return m_current.get(); }
  bool on() const { return m_on; }

  // For tests and the benchmark.
  void setTiming(uint32_t statPeriodMs, uint32_t reconnectDelayMs) {
    m_statPeriodMs = statPeriodMs;
    m_reconnectDelayMs = reconnectDelayMs;
  }
  void setHostNameSource(std::function<std::string()> source) { m_hostName = std::move(source); }

  uint32_t getLocalIp(ASIO::IOStream* stream) override;
  std::shared_ptr<ASIO::IOStream> createConnection(const std::string& host, uint32_t port, const std::string& text1,
                                                   const std::string& text2, uint32_t timeout, uint32_t mode,
                                                   ASIO::EventLoop& processor, Protocols::IProtocol* protocol) override;

 protected:
  void onNodeData(uint32_t sender, const void* data, uint32_t size) override;
  Glintor::ADPStream* createStream(DP::GNStream* stream, uint32_t kind) override;

 private:
  void resetCurrent();
  void bind(ScreenSharingEngine::Agent* agent);
  void syncTaskThreads();

  RefObj::Ptr m_timer;
  std::shared_ptr<VoIPSession> m_settings;
  ScreenSharingEngine::Agent* m_agent = nullptr;
  uint64_t m_conferenceId = 0;
  uint64_t m_subconferenceId = 0;
  bool m_on = false;
  uint32_t m_sourceKind = 1;
  uint32_t m_boardWidth = 1024, m_boardHeight = 1024;
  std::string m_serverHost;
  uint32_t m_serverPort = 0;
  std::string m_internalHost;
  uint32_t m_internalPort = 0;
  std::string m_fingerprint, m_certName;
  uint32_t m_presenterId = 0;
  uint32_t m_kind = kNone;
  Glintor::StreamRef<Glintor::ADPStream> m_current;
  RefObj::Ptr m_stat;
  RefObj::Ptr m_captureTasks;
  uint32_t m_statPeriodMs = kStatPeriodMs;
  uint32_t m_reconnectDelayMs = kReconnectDelayMs;
  std::function<std::string()> m_hostName;
};

}  // namespace SSE
}  // namespace gn
