/*
 * Runs the direct route for one media stream over a LAN and a STUN channel. startP2P makes this
 * side's ids and key and sends them through the plugin; setPeerInfo takes the peer's, and
 * createMediaEncryption joins the two keys and wakes the channels. Candidates go out through
 * addLocalCandidate and come in through addRemoteCandidate, which offers them to the channels. The
 * timer gives up on a probe that takes too long and later compares the running paths. m_started
 * gates selection, and stopP2P clears it before taking anything down.
 */
#include "voip/mte/p2p/DirectRTPTransport.h"

#include <atomic>
#include <exception>
#include <vector>

#include <boost/asio/ip/address_v4.hpp>
#include <openssl/rand.h>

#include "common/Logger.h"
#include "ncrypt/Base64.h"
#include "voip/mte/MTEClock.h"
#include "voip/mte/MTEDebugPlugin.h"
#include "voip/mte/RTFilterPlugin.h"
#include "voip/mte/RTPAgent.h"
#include "voip/mte/p2p/LANRTPChannel.h"
#include "voip/mte/p2p/STUNRTPChannel.h"
#include "voip/src/CryptoSuites.h"
#include "voip/src/MediaEncryption.h"
#include "voip/src/VoIPSession.h"

#define LOG_MA1(...) QRV_LOG(::Log::MA1, __VA_ARGS__)

