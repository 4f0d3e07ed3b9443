/*
 * Turns the elements of a received message into listener calls: root notices in onRootElement, a
 * frame's commands in onCommand. A command carried by its attributes is read on the spot; one
 * carried by its text returns null, lets the base class gather characters in m_text and is
 * finished in onCommandEnd. ChatMsgParser takes over for a chatmsg and its children. Results go
 * through deliver, so inside a numbered frame they reach the listener only after the frame's end
 * tag, in the order read.
 */
#include "libws2sip/ws2sip/FrameParser.h"

#include <tuple>

#include "common/Logger.h"
#include "common/XMLException.h"

namespace WS2SIP {

namespace {

using Attrs = XML::AttributesStorage;

// An absent attribute reads as an empty string, so callers cannot tell it from one sent empty.
std::string opt(const Attrs& a, const char* name) { return a.get(name, std::string()); }

bool onOff(const Attrs& a, const char* name) { return a.getBool(name, "on", "off"); }

std::string decoded(const std::string& text) {
  std::string out;
  XML::unescape(out, text);
  return out;
}

}  // namespace

// ---- ChatMsgParser ----

void FrameParser::ChatMsgParser::onElement(const std::string&, const Attrs& a) {
  // The same handler serves each chatmsg, so whatever the last one left is cleared first.
  m_msg = ChatMsg();
  m_msg.fromSID = opt(a, "fromSID");
  m_msg.fromName = opt(a, "fromName");
  m_msg.toSID = opt(a, "toSID");
  m_depth = 1;
  m_collect = 0;
  m_text.clear();
}

void FrameParser::ChatMsgParser::onText(char c) {
  // Only the text directly inside "text" or "meta", not that of a child.
  if (m_collect && m_depth == 2) m_text.push_back(c);
}

XML::Listener* FrameParser::ChatMsgParser::onStartTag(const std::string& name, const Attrs&) {
  if (m_depth == 1 && (name == "text" || name == "meta")) {
    m_collect = name == "text" ? 1 : 2;
    m_text.clear();
  } else {
    // An unexpected child is only counted. While a child of "text" is open m_depth is 3, so its
    // characters are dropped; those after it are collected again.
    LOG_WRN("Skip tag [%s] in chatmsg (deep: %u)", name.c_str(), m_depth);
  }
  ++m_depth;
  return nullptr;
}

bool FrameParser::ChatMsgParser::onEndTag(const std::string&) {
  --m_depth;
  // Depth 1 again means a direct child has closed. A second "text" replaces the value of the
  // first.
  if (m_depth == 1 && m_collect) {
    (m_collect == 1 ? m_msg.text : m_msg.meta) = decoded(m_text);
    m_collect = 0;
  }
  if (m_depth == 0) {
    // The message is copied into the call because m_msg may be refilled by another chatmsg before
    // the call runs.
    m_parser.deliver([&l = m_parser.m_listener, msg = m_msg] { l.onChatMsg(msg); });
    return true;
  }
  return false;
}

// Commands of a frame reach the listener once the frame has been read whole.
#define QRV_WS2SIP_DELIVER(method, ...)                                                 \
  deliver([&l = m_listener, args = std::make_tuple(__VA_ARGS__)] {                      \
    std::apply([&l](const auto&... values) { l.method(values...); }, args);             \
  })
#define QRV_WS2SIP_DELIVER0(method) deliver([&l = m_listener] { l.method(); })

// ---- FrameParser ----

FrameParser::FrameParser(Session& session, FrameParserListener& listener)
    : BaseFrameParser(session), m_ws2sipSession(session), m_listener(listener), m_chat(*this) {}

XML::Listener* FrameParser::onRootElement(const std::string& name, const Attrs& a) {
  if (name == "redirect") {
    // No frame is open at the root, so deliver runs these calls at once.
    QRV_WS2SIP_DELIVER(onRedirect, a.get("url"));
  } else if (name == "replaced") {
    QRV_WS2SIP_DELIVER0(onReplaced);
  } else if (name == "fspresent" || name == "gnpresent") {
    QRV_WS2SIP_DELIVER(onFSPresent, onOff(a, "paused"));
  } else if (name == "asn") {
    QRV_WS2SIP_DELIVER(onASN, onOff(a, "mode"));
  } else if (name == "webmt" || name == "video") {
    LOG_DBG("Ignore incoming tag '%s'", name.c_str());
  } else {
    return skipTag(name);
  }
  // A non-null handler leaves the base class at depth 0, so the element's children do not come
  // back here.
  return skipOne();
}

XML::Listener* FrameParser::onCommand(const std::string& name, const Attrs& a) {
  if (name == "invite" || name == "message" || name == "vqr") {
    startCollecting();
    return nullptr;
  }
  if (name == "response") {
    m_status = a.getInt("status");
    startCollecting();
    return nullptr;
  }
  if (name == "chatmsg") return &m_chat;
  if (name == "video-cfg") {
    const std::string slots = a.get("slots");
    const std::string streams = a.get("streams");
    // Streams go before slots, as onVideoCfg takes them; both are strings, so a swap would still
    // compile. The tuple holds copies, since these locals are gone when a deferred call runs.
    QRV_WS2SIP_DELIVER(onVideoCfg, a.getUnsigned("version"), streams, slots);
    return nullptr;
  }
  if (name == "video-cmd") {
    const std::string slots = a.get("slots");
    QRV_WS2SIP_DELIVER(onVideoCmd, a.getUnsigned("version"), slots);
    return nullptr;
  }
  if (name == "hello") {
    HelloCmd h;
    h.version = a.getUnsigned("version", 65536);
    // Version 65544 and up uses toNumber, userName and userEmail. 65543, which FrameWriter::hello
    // sends with to, fromName and fromNumber, takes the other branch.
    if (h.version > 65543) {
      h.to = a.get("toNumber");
      h.fromName = opt(a, "userName");
      h.fromNumber = opt(a, "userEmail");
      h.userNumber = opt(a, "userNumber");
    } else {
      h.to = a.get("to");
      h.fromName = a.get("fromName");
      h.fromNumber = a.get("fromNumber");
    }
    h.ua = opt(a, "ua");
    h.userToken = opt(a, "userToken");
    h.rtp = a.getBool("rtp", "on", "off", true);
    const std::string chat = a.get("chat", "rt");
    h.chat = chat == "on" ? 1 : chat == "off" ? 2 : 3;
    // Set directly, not through deliver, so the version is already in force when onHello runs and
    // a response written there picks the right tag.
    m_ws2sipSession.setPeerVersion(h.version);
    QRV_WS2SIP_DELIVER(onHello, h);
    return skipOne();
  }
  if (name == "welcome") {
    WelcomeCmd w;
    w.version = a.getUnsigned("version", 65536);
    w.sid = a.getUnsigned("sid");
    w.key = a.getUnsigned("key");
    // Read after key, which is its default: key 7 without an rtpKey gives rtpKey 7.
    w.rtpKey = a.getUnsigned("rtpKey", w.key);
    // The first name found decides the pair: sbcURL with an optional gwURL, then gwURL alone with
    // sbcURL left empty, then mySBCURL and gwDirectURL, both optional.
    if (a.has("sbcURL")) {
      w.sbcURL = a.get("sbcURL");
      w.gatewayURL = opt(a, "gwURL");
    } else if (a.has("gwURL")) {
      w.gatewayURL = a.get("gwURL");
    } else {
      w.sbcURL = opt(a, "mySBCURL");
      w.gatewayURL = opt(a, "gwDirectURL");
    }
    w.vqr = opt(a, "vqr");
    w.stun = opt(a, "stun");
    m_ws2sipSession.setPeerVersion(w.version);
    QRV_WS2SIP_DELIVER(onWelcome, w);
    return skipOne();
  }
  if (name == "stoped") {
    QRV_WS2SIP_DELIVER(onStoped, a.get("reason"));
    return skipOne();
  }
  if (name == "dtmf") {
    QRV_WS2SIP_DELIVER(onDTMF, a.get("event"));
    return skipOne();
  }
  if (name == "asn") {
    QRV_WS2SIP_DELIVER(onASN, onOff(a, "mode"));
    return skipOne();
  }
  return skipTag(name);
}

void FrameParser::onCommandEnd(const std::string& name) {
  // Commands that returned null without collecting, such as video-cfg, end here too and have
  // nothing left to deliver.
  if (!m_collecting) return;
  stopCollecting();
  // Decoded only now, because onText hands over single characters and an entity spans several of
  // them.
  const std::string text = decoded(m_text);
  if (name == "vqr")
    QRV_WS2SIP_DELIVER(onVQR, text);
  else if (name == "message")
    QRV_WS2SIP_DELIVER(onMessage, text);
  else if (name == "invite")
    QRV_WS2SIP_DELIVER(onInvite, text);
  else if (name == "response")
    QRV_WS2SIP_DELIVER(onResponse, m_status, text);
}

}  // namespace WS2SIP
