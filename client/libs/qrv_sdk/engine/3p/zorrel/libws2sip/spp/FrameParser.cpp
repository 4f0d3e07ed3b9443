#include "libws2sip/spp/FrameParser.h"

#include <exception>
#include <tuple>

#include "common/JSONTree.h"
#include "common/Logger.h"

namespace SPP {

namespace {

using Attrs = XML::AttributesStorage;

std::string opt(const Attrs& a, const char* name) { return a.get(name, std::string()); }

int32_t callDirection(const Attrs& a) {
  const std::string d = opt(a, "dir");
  return d == "in" ? 1 : d == "out" ? 2 : 0;
}

int32_t callStatus(const std::string& s) {
  if (s == "new") return 1;
  if (s == "started") return 2;
  if (s == "ringing") return 3;
  if (s == "established") return 4;
  if (s == "finished") return 6;
  return 0;
}

bool yesNo(const Attrs& a, const char* name) { return a.getBool(name, "yes", "no", false); }

CallInfo readCall(const Attrs& a) {
  CallInfo c;
  c.id = a.getUInt64("id");
  c.direction = callDirection(a);
  c.status = callStatus(a.get("status"));
  c.intent = opt(a, "intent") == "meet" ? 2 : 1;
  c.master = yesNo(a, "master");
  c.local = opt(a, "local");
  c.localUID = a.getUInt64("localUID", 0);
  c.remote = opt(a, "remote");
  c.remoteName = opt(a, "remoteName");
  c.remoteProfile = opt(a, "remoteProfile");
  c.authKey = opt(a, "authKey");
  c.destination = opt(a, "destination");
  c.hostPin = opt(a, "hostPin");
  c.sbc = opt(a, "sbc");
  c.reason = opt(a, "reason");
  return c;
}

HistoryItem readHistoryItem(const Attrs& a) {
  HistoryItem h;
  h.id = a.getUInt64("id");
  h.mtime = a.getUInt64("mtime");
  h.isNew = yesNo(a, "new");
  h.direction = callDirection(a);
  h.status = a.getInt("status");
  h.startTime = a.getUnsigned("startTime");
  h.answerMS = a.getInt("answerMS");
  h.stopMS = a.getInt("stopMS");
  h.local = a.get("local");
  h.remote = a.get("remote");
  h.remoteName = opt(a, "remoteName");
  h.destination = a.get("destination");
  return h;
}

VoiceMail readVoiceMail(const Attrs& a) {
  VoiceMail v;
  v.id = a.get("id");
  v.url = a.get("url");
  v.caller = a.get("caller");
  v.callerName = a.get("callerName");
  v.transcriptStatus = a.get("transcriptStatus");
  v.transcriptURL = opt(a, "transcriptURL");
  v.callId = a.getUInt64("callId");
  v.callTime = a.getUnsigned("callTime");
  v.duration = a.getUnsigned("duration");
  v.isNew = yesNo(a, "new");
  return v;
}

Recording readRecording(const Attrs& a) {
  Recording r;
  r.id = a.get("id");
  r.url = a.get("url");
  r.callId = a.getUInt64("callId");
  r.remote = a.get("remote");
  r.remoteName = a.get("remoteName");
  r.startTime = a.getUnsigned("startTime");
  r.duration = a.getUnsigned("duration");
  return r;
}

LookupResponse readLookupResponse(const Attrs& a) {
  LookupResponse r;
  r.id = opt(a, "id");
  r.request = a.get("request");
  r.response = opt(a, "response");
  r.inCountry = opt(a, "inCountry");
  r.name = opt(a, "name");
  r.profile = opt(a, "profile");
  r.status = opt(a, "status");
  const std::string price = opt(a, "price");
  if (!price.empty()) {
    try {
      JSON::Object json;
      json.parse(price);
      r.callPrice = json.getString("call_price");
      r.smsPrice = json.getString("sms_price");
    } catch (const std::exception& e) {
      LOG_PNC("Fail parse price JSON [%s]: %s", price.c_str(), e.what());
      r.callPrice.clear();
      r.smsPrice.clear();
    }
  }
  return r;
}

}  // namespace

// Commands of a frame reach the listener once the frame has been read whole.
#define QRV_SPP_DELIVER(method, ...)                                                    \
  deliver([&l, args = std::make_tuple(__VA_ARGS__)] {                                   \
    std::apply([&l](const auto&... values) { l.method(values...); }, args);             \
  })
#define QRV_SPP_DELIVER0(method) deliver([&l] { l.method(); })

// ---- SMSParser ----

void FrameParser::SMSParser::onElement(const std::string&, const Attrs& a) {
  m_sms.id = a.get("id");
  m_sms.local = a.get("local");
  m_sms.remote = a.get("remote");
  m_sms.text = a.get("text");
  m_sms.reason = opt(a, "reason");
  if (a.has("dir"))
    m_sms.direction = a.get("dir") == "in" ? 1 : 2;
  m_sms.status = a.getInt("status");
  m_sms.startTime = a.getUnsigned("startTime");
  m_sms.stopTime = a.getUnsigned("stopTime");
  m_sms.live = yesNo(a, "live");
  m_sms.isNew = yesNo(a, "new");
  m_depth = 1;
}

XML::Listener* FrameParser::SMSParser::onStartTag(const std::string& name, const Attrs& a) {
  if (name == "media") {
    const std::string url = opt(a, "url");
    if (url.empty())
      LOG_PNC("Found media for SMS with empty URL");
    else
      m_sms.media.push_back(url);
  } else {
    LOG_WRN("Skip tag '%s' in SMS message", name.c_str());
  }
  return new XML::SkipTag;
}

bool FrameParser::SMSParser::onEndTag(const std::string&) {
  // Children are consumed by their own skip handlers: this is our end.
  m_parser.deliver([&l = m_parser.m_listener, sms = m_sms] { l.onSMS(sms); });
  return true;
}

// ---- FrameParser ----

// The session's own commands: greetings, registration, devices and the end.
bool FrameParser::deliverSessionCommand(std::string_view n, const Attrs& a) {
  FrameParserListener& l = m_listener;
  if (n == "hello") {
    m_peerIsServer = false;
    HelloCmd h;
    h.version = a.getUnsigned("version", 0);
    h.myName = opt(a, "myName");
    h.subscriptionId = opt(a, "subscriptionId");
    h.subscriptionToken = opt(a, "subscriptionToken");
    h.app = opt(a, "app");
    h.ua = opt(a, "ua");
    QRV_SPP_DELIVER(onHello, h);
  } else if (n == "welcome") {
    m_peerIsServer = true;
    WelcomeCmd w;
    w.version = a.getUnsigned("version");
    w.sid = a.get("sid");
    w.key = a.get("key");
    w.myURL = opt(a, "myURL");
    w.sbc = a.get("sbc");
    w.confDID = a.get("confDID");
    w.ioTimeout = a.getUnsigned("ioTimeout");
    w.sessionWaitTime = a.getUnsigned("sessionWaitTime");
    QRV_SPP_DELIVER(onWelcome, w);
  } else if (n == "refer") {
    QRV_SPP_DELIVER(onRefer, opt(a, "url"));
  } else if (n == "register") {
    QRV_SPP_DELIVER(onRegister, a.get("phone"));
  } else if (n == "registered") {
    QRV_SPP_DELIVER(onRegistered, a.get("phone"));
  } else if (n == "ready") {
    QRV_SPP_DELIVER(onReady, a.get("phone"));
  } else if (n == "subscription-changed") {
    QRV_SPP_DELIVER0(onSubscriptionChanged);
  } else if (n == "device") {
    DeviceInfo d;
    d.appId = a.get("appId");
    d.appUID = a.get("appUID");
    d.stdToken = opt(a, "stdToken");
    d.voipToken = opt(a, "voipToken");
    QRV_SPP_DELIVER(onDevice, d);
  } else if (n == "bye") {
    QRV_SPP_DELIVER(onBye, opt(a, "reason"));
  } else {
    return false;
  }
  return true;
}

// The phone data the session carries: call history, voice mail, recordings and SMS.
bool FrameParser::deliverDataCommand(std::string_view n, const Attrs& a) {
  FrameParserListener& l = m_listener;
  if (n == "history-load") {
    QRV_SPP_DELIVER(onHistoryLoad, a.getUInt64("from", 0), a.getUnsigned("limit", 50));
  } else if (n == "history-item") {
    QRV_SPP_DELIVER(onHistoryItem, readHistoryItem(a));
  } else if (n == "history-load-status") {
    const uint64_t lastMTime = a.getUInt64("lastMTime");
    QRV_SPP_DELIVER(onHistoryLoadStatus, a.getUnsigned("count"), lastMTime);
  } else if (n == "chi-mark-old") {
    QRV_SPP_DELIVER(onChiMarkOld, a.getUInt64("callId"));
  } else if (n == "chi-delete") {
    QRV_SPP_DELIVER(onChiDelete, a.getUInt64("callId"));
  } else if (n == "chi-clear") {
    QRV_SPP_DELIVER(onChiClear, a.getUInt64("mtime"));
  } else if (n == "vmail-load") {
    QRV_SPP_DELIVER0(onVmailLoad);
  } else if (n == "voice-mail") {
    QRV_SPP_DELIVER(onVoiceMail, readVoiceMail(a));
  } else if (n == "vml-end") {
    const uint32_t mtime = a.getUnsigned("mtime");
    QRV_SPP_DELIVER(onVmlEnd, a.getUnsigned("count"), mtime);
  } else if (n == "vm-mark-old") {
    QRV_SPP_DELIVER(onVmMarkOld, a.get("id"));
  } else if (n == "vm-delete") {
    QRV_SPP_DELIVER(onVmDelete, a.get("id"));
  } else if (n == "vm-delete-all") {
    QRV_SPP_DELIVER0(onVmDeleteAll);
  } else if (n == "rec-load") {
    QRV_SPP_DELIVER0(onRecLoad);
  } else if (n == "recording") {
    QRV_SPP_DELIVER(onRecording, readRecording(a));
  } else if (n == "rec-list-end") {
    const uint32_t mtime = a.getUnsigned("mtime");
    QRV_SPP_DELIVER(onRecListEnd, a.getUnsigned("count"), mtime);
  } else if (n == "rec-delete") {
    QRV_SPP_DELIVER(onRecDelete, a.get("id"));
  } else if (n == "rec-delete-all") {
    QRV_SPP_DELIVER0(onRecDeleteAll);
  } else if (n == "load-recent-chats") {
    QRV_SPP_DELIVER0(onLoadRecentChats);
  } else if (n == "load-chat-history") {
    const std::string remote = a.get("remote");
    QRV_SPP_DELIVER(onLoadChatHistory, remote, a.getUnsigned("limit", 50));
  } else if (n == "chat") {
    const uint32_t lastTime = a.getUnsigned("lastTime");
    QRV_SPP_DELIVER(onChat, a.get("remote"), lastTime);
  } else if (n == "chat-list-end") {
    const uint32_t lastTime = a.getUnsigned("lastTime");
    QRV_SPP_DELIVER(onChatListEnd, a.getUnsigned("count"), lastTime);
  } else if (n == "chat-history-end") {
    const uint32_t lastTime = a.getUnsigned("lastTime");
    const uint32_t count = a.getUnsigned("count");
    QRV_SPP_DELIVER(onChatHistoryEnd, a.get("remote"), count, lastTime);
  } else if (n == "send-sms") {
    const std::string remote = a.get("remote");
    QRV_SPP_DELIVER(onSendSMS, remote, opt(a, "text"), opt(a, "url"));
  } else if (n == "mark-sms") {
    const std::string remote = a.get("remote");
    QRV_SPP_DELIVER(onMarkSMS, a.get("id"), remote);
  } else if (n == "delete-sms") {
    QRV_SPP_DELIVER(onDeleteSMS, opt(a, "id"), opt(a, "phone"));
  } else {
    return false;
  }
  return true;
}

// The commands that place, change and end calls, and number lookups.
bool FrameParser::deliverCallCommand(std::string_view n, const Attrs& a) {
  FrameParserListener& l = m_listener;
  if (n == "call") {
    QRV_SPP_DELIVER(onCall, readCall(a));
  } else if (n == "start-call") {
    StartCallCmd s;
    s.phone = opt(a, "phone");
    s.to = a.get("to");
    s.destination = opt(a, "destination");
    s.intent = opt(a, "intent") == "meet" ? 2 : 1;
    QRV_SPP_DELIVER(onStartCall, s);
  } else if (n == "update-call") {
    UpdateCallCmd u;
    u.callId = a.getUInt64("callId");
    u.master = a.getInt("master", -1);
    QRV_SPP_DELIVER(onUpdateCall, u);
  } else if (n == "accept-call") {
    const uint64_t id = a.getUInt64("id");
    const std::string destination = a.get("destination");
    QRV_SPP_DELIVER(onAcceptCall, id, destination, opt(a, "mode") == "ttd");
  } else if (n == "transfer-call") {
    TransferCallCmd t;
    t.callId = a.getUInt64("callId");
    t.toCall = a.getUInt64("toCall", 0);
    t.toNumber = opt(a, "toNumber");
    QRV_SPP_DELIVER(onTransferCall, t);
  } else if (n == "connect-call") {
    const uint64_t id = a.getUInt64("id");
    QRV_SPP_DELIVER(onConnectCall, id, a.getBool("connected", "yes", "no"));
  } else if (n == "drop-call") {
    QRV_SPP_DELIVER(onDropCall, a.getUInt64("id"));
  } else if (n == "detach-call") {
    const uint64_t id = a.getUInt64("id");
    QRV_SPP_DELIVER(onDetachCall, id, opt(a, "mode") == "session");
  } else if (n == "number-lookup") {
    if (m_peerIsServer) {
      QRV_SPP_DELIVER(onNumberLookupResponse, readLookupResponse(a));
    } else {
      LookupRequest r;
      r.id = opt(a, "id");
      r.request = a.get("request");
      r.status = opt(a, "status");
      r.profile = yesNo(a, "profile");
      r.price = yesNo(a, "price");
      QRV_SPP_DELIVER(onNumberLookupRequest, r);
    }
  } else {
    return false;
  }
  return true;
}

XML::Listener* FrameParser::onCommand(const std::string& name, const Attrs& a) {
  const std::string_view n = name;
  // An SMS carries child elements, which its own parser reads.
  if (n == "sms") return new SMSParser(*this);
  if (deliverSessionCommand(n, a) || deliverDataCommand(n, a) || deliverCallCommand(n, a)) return skipOne();
  return skipTag(name);
}

}  // namespace SPP