namespace gn::MTE::P2P {

namespace {

// A 16-byte AES-128 master key and 14 bytes of salt, as the SRTP suite AES_CM_128_HMAC_SHA1_80
// needs.
constexpr size_t kKeyBytes = 30;
// Shared by all transports and atomic, so two starting at once get different numbers. It is raised
// before use, so the first is 1, and 0 can mean missing.
std::atomic<uint32_t> g_lastStrm{0};

// On a match, value points into the item's own text, which must outlive it: "id:7" gives "7", and
// "id:" gives an empty value. Without a match, value is untouched.
bool takesPrefix(Utils::StrRef item, const char* prefix, Utils::StrRef& value) {
  const Utils::StrRef p(prefix);
  if (item.size() < p.size() || Utils::StrRef(item.data(), p.size()) != p) return false;
  value = Utils::StrRef(item.data() + p.size(), item.size() - p.size());
  return true;
}

// A key text the SRTP session can be made from: Base64 of 30 bytes.
bool usableKey(const std::string& sec) {
  // 30 bytes divide evenly by 3, so the text is 30 / 3 * 4 = 40 characters without padding; that
  // is why '=' is refused below.
  if (sec.size() != NCrypt::Base64::encodedSize(kKeyBytes)) return false;
  for (char c : sec)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/'))
      return false;
  return true;
}

}  // namespace

void DirectRTPTransport::PeerInfo::clear() {
  id = key = strm = 0;
  sec.clear();
  candidates.clear();
}

DirectRTPTransport::Timing& DirectRTPTransport::timing() {
  static Timing value;
  return value;
}

DirectRTPTransport::DirectRTPTransport(ASIO::EventLoop* eventLoop, std::shared_ptr<VoIPSession> session,
                                       RTPAgent* agent, int32_t media)
    : ARTPTransport(eventLoop, std::move(session), agent, media, P2P) {
  LOG_DBG("MTE::P2P:: DirectRTPTransport[%p] create transport for media %i", static_cast<void*>(this), media);
  std::string address;
  if (this->session())
    if (std::shared_ptr<SBCInfo> info = this->session()->sbcInfo()) {
      std::lock_guard<std::mutex> guard(info->lock);
      // Copied out under the lock, so the parsing and logging below run without it.
      address = info->stun;
    }
  std::vector<Utils::StrRef> parts;
  Utils::StrRef(address).split(':', parts, true);
  boost::system::error_code error;
  // The channel sends to the host as an IPv4 address; anything else would
  // be read as 0.0.0.0.
  if (parts.size() == 2) boost::asio::ip::make_address_v4(parts[0].str(), error);
  // Host and port stay unset for a bad address, but both channels are still made and the LAN path
  // can work alone.
  if (parts.size() != 2 || error) {
    LOG_PNC("MTE::P2P invalid STUN address [%s]", address.c_str());
  } else {
    m_stunHost = parts[0].str();
    m_stunPort = parts[1].parseUInt();
  }
  // The order is fixed: lanChannel reads index 0 and stunChannel index 1.
  addChannel(new LANRTPChannel(this));
  addChannel(new STUNRTPChannel(this));
}

DirectRTPTransport::~DirectRTPTransport() = default;

DirectRTPChannel* DirectRTPTransport::lanChannel() const {
  return dynamic_cast<DirectRTPChannel*>(channels().at(0).get());
}

DirectRTPChannel* DirectRTPTransport::stunChannel() const {
  return dynamic_cast<DirectRTPChannel*>(channels().at(1).get());
}

// Writes the form setPeerInfo parses. The numeric part needs at most 19 + 3 * 10 = 49 characters,
// and the key is appended outside the buffer, so it cannot be cut.
std::string DirectRTPTransport::infoText(const PeerInfo& info) {
  char text[160];
  std::snprintf(text, sizeof text, "id:%u,key:%u,strm:%u,sec:", info.id, info.key, info.strm);
  return text + info.sec;
}

// Stars out every key up to a comma, space or bracket, keeping the length: "sec:abc,id:1" becomes
// "sec:***,id:1". Any text that may hold a key should pass through here before it is logged.
std::string DirectRTPTransport::maskKey(Utils::StrRef text) {
  std::string out = text.str();
  for (size_t at = out.find("sec:"); at != std::string::npos; at = out.find("sec:", at)) {
    at += 4;
    for (; at < out.size() && out[at] != ',' && out[at] != ' ' && out[at] != ']'; ++at) out[at] = '*';
  }
  return out;
}

// m_started is set first because selectActiveChannel does nothing without it, and the plugin
// before the state moves because onStateChanged reports through it.
void DirectRTPTransport::startP2P(RTFilterPlugin* plugin) {
  m_started = true;
  m_plugin = plugin;
  setState(PROBE);
  uint8_t key[kKeyBytes];
  if (RAND_bytes(key, sizeof key) == 1) {
    char text[NCrypt::Base64::encodedSize(kKeyBytes) + 1];
    // The encoder returns the length it wrote, which places the terminator; the buffer has one
    // extra byte for it.
    text[NCrypt::Base64::encode(key, sizeof key, text, true)] = '\0';
    m_own.sec = text;
  } else {
    LOG_PNC("MTE::P2P::DirectRTPTransport[%p] no random key material", static_cast<void*>(this));
    // The other side's setPeerInfo takes an empty key as incomplete info.
    m_own.sec.clear();
  }
  if (session())
    if (std::shared_ptr<SBCInfo> info = session()->sbcInfo()) {
      std::lock_guard<std::mutex> guard(info->lock);
      m_own.id = info->sid;
      // Falls back to the general key when no separate RTP key is set.
      m_own.key = info->rtpKey ? info->rtpKey : info->key;
    }
  // A new number for each start makes checkBlock turn away pings that belong to an earlier run.
  m_own.strm = ++g_lastStrm;
  const std::string text = infoText(m_own);
  if (m_plugin) {
    LOG_DBG("MTE::P2P Send P2P info [%s] to RT plugin", maskKey(text).c_str());
    m_plugin->sendInfo(session(), text);
  } else {
    LOG_WRN("MTE::P2P Fail send P2P info [%s] not RT plugin", maskKey(text).c_str());
  }
  MTEDebugPlugin::instance().addP2PTransport(this);
  startTick(timing().tickMs);
  selectActiveChannel(false);
  if (RTPAgent* a = agent()) a->onP2PStarted();
}

// The plugin is dropped only after the state is OFF, so that this last status can still be sent.
// With m_started already false, a channel that stops below finds itself not ready and goes DOWN.
void DirectRTPTransport::stopP2P() {
  m_started = false;
  if (RTPAgent* a = agent()) a->onP2PStopped();
  setState(OFF);
  m_plugin = nullptr;
  MTEDebugPlugin::instance().removeP2PTransport(this);
  setActiveChannel(nullptr);
  stats().activeChannelType = 0;
  stopTick();
  m_own.clear();
  m_peer.clear();
  for (auto& channel : channels()) {
    if (channel->started()) channel->stop();
    // Channels that are not started are reset too, since they may still hold candidates and a
    // bound socket.
    if (auto* direct = dynamic_cast<DirectRTPChannel*>(channel.get())) direct->reset();
  }
}

void DirectRTPTransport::onStateChanged() {
  // onTimer measures the probe's time limit from here.
  m_stateChangedAt = nowMs();
  if (m_plugin) m_plugin->sendStatus(session(), stats().state);
}

// While probing, only the time limit matters. Afterwards paths are compared again only if one is
// active and at least two are running, as a single path leaves nothing to switch to.
void DirectRTPTransport::onTimer() {
  ARTPTransport::onTimer();
  if (!m_started) return;
  if (stats().state == PROBE) {
    if (nowMs() - m_stateChangedAt >= timing().failMs) {
      LOG_FLT("MTE::P2P DirectRTPTransport[%p] fail established in 30 seconds", static_cast<void*>(this));
      setState(FAIL);
    }
    return;
  }
  int started = 0;
  for (auto& channel : channels())
    if (channel->started()) ++started;
  if (activeChannel() && started >= 2) selectActiveChannel(true);
}

// Merges the text into what is known: "strm:4" alone changes strm and keeps the rest. The work is
// done on copies, so an incomplete text leaves m_peer as it was. An empty text withdraws the peer.
void DirectRTPTransport::setPeerInfo(const std::string& text) {
  if (text.empty()) {
    const bool wasComplete = m_peer.complete();
    m_peer.clear();
    // Makes no encryption, as the peer's key is now empty, but lets the started channels notice
    // and go DOWN.
    if (wasComplete) createMediaEncryption();
    return;
  }
  uint32_t id = m_peer.id, key = m_peer.key, strm = m_peer.strm;
  std::string sec = m_peer.sec;
  std::vector<Utils::StrRef> pieces;
  Utils::StrRef(text).split(',', pieces, true);
  for (const Utils::StrRef& piece : pieces) {
    Utils::StrRef value;
    if (takesPrefix(piece, "id:", value))
      id = value.parseUInt();
    else if (takesPrefix(piece, "key:", value))
      key = value.parseUInt();
    else if (takesPrefix(piece, "strm:", value))
      strm = value.parseUInt();
    else if (takesPrefix(piece, "sec:", value))
      sec = value.str();
    else
      LOG_WRN("MTE::P2P::DirectRTPTransport[%p] ignore peer info param [%.*s]", static_cast<void*>(this),
              static_cast<int>(piece.size()), piece.data());
  }
  const std::string masked = maskKey(text);
  // A key the SRTP session cannot be made from counts as missing: the media
  // would otherwise go out unprotected.
  if (id == 0 || strm == 0 || sec.empty() || !usableKey(sec)) {
    LOG_PNC("MTE::P2P::DirectRTPTransport[%p] Uncompleted peer info [%.*s]", static_cast<void*>(this),
            static_cast<int>(masked.size()), masked.data());
    return;
  }
  // A repeated message must not replace the encryption while media is flowing.
  if (id == m_peer.id && key == m_peer.key && strm == m_peer.strm && sec == m_peer.sec) {
    LOG_INF("MTE::P2P::DirectRTPTransport[%p] Ignore same peer info [%.*s]", static_cast<void*>(this),
            static_cast<int>(masked.size()), masked.data());
    return;
  }
  m_peer.id = id;
  m_peer.key = key;
  m_peer.strm = strm;
  m_peer.sec = sec;
  LOG_INF("MTE::P2P::DirectRTPTransport[%p] accept new peer info [%.*s]", static_cast<void*>(this),
          static_cast<int>(masked.size()), masked.data());
  if (m_started)
    createMediaEncryption();
  else
    LOG_WRN("MTE::P2P::DirectRTPTransport[%p] receive peer info for not started transport", static_cast<void*>(this));
}

// Needs both keys to make the encryption, but tells the started channels in either case, so that
// they recheck their status and ping.
void DirectRTPTransport::createMediaEncryption() {
  if (!m_own.sec.empty() && !m_peer.sec.empty()) {
    // The prefix is added so that maskKey finds the key, and + 4 skips it again in the output.
    LOG_EVT("MTE::P2P::DirectRTPTransport[%p] create media encription [%s] [%s]", static_cast<void*>(this),
            maskKey("sec:" + m_own.sec).c_str() + 4, maskKey("sec:" + m_peer.sec).c_str() + 4);
    try {
      // We encrypt with the key the peer announced and decrypt with ours.
      const CryptoSuites outgoing(m_peer.sec, CryptoSuites::CS_AES_CM_128_HMAC_SHA1_80);
      const CryptoSuites incoming(m_own.sec, CryptoSuites::CS_AES_CM_128_HMAC_SHA1_80);
      setEncryption(std::make_shared<MediaEncryption>(outgoing, incoming));
    } catch (const std::exception& e) {
      LOG_PNC("MTE::P2P::DirectRTPTransport[%p] fail create media encription: %s", static_cast<void*>(this), e.what());
    }
  }
  for (auto& channel : channels())
    if (channel->started())
      if (auto* direct = dynamic_cast<DirectRTPChannel*>(channel.get())) direct->onPeerInfoChanged();
}

void DirectRTPTransport::addRemoteCandidate(const std::string& text) {
  Ref<ICECandidate> candidate = Ref<ICECandidate>::adopt(ICECandidate::parse(text));
  // Looked up before the offer, because the channels must know which candidate of the same id
  // gives way. It stays in the list until one of them accepts.
  ICECandidate* replaced = m_peer.candidates.find(candidate->id);
  bool accepted = false;
  for (auto& channel : channels())
    if (auto* direct = dynamic_cast<DirectRTPChannel*>(channel.get()))
      accepted = direct->offerRemoteCandidate(candidate.get(), replaced) || accepted;
  if (accepted) {
    m_peer.candidates.remove(replaced);
    m_peer.candidates.append(candidate.get());
  } else {
    LOG_WRN("MTE::P2P::DirectRTPTransport[%p] ICE candidate [%.*s] not accepted [%s]", static_cast<void*>(this),
            static_cast<int>(text.size()), text.data(), candidate->toString().c_str());
  }
}

// The peer needs this text because pings carry the candidate's id and its checkBlock compares it.
// Without a plugin the candidate is listed but not sent.
void DirectRTPTransport::addLocalCandidate(ICECandidate* candidate) {
  m_own.candidates.append(candidate);
  const std::string text = candidate->toString();
  if (m_plugin) {
    LOG_DBG("MTE::P2P Add ICE candidate [%s] to RT plugin", text.c_str());
    m_plugin->sendICE(session(), text);
  } else {
    LOG_WRN("MTE::P2P Fail to send ICE candidate [%s] no RT plugin", text.c_str());
  }
}

void DirectRTPTransport::removeLocalCandidate(ICECandidate* candidate) { m_own.candidates.remove(candidate); }

void DirectRTPTransport::removeRemoteCandidate(ICECandidate* candidate) { m_peer.candidates.remove(candidate); }

void DirectRTPTransport::selectActiveChannel(bool quiet) {
  // A selection asked for during stopP2P ends here.
  if (m_started) ARTPTransport::selectActiveChannel(quiet);
}

void DirectRTPTransport::close() {
  ARTPTransport::close();
  // startP2P gave the debug plugin a bare pointer, so a transport closed without stopP2P must be
  // taken out before it is destroyed.
  MTEDebugPlugin::instance().removeP2PTransport(this);
  m_plugin = nullptr;
}

}  // namespace gn::MTE::P2P
