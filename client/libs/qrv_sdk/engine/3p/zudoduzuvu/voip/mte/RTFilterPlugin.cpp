/*
 * Turns signalling lines into peer-to-peer state for one media and pushes that state to the
 * attached transport; in the other direction it sends numbered commands and matches their
 * responses. The state is kept whether or not a transport is attached, and attachTransport replays
 * it to a late one. Orders to a transport are posted to that transport's loop, while outgoing
 * commands are posted to the service loop. The transport is held weakly, so the plug-in never
 * keeps it alive.
 */
#include "voip/mte/RTFilterPlugin.h"

#include <cstdlib>
#include <exception>
#include <utility>

#include "common/EventLoop.h"
#include "common/Exception.h"
#include "common/Logger.h"
#include "voip/mte/DualRTPTransport.h"
#include "voip/mte/p2p/DirectRTPTransport.h"
#include "voip/src/OLCManager.h"
#include "voip/src/VoIPClient.h"
#include "voip/src/VoIPService.h"
#include "voip/src/VoIPSession.h"

namespace gn::MTE {

namespace {

// One sender is shared by all plug-ins. While it is set, commands go to it and no client is looked
// up; an empty one restores the client path.
RTFilterPlugin::Sender& sender() {
  static RTFilterPlugin::Sender value;
  return value;
}

// A line with too few fields raises an exception instead of reading past the end, so processLine
// can throw on malformed input.
const std::string& field(const RTFilter::Tokens& tokens, size_t index) {
  if (index >= tokens.size())
    Exception::raisef("Requested vector element %u but size is %u", static_cast<unsigned>(index),
                      static_cast<unsigned>(tokens.size()));
  return tokens[index];
}

// Parsing stops at the first non-digit, and text that does not start with a number gives 0.
uint32_t number(const std::string& text) { return static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, 10)); }

// The decimal number after the first "id:", 0 without one.
uint32_t candidateId(const std::string& text) {
  // For "id:12 abc" the text after the marker is "12 abc", which gives 12.
  const size_t at = text.find("id:");
  return at == std::string::npos ? 0 : number(text.substr(at + 3));
}

// Runs fn on the transport's own loop, keeping the transport alive.
template <class Fn>
void toTransport(const std::shared_ptr<DualRTPTransport>& transport, Fn fn) {
  // Without a loop the order runs at once on the calling thread.
  if (ASIO::EventLoop* loop = transport->eventLoop())
    loop->post([transport, fn = std::move(fn)] { fn(*transport); });
  else
    fn(*transport);
}

}  // namespace

RTFilterPlugin::RTFilterPlugin(int32_t media) : m_media(media) {}

RTFilterPlugin::~RTFilterPlugin() = default;

void RTFilterPlugin::setSender(Sender value) { sender() = std::move(value); }

const char* RTFilterPlugin::mediaName(int32_t media) {
  return media == 1 ? "audio" : media == 8 ? "video" : "unknown";
}

const char* RTFilterPlugin::stateName(int32_t state) {
  switch (state) {
    case 0:
      return "OFF";
    case 100:
      return "PROBE";
    case 200:
      return "ESTABLISHED";
    case 201:
      return "ACTIVE";
    case 400:
      return "FAIL";
    default:
      return "UNKNOWN";
  }
}

