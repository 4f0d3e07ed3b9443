// The RT filter plug-in of one media (1 audio, 8 video): the bridge between
// the call's RT lines and the peer-to-peer part of the dual transport
// attached to it. It takes the server's orders ("P2P-PROBE", "P2P-START",
// "P2P-STOP", "P2P-CLOSE"), the peer's info and candidates
// ("NOTIFY-P2P-INFO", "NOTIFY-P2P-ICE") and the answers to its own commands
// ("RESPONSE"), remembers them, and passes them on; it sends the transport's
// info, candidates and states as "P2P-INFO", "P2P-ICE" and "P2P-STATUS"
// through the session's VoIP client. It outlives the transports: one
// attached later is brought up to date at once.
//
// Threads: the VoIP service's event loop; attach, detach and the sends are
// posted there, the orders to the transport are posted to its own loop.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "voip/src/RTFilter.h"

namespace gn {
class VoIPClient;
class VoIPSession;
}  // namespace gn

namespace gn::MTE {

class DualRTPTransport;

class RTFilterPlugin : public RTFilter::IPlugin {
 public:
  explicit RTFilterPlugin(int32_t media);
  ~RTFilterPlugin() override;

  // True when the line was this plug-in's; throws on a line short of the
  // fields its keyword needs, or on a candidate from another peer.
  bool processLine(const RTFilter::Tokens& tokens) override;
  void reset() override;

  void attachTransport(const std::shared_ptr<DualRTPTransport>& transport);
  void detachTransport(const DualRTPTransport* transport);
  // Posted to the VoIP service's loop (run at once when there is none).
  void sendICE(const std::shared_ptr<VoIPSession>& session, const std::string& candidateText);
  void sendInfo(const std::shared_ptr<VoIPSession>& session, const std::string& infoText);
  void sendStatus(const std::shared_ptr<VoIPSession>& session, int32_t state);

  // "audio", "video" or "unknown"; the state names of the status command.
  static const char* mediaName(int32_t media);
  static const char* stateName(int32_t state);

  // Stands in for the session's VoIP client (tests): takes each command
  // text, false when there is no client. Null puts back the client lookup.
  using Sender = std::function<bool(const std::shared_ptr<VoIPSession>& session, const std::string& text)>;
  static void setSender(Sender sender);

  std::shared_ptr<DualRTPTransport> transport() const { return m_transport.lock(); }
  int32_t media() const { return m_media; }
  bool p2pOn() const { return m_p2pOn; }
  bool p2pSelected() const { return m_p2pSelected; }
  uint32_t peerId() const { return m_peerId; }
  const std::string& peerInfo() const { return m_peerInfo; }
  const std::map<uint32_t, std::string>& peerCandidates() const { return m_peerCandidates; }
  size_t pendingCommands() const { return m_pendingCommands.size(); }

 private:
  bool namesMedia(const std::string& text) const { return text == mediaName(m_media); }
  void applyP2P();
  void pushSelection();
  void pushPeerInfo();
  void pushICE(const std::string& text);
  void send(const std::shared_ptr<VoIPSession>& session, const char* command, const std::string& argument,
            const char* dropLine);
  template <class Fn>
  void post(Fn fn);

  std::map<uint32_t, VoIPClient*> m_pendingCommands;
  const int32_t m_media;
  bool m_p2pOn = false;
  bool m_p2pSelected = false;
  uint32_t m_peerId = 0;
  std::string m_peerInfo;
  std::map<uint32_t, std::string> m_peerCandidates;
  std::weak_ptr<DualRTPTransport> m_transport;
};

}  // namespace gn::MTE
