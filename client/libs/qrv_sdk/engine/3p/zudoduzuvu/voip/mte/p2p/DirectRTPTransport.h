// The transport (type 2, "P2P") that carries one media stream straight to
// the other party of a two-party call, through a LAN and a STUN channel.
// When started it announces itself to the peer with a peer-info text
// "id:%u,key:%u,strm:%u,sec:%s" that carries fresh SRTP key material, sends
// its own candidates as the channels find them, takes the peer's info and
// candidates, builds the SRTP session from the two keys, and reports every
// state change to the signalling; without an established channel within 30
// seconds it reports FAIL (and goes on trying). The messages travel as RT
// lines through the media's RT filter plug-in. Key material never appears in
// a log line.
//
// Threads: the event loop (see ARTPTransport); the session info is read
// under its own lock.
#pragma once

#include <cstdint>
#include <string>

#include "common/StrRef.h"
#include "voip/mte/ARTPTransport.h"
#include "voip/mte/p2p/ICECandidate.h"

namespace gn::MTE {
class RTFilterPlugin;
}

namespace gn::MTE::P2P {

class DirectRTPChannel;

class DirectRTPTransport : public ARTPTransport {
 public:
  struct PeerInfo {
    uint32_t id = 0;
    uint32_t key = 0;
    uint32_t strm = 0;
    std::string sec;  // 40 characters of Base64: the key this side decrypts with
    ICECandidateList candidates;

    bool complete() const { return id != 0 && strm != 0 && !sec.empty(); }
    void clear();
  };

  // The transport's clocks; tests shorten them, the product never does.
  struct Timing {
    uint32_t tickMs = 250;
    uint32_t failMs = 30000;  // PROBE for this long reports FAIL
  };
  static Timing& timing();

  DirectRTPTransport(ASIO::EventLoop* eventLoop, std::shared_ptr<VoIPSession> session, RTPAgent* agent,
                     int32_t media);
  ~DirectRTPTransport() override;

  void startP2P(RTFilterPlugin* plugin);
  void stopP2P();
  void setPeerInfo(const std::string& text);
  void addRemoteCandidate(const std::string& text);
  // From the channels.
  void addLocalCandidate(ICECandidate* candidate);
  void removeLocalCandidate(ICECandidate* candidate);
  void removeRemoteCandidate(ICECandidate* candidate);

  bool started() const { return m_started; }
  const std::string& stunHost() const { return m_stunHost; }
  uint32_t stunPort() const { return m_stunPort; }
  const PeerInfo& own() const { return m_own; }
  const PeerInfo& peer() const { return m_peer; }
  DirectRTPChannel* lanChannel() const;
  DirectRTPChannel* stunChannel() const;
  uint32_t stateChangedAt() const { return m_stateChangedAt; }

  // "id:%u,key:%u,strm:%u,sec:%s" of a record.
  static std::string infoText(const PeerInfo& info);
  // The text with the characters of the key after every "sec:" masked.
  static std::string maskKey(Utils::StrRef text);

  void onStateChanged() override;
  void onTimer() override;
  void selectActiveChannel(bool quiet) override;
  void close() override;

 private:
  void createMediaEncryption();

  bool m_started = false;
  uint32_t m_stateChangedAt = 0;
  RTFilterPlugin* m_plugin = nullptr;  // kept while started; the session keeps it alive
  PeerInfo m_own;
  PeerInfo m_peer;
  std::string m_stunHost;
  uint32_t m_stunPort = 0;
};

}  // namespace gn::MTE::P2P