// Returns true when the line was consumed. False means an unknown keyword, a line for another
// media or a response to a command not sent from here, so the caller can offer the line elsewhere.
bool RTFilterPlugin::processLine(const RTFilter::Tokens& tokens) {
  if (tokens.empty()) return false;  // a line of blanks names nothing
  const std::string& keyword = tokens[0];
  if (keyword == "RESPONSE") {
    const uint32_t command = number(field(tokens, 1));
    // Erasing doubles as the lookup: a second response with the same number finds nothing and is
    // not consumed.
    if (m_pendingCommands.erase(command) == 0) return false;
    LOG_EVT("MTE:: receive response on RT command %u, status %u", command, number(field(tokens, 2)));
    return true;
  }
  if (keyword == "P2P-PROBE") {
    if (!namesMedia(field(tokens, 1))) return false;
    m_p2pOn = true;
    applyP2P();
    return true;
  }
  if (keyword == "NOTIFY-P2P-INFO") {
    if (!namesMedia(field(tokens, 2))) return false;
    m_peerId = number(field(tokens, 1));
    m_peerInfo = field(tokens, 3);
    pushPeerInfo();
    return true;
  }
  if (keyword == "NOTIFY-P2P-ICE") {
    if (!namesMedia(field(tokens, 2))) return false;
    const uint32_t peer = number(field(tokens, 1));
    // Candidates are accepted only for the peer named by the last info line. After P2P-CLOSE the
    // expected peer is 0, so a candidate from peer 7 raises until new info arrives.
    if (peer != m_peerId) Exception::raisef("MTE:: receive ICE for peer %u, expected %u", peer, m_peerId);
    const std::string& text = field(tokens, 3);
    // Keyed by id, so a repeated id replaces the stored text; candidates without an id all share
    // key 0 and only the last is kept for replay.
    m_peerCandidates[candidateId(text)] = text;
    pushICE(text);
    return true;
  }
  if (keyword == "P2P-START" || keyword == "P2P-STOP") {
    if (!namesMedia(field(tokens, 1))) return false;
    m_p2pSelected = keyword == "P2P-START";
    pushSelection();
    return true;
  }
  if (keyword == "P2P-CLOSE") {
    if (!namesMedia(field(tokens, 1))) return false;
    m_p2pOn = m_p2pSelected = false;
    m_peerId = 0;
    m_peerInfo.clear();
    m_peerCandidates.clear();
    // Selection is pushed first so that media is ordered back to the bridge before the peer part
    // is told to stop.
    pushSelection();
    applyP2P();
    return true;
  }
  return false;
}

// Clears only the plug-in's own state, pending commands included; the attached transport is not
// told. P2P-CLOSE, by contrast, keeps the pending commands and does inform the transport.
void RTFilterPlugin::reset() {
  m_p2pOn = m_p2pSelected = false;
  m_peerId = 0;
  m_peerInfo.clear();
  m_peerCandidates.clear();
  m_pendingCommands.clear();
}

void RTFilterPlugin::applyP2P() {
  LOG_EVT("MTE:: P2P is %s for media %i", m_p2pOn ? "ON" : "OFF", m_media);
  // With no live transport the order is dropped, but the flag stays and is applied on the next
  // attachment.
  if (auto transport = m_transport.lock()) {
    if (m_p2pOn)
      toTransport(transport, [](DualRTPTransport& t) { t.startP2P(); });
    else
      toTransport(transport, [](DualRTPTransport& t) { t.stopP2P(); });
  }
}

void RTFilterPlugin::pushSelection() {
  LOG_EVT("MTE:: P2P media %i is %s", m_media, m_p2pSelected ? "started" : "stoped");
  // The flag is copied into the task, as the member may change before the task runs on another
  // loop.
  if (auto transport = m_transport.lock())
    toTransport(transport, [use = m_p2pSelected](DualRTPTransport& t) { t.selectP2P(use); });
}

void RTFilterPlugin::pushPeerInfo() {
  LOG_EVT("MTE:: new peer info for media %i [%s]", m_media, P2P::DirectRTPTransport::maskKey(m_peerInfo).c_str());
  if (auto transport = m_transport.lock())
    toTransport(transport,
                [id = m_peerId, info = m_peerInfo](DualRTPTransport& t) { t.setPeerInfo(id, info); });
}

void RTFilterPlugin::pushICE(const std::string& text) {
  LOG_EVT("MTE:: P2P ICE [%s] for media %i", text.c_str(), m_media);
  if (auto transport = m_transport.lock())
    toTransport(transport, [text](DualRTPTransport& t) { t.addPeerICE(text); });
}

