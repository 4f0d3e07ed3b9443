// The common core of the media transports: an ordered list of channels, one
// of which is selected as the active one that sends; SRTP protection of both
// directions; the stream's counters; a 250 ms tick; a transport state
// (0 OFF, 100 PROBE, 200 ESTABLISHED, 201 ACTIVE, 400 FAIL).
//
// Threads: WebRTC's threads enter only through the adapter's two send
// operations. Everything else (tick, channel callbacks, selection, close)
// runs on the event loop given by the owner. m_lock guards only the pair
// (active channel, encryption); the send path copies both under it.
// Lifetime: counted; owners call close() before dropping their reference.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "common/RefObj.h"
#include "voip/mte/ARTPChannel.h"
#include "voip/mte/MTERef.h"
#include "voip/mte/RTPStats.h"
#include "voip/mte/SendTransport.h"

namespace ASIO {
class EventLoop;
class Timer;
}  // namespace ASIO

namespace gn {

class MediaEncryption;
class VoIPSession;

namespace MTE {

class RTPAgent;

class ARTPTransport : public RefObj {
 public:
  enum State : int32_t { OFF = 0, PROBE = 100, ESTABLISHED = 200, ACTIVE = 201, FAIL = 400 };
  enum TransportType : int32_t { P2B = 1, P2P = 2 };
  // Room for one packet and its SRTP trailer.
  static constexpr size_t kPacketBufferSize = 1500;

  class WEBRTCTransport : public SendTransport {
   public:
    explicit WEBRTCTransport(ARTPTransport* owner) : m_owner(owner) {}
    bool SendRtp(const uint8_t* packet, size_t length, const PacketOptions& options) override;
    bool SendRtcp(const uint8_t* packet, size_t length) override;

   private:
    ARTPTransport* m_owner;  // owns the adapter
  };

  ARTPTransport(ASIO::EventLoop* eventLoop, std::shared_ptr<VoIPSession> session, RTPAgent* agent, int32_t media,
                int32_t transportType);
  ~ARTPTransport() override;

  virtual void onStateChanged() {}
  // Ticks every started channel, in list order.
  virtual void onTimer();
  virtual void onActiveChannelSelected() {}
  virtual void selectActiveChannel(bool quiet);
  virtual void close();

  // From a channel whose status changed; selects again unless closed.
  void onChannelStatusChanged(ARTPChannel* channel);
  void onReceivedRTP(const uint8_t* data, size_t length) { onReceived(data, length, false); }
  void onReceivedRTCP(const uint8_t* data, size_t length) { onReceived(data, length, true); }
  // May be empty: the packets then travel unprotected.
  void setEncryption(std::shared_ptr<MediaEncryption> encryption);
  void setSelected(bool selected);
  void setState(int32_t state);
  void setActiveChannel(ARTPChannel* channel);
  // Appends a channel, taking over the creator's reference.
  void addChannel(ARTPChannel* channel);

  WEBRTCTransport* webrtcTransport() { return &m_webrtcTransport; }
  RTPStats& stats() { return *m_stats; }
  const Ref<RTPStats>& statsRef() const { return m_stats; }
  int32_t media() const { return m_media; }
  int32_t transportType() const { return m_transportType; }
  const std::shared_ptr<VoIPSession>& session() const { return m_session; }
  RTPAgent* agent() const { return m_agent.load(); }
  bool isClosed() const { return m_agent.load() == nullptr; }
  const std::vector<Ref<ARTPChannel>>& channels() const { return m_channels; }
  Ref<ARTPChannel> activeChannel() const;
  std::shared_ptr<MediaEncryption> encryption() const;
  ASIO::EventLoop* eventLoop() const { return m_eventLoop; }
  // The 250 ms tick is armed (loop thread).
  bool tickRunning() const;

  // When false, received packets are counted and decrypted but not handed on.
  std::atomic<bool> deliverIncoming{true};

 protected:
  // The periodic tick. Its callback reaches the transport only until close,
  // so a tick queued on the loop never runs on a closed transport.
  void startTick(uint32_t periodMs);
  void stopTick();
  bool send(const uint8_t* packet, size_t length, bool isRTCP);
  void onReceived(const uint8_t* data, size_t length, bool isRTCP);

 private:
  const int32_t m_media;
  const int32_t m_transportType;
  std::shared_ptr<VoIPSession> m_session;
  std::atomic<RTPAgent*> m_agent;  // null once closed
  ASIO::EventLoop* m_eventLoop;
  WEBRTCTransport m_webrtcTransport;
  Ref<RTPStats> m_stats;
  Ref<ASIO::Timer> m_timer;  // used on the loop only
  std::shared_ptr<std::atomic<ARTPTransport*>> m_alive;  // null from close on
  std::shared_ptr<MediaEncryption> m_encryption;  // under m_lock
  Ref<ARTPChannel> m_activeChannel;               // under m_lock
  mutable std::mutex m_lock;
  bool m_selecting = false;
  std::vector<Ref<ARTPChannel>> m_channels;  // creation order
};

}  // namespace MTE
}  // namespace gn
