// The media of one call as one side sees it: the active media, their RTP
// endpoints, the audio codecs in order of preference, directions, SDES key
// sets, a few call-wide flags and, in a proposal, the media engines made for
// it. Writes the SDP offer (or answer) in the gateway's dialect, reads the
// gateway's SDP into a new set, and moves an answered proposal's media into
// the call's active set.
//
// Media types are mask bits: 1 audio, 2 no-voice placeholder (active exactly
// when audio is not), 4 glintor screen data, 8 video. Directions: 0 sendrecv,
// 1 sendonly, 2 recvonly, 3 inactive.
//
// Threads: used only on the SIP engine's thread that runs the call's
// channel; no lock. Engines dropped at destruction are closed on a detached
// worker. Owned through shared pointers.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/ip/udp.hpp>

#include "voip/src/CryptoSuites.h"
#include "voip/src/Notice.h"

namespace gn {

class MediaEngine;
class VoIPSession;

class MediaParams {
 public:
  using Endpoint = boost::asio::ip::udp::endpoint;

  enum Type : int32_t { kAudio = 1, kNoVoice = 2, kGlintor = 4, kVideo = 8 };
  enum Direction : int32_t { kSendRecv = 0, kSendOnly = 1, kRecvOnly = 2, kInactive = 3 };

  // Payload types of the media lines.
  static constexpr int32_t kTelephoneEventPayload = 101;
  static constexpr int32_t kNoVoicePayload = 22;
  static constexpr int32_t kGlintorPayload = 125;
  static constexpr int32_t kVideoPayload = 120;

  // An empty set with the default codec order, media order [2, 1].
  explicit MediaParams(std::shared_ptr<VoIPSession> owner = nullptr);
  // A proposal from the active set and a start or set-media notice. Throws
  // VoIPException for a missing attribute and the conversion error for a
  // malformed number; no proposal exists then.
  MediaParams(const MediaParams& base, const Notice& notice);
  ~MediaParams();
  MediaParams(const MediaParams&) = delete;
  MediaParams& operator=(const MediaParams&) = delete;

  // The SDP text of this set; every line ends with LF.
  std::string buildSDP() const;
  // The far side's SDP read against the set it answers (its codec list and
  // echo-test flag). Throws VoIPException ("Couldn't init Media Params from
  // SDP offer", "Failed to init crypto suites from SDP offer") and the
  // address error for an address text that is not an address.
  static std::shared_ptr<MediaParams> paramsFromSDPOffer(const std::string& text, const MediaParams& local);
  // On the active set: takes over the answered proposal's media and engines,
  // with SRTP from the negotiated keys. Throws VoIPException.
  void applyAnswer(MediaParams& local, const MediaParams& remote);

  void addMediaType(int32_t type);
  // A notice medium (1 audio, 2 screen, 4 video) made active with the
  // options' mode as its direction.
  void addNoticeMedia(int32_t noticeMedium, const MediaOptions& options);
  bool removeMediaType(int32_t type);
  // The engine, endpoint and keys of a type. Throws VoIPException when the
  // voice engine gives no channel.
  void createMedia(int32_t type);
  void dropMedia(int32_t type);

  void resetCodecs();
  void setPreferredCodec(int32_t index, bool only);
  // The first entry of the codec list, -1 when it is empty.
  int32_t preferredCodec() const;
  const std::vector<int32_t>& codecs() const { return m_codecs; }

  bool hasMedia(int32_t type) const;
  // Throws VoIPException "No endpoint for type=<type>".
  Endpoint endpoint(int32_t type) const;
  // Throws VoIPException "No internall address for type=<type>".
  Endpoint internalAddress(int32_t type) const;
  // 0 no endpoint, 3 a placeholder address (0.0.0.0 or 1.1.1.1), 4 a real one.
  int32_t endpointKind(int32_t type) const;
  int32_t direction(int32_t type) const;
  void setDirection(int32_t type, int32_t direction) { m_directions[type] = direction; }
  static int32_t mirrorDirection(int32_t direction);
  CryptoSuites cryptoSuites(int32_t type) const;
  bool isEmpty() const { return m_endpoints.empty(); }
  bool sameMedia(const MediaParams& other, bool mirrored) const;

  bool isOnHold() const { return m_hold; }
  void setHold(bool hold) { m_hold = hold; }
  void setSecureMedia(bool secure) { m_secureMedia = secure; }
  bool secureMedia() const { return m_secureMedia; }
  void setConnectionAddress(const std::string& address) { m_connectionAddress = address; }
  const std::string& connectionAddress() const { return m_connectionAddress; }

  int32_t mask() const { return m_mask; }
  uint32_t connectionId() const { return m_connectionId; }
  std::shared_ptr<VoIPSession> owner() const { return m_owner; }
  bool isEchoTest() const { return m_echoTest; }
  const std::map<int32_t, std::shared_ptr<MediaEngine>>& engines() const { return m_engines; }
  const std::list<int32_t>& mediaOrder() const { return m_mediaOrder; }

  // Notice medium (1, 2, 4) to media type (1, 4, 8); 0 for any other.
  static int32_t typeOfNoticeMedium(int32_t noticeMedium);
  // The text with SDES keys and the capabilities line's audio key masked.
  static std::string maskSecrets(const std::string& sdp);

 private:
  // Keeps the placeholder exactly when audio is inactive.
  void updatePlaceholder();
  void removeFromMask(int32_t type);

  int32_t m_mask = 0;
  uint32_t m_connectionId = 0;
  std::shared_ptr<VoIPSession> m_owner;
  std::vector<int32_t> m_codecs;
  std::string m_connectionAddress;
  std::map<int32_t, Endpoint> m_endpoints;
  std::map<int32_t, Endpoint> m_internalAddresses;
  std::map<int32_t, std::shared_ptr<MediaEngine>> m_engines;
  std::map<int32_t, int32_t> m_directions;
  std::map<int32_t, CryptoSuites> m_cryptoSuites;
  std::map<int32_t, uint64_t> m_forceFlags;
  std::list<int32_t> m_mediaOrder{kNoVoice, kAudio};
  std::string m_audioKey;
  bool m_hold = false;
  bool m_welcomePrompt = true;
  bool m_allPrompts = true;
  bool m_echoTest = false;
  bool m_ownsEngines = false;
  bool m_secureMedia = false;
};

}  // namespace gn