void RTFilterPlugin::attachTransport(const std::shared_ptr<DualRTPTransport>& transport) {
  if (auto current = m_transport.lock()) {
    LOG_PNC("MTE:: RTFilterPlugin replace transport %p with %p for media %i", static_cast<void*>(current.get()),
            static_cast<void*>(transport.get()), m_media);
  } else {
    LOG_DBG("MTE:: RTFilterPlugin attach transport %p for media %i", static_cast<void*>(transport.get()), m_media);
  }
  // The new transport must be stored before the replay, since the push methods find their target
  // through this member. Start is ordered first, then peer info, candidates and selection; when
  // P2P is off, only a stop is sent.
  m_transport = transport;
  applyP2P();
  if (m_p2pOn) {
    pushPeerInfo();
    for (const auto& [id, text] : m_peerCandidates) pushICE(text);
    pushSelection();
  }
}

void RTFilterPlugin::detachTransport(const DualRTPTransport* transport) {
  auto current = m_transport.lock();
  // An expired reference also counts as a match, because the detaching transport may already be
  // destroyed when this task runs. A different live transport is left attached, so a late detach
  // cannot remove its replacement.
  if (current.get() == transport || (!current && transport)) {
    LOG_DBG("MTE:: RTFilterPlugin detach transport %p from media %i", static_cast<const void*>(transport), m_media);
    m_transport.reset();
  } else {
    LOG_PNC("MTE:: RTFilterPlugin try remove transport %p but current transport %p",
            static_cast<const void*>(transport), static_cast<void*>(current.get()));
  }
}

// The tasks capture a bare this, so the posted wrapper adds a counted reference that keeps the
// plug-in alive until they finish. Without a service loop the task runs immediately.
template <class Fn>
void RTFilterPlugin::post(Fn fn) {
  ASIO::EventLoop* loop = VoIPService::instance().loop();
  if (!loop) {
    fn();
    return;
  }
  loop->post([self = RefObj::Ptr(this), fn = std::move(fn)] { fn(); });
}

void RTFilterPlugin::send(const std::shared_ptr<VoIPSession>& session, const char* command,
                          const std::string& argument, const char* dropLine) {
  VoIPClient* client = nullptr;
  // The client is looked up only when no sender is installed. A missing session drops the command
  // in both cases, before a request number is used.
  if (!sender()) client = session ? OLCManager::instance().findClient(session) : nullptr;
  if (!session || (!sender() && !client)) {
    LOG_WRN("%s", dropLine);
    return;
  }
  const uint32_t number = session->nextRequestId();
  // With number 7, audio and state 201 this gives "P2P-STATUS 7 audio ACTIVE"; the number is what
  // a later RESPONSE line is matched against.
  const std::string text = std::string(command) + " " + std::to_string(number) + " " + mediaName(m_media) + " " +
                           argument;
  try {
    if (sender()) {
      if (!sender()(session, text)) {
        LOG_WRN("%s", dropLine);
        return;
      }
    } else {
      client->sendMessage(text);
    }
    // Recorded only after the send succeeded, so a refused or throwing send leaves no entry
    // waiting for a response. With an installed sender the stored client is null; matching uses
    // just the number.
    m_pendingCommands[number] = client;
  } catch (const std::exception& e) {
    LOG_WRN("MTE:: fail send %s for media %i: %s", command, m_media, e.what());
  }
}

void RTFilterPlugin::sendICE(const std::shared_ptr<VoIPSession>& session, const std::string& candidateText) {
  post([this, session, candidateText] {
    send(session, "P2P-ICE", candidateText, "MTE:: drop P2P ICE info, client not found for session");
  });
}

void RTFilterPlugin::sendInfo(const std::shared_ptr<VoIPSession>& session, const std::string& infoText) {
  post([this, session, infoText] {
    send(session, "P2P-INFO", infoText, "MTE:: drop P2P my info, client not found for session");
  });
}

void RTFilterPlugin::sendStatus(const std::shared_ptr<VoIPSession>& session, int32_t state) {
  post([this, session, state] {
    send(session, "P2P-STATUS", stateName(state), "MTE:: drop P2P state, client not found for session");
  });
}

}  // namespace gn::MTE
