// The base of every media channel of a call (voice, video, echo test, and
// plain engines for media that need only RTP transport): the receiver of one
// media transport, which it owns, points at the negotiated endpoint and
// protects with the medium's SRTP; it reads the audio levels that the bridge
// puts into the contributing sources of incoming RTP.
//
// Threads: start, close, applyEncryption and the timer run on the VoIP
// service's loop; onRTPPacket comes from the transport's receive path while
// the engine may be closing, so closed and suspended are atomics and the
// shared members are under m_lock (never held while calling out, except the
// transport's quick setters). Owned by shared pointers (the dispatcher's map,
// the media parameters, a detached worker).
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include <boost/asio/ip/udp.hpp>
#include <boost/asio/steady_timer.hpp>

#include "voip/mte/RTPAgent.h"
#include "voip/src/DetachedWorker.h"

namespace gn {

class MediaEncryption;
class VoIPSession;

namespace MTE {
class DualRTPTransport;
struct RTPHeader;
}  // namespace MTE

class MediaEngine : public MTE::RTPAgent, public std::enable_shared_from_this<MediaEngine> {
 public:
  // What the signalling negotiated for the medium.
  struct Endpoint {
    boost::asio::ip::udp::endpoint address{boost::asio::ip::address_v4(), 0};
    uint64_t key = 0;
    int32_t stream = 0;
  };

  explicit MediaEngine(int32_t mediaKey);
  // The address text (the media parameters' connection address) is not used.
  MediaEngine(int32_t mediaKey, const std::string& addressText);
  ~MediaEngine() override;
  MediaEngine(const MediaEngine&) = delete;
  MediaEngine& operator=(const MediaEngine&) = delete;

  // The transport's packets, under this layer's names.
  void onRTP(const uint8_t* data, size_t size) override { onRTPPacket(data, size); }
  void onRTCP(const uint8_t* data, size_t size) override { onRTCPPacket(data, size); }
  // Reports the contributing sources' levels to the session.
  virtual void onRTPPacket(const uint8_t* data, size_t size);
  virtual void onRTCPPacket(const uint8_t* data, size_t size) { (void)data, (void)size; }

  // Creates the transport on the first call, then (re)targets it; nothing
  // once closed.
  virtual void start(const Endpoint& endpoint);
  virtual void onChannelHook() {}
  // Ends the engine's activity for good: the timer stops and the session link
  // goes. The transport stays until the engine is destroyed.
  virtual void close();
  virtual void setSuspended(bool on) { m_suspended.store(on); }
  // Read by the media parameters: 1 here, -1 for voice and video channels.
  virtual int32_t endpointPortHint() const { return 1; }
  // Gives the transport the current encryption (on tells its presence).
  virtual void applyEncryption(bool on);
  // Once when the first start finds no periodic timer, then at every expiry.
  virtual void onTick() {}

  void onEncryptionChanged(bool on) { applyEncryption(on); }

  void attachSession(std::shared_ptr<VoIPSession> session);
  std::shared_ptr<VoIPSession> session() const;
  // Calls applyEncryption only when the presence of an encryption changes.
  void setEncryption(std::shared_ptr<MediaEncryption> encryption);
  std::shared_ptr<MediaEncryption> encryption() const;
  void resetEncryptionApplied() { m_encryptionApplied = false; }
  // Points the transport at the stored destination again; throws
  // VoIPException without a transport.
  void reconnect();
  void startPeriodic(uint32_t milliseconds);
  // The level step of onRTPPacket for a header parsed by a subclass.
  void reportContributingLevels(const MTE::RTPHeader& header);

  int32_t mediaKey() const { return m_mediaKey; }
  bool isClosed() const { return m_closed.load(); }
  Endpoint endpoint() const;
  std::shared_ptr<MTE::DualRTPTransport> transport() const;

 protected:
  // For an engine that makes its transport itself (on its own loop): the
  // base keeps it, hands it out and closes it like one of its own.
  void adoptTransport(std::shared_ptr<MTE::DualRTPTransport> transport);
  // Gives the transport up (already closed by the caller).
  std::shared_ptr<MTE::DualRTPTransport> releaseTransport();
  // Cancels the periodic timer; a later startPeriodic arms it again.
  void stopPeriodic() { stopTimer(); }

 private:
  void stopTimer();

  const int32_t m_mediaKey;
  mutable std::mutex m_lock;
  Endpoint m_endpoint;                                  // under m_lock
  std::unique_ptr<boost::asio::steady_timer> m_periodicTimer;  // under m_lock
  std::shared_ptr<VoIPSession> m_session;               // under m_lock
  std::shared_ptr<MediaEncryption> m_encryption;        // under m_lock
  std::shared_ptr<MTE::DualRTPTransport> m_transport;   // under m_lock
  std::string m_destinationText;                        // under m_lock
  int32_t m_destinationPort = -1;                       // under m_lock
  bool m_encryptionApplied = false;
  std::atomic<bool> m_suspended{false};
  std::atomic<bool> m_closed{false};
};

using MediaEngines = std::set<std::shared_ptr<MediaEngine>>;  // in pointer order

// Closes media engines away from the thread that gave them up. When done it
// asks the OLC manager (on the VoIP service's loop) to join and drop it; the
// engines go with the worker.
class MediaEngineDetachedWorker : public DetachedWorker<MediaEngines> {
 public:
  // Registers a worker with the OLC manager and starts it on the engines.
  static std::shared_ptr<MediaEngineDetachedWorker> launch(const MediaEngines& engines);
  // The task: close each engine in set order.
  static void closeEngines(MediaEngines engines);

 protected:
  void onFinished() override;
};

}  // namespace gn
