/*
 * Runs the softphone's session on the UI side: the connection state, the reconnect back-off,
 * referrals to another URL and the table of calls. Requests leave as operations posted to the
 * network client, and its reports come back through the on... methods. An outgoing call waits in
 * m_pending until the service gives it an id, then moves to m_active and m_byId; the list that
 * holds a call owns one reference to it. A lost connection takes the Confirmed mark off the active
 * calls, and the next READY ends those that still lack it.
 */
#include "spc/AClient.h"

#include <strings.h>

#include <algorithm>

#include "common/Clock.h"
#include "common/HTTPURL.h"
#include "common/Logger.h"
#include "common/StrRef.h"
#include "spc/ACall.h"
#include "spc/AChatList.h"
#include "spc/AHistory.h"
#include "spc/Connector.h"
#include "spc/Destination.h"
#include "spc/NetClient.h"
#include "spc/SPCallImpl.h"
#include "spc/UITimer.h"

namespace SPC {

namespace {

bool isSecureScheme(const std::string& scheme) {
  return strcasecmp(scheme.c_str(), "wss") == 0 || strcasecmp(scheme.c_str(), "https") == 0;
}

// Why a referred URL must not be followed, or empty when it may: HELLO
// carries the subscription token, so a REFER may not move it into the clear.
std::string referRefusal(const std::string& current, const std::string& next, bool allowPlainText) {
  try {
    // A secure target passes whatever the current URL is. From wss to ws is refused even with
    // allowPlainText set, while from ws to ws passes only with that setting or for a loopback
    // host. A new URL that does not parse yields the parser's message as the reason.
    const Protocols::HTTP::URL to(next);
    if (isSecureScheme(to.scheme().str())) return {};
    bool fromSecure = false;
    try {
      fromSecure = isSecureScheme(Protocols::HTTP::URL(current).scheme().str());
    } catch (const std::exception&) {
    }
    if (fromSecure) return "it would leave a secure connection";
    if (!allowPlainText && !isLoopbackHost(to.host().str())) return "plain text to another host";
    return {};
  } catch (const std::exception& e) {
    return e.what();
  }
}

}  // namespace

AClient::AClient(ASIO::Processor& processor) {
  QRV_LOG(Log::MA1, "SPC::AClient[%p]::AClient()", static_cast<void*>(this));
  m_netClient = new NetClient(processor, this);
}

AClient::~AClient() {
  QRV_LOG(Log::MA1, "SPC::AClient[%p]::~AClient()", static_cast<void*>(this));
  stopReconnectTimer();
  m_enabled = false;
  if (m_netClient) {
    // This can be the second ui_destroy() on the same network client, because shutdown() calls it
    // too and leaves m_netClient set.
    m_netClient->ui_destroy();
  }
  for (ClientExtension* e : m_extensions) e->release();
  m_extensions.clear();
  delete m_chatList;
  m_chatList = nullptr;
  if (m_history) m_history->release();
  m_history = nullptr;
  releaseCalls();
  if (m_reconnectTimer) m_reconnectTimer->release();
  m_reconnectTimer = nullptr;
  // Released last: stopReconnectTimer() and postIO() do nothing once m_netClient is null, so what
  // is torn down above still finds it.
  if (m_netClient) m_netClient->release();
  m_netClient = nullptr;
}

void AClient::releaseCalls() {
  // The calls move to a local list before the first release(), so code that runs from a release
  // finds the tables empty. Splicing moves the list nodes and leaves the reference counts alone.
  std::list<ACall*> calls;
  calls.splice(calls.end(), m_active);
  calls.splice(calls.end(), m_pending);
  m_byId.clear();
  m_ignored.clear();
  for (ACall* call : calls) call->release();
}

// Ends the connection and the extensions but keeps the history, the chats and the calls, which
// stay readable until the destructor.
void AClient::shutdown() {
  stopReconnectTimer();
  m_enabled = false;
  if (m_netClient) m_netClient->ui_destroy();
  for (ClientExtension* e : m_extensions) e->release();
  m_extensions.clear();
}

uint64_t AClient::uptimeMs() const { return static_cast<uint64_t>(Utils::getUptimeMs()); }

UICallTimer* AClient::createReconnectTimer(std::function<bool()> callable) {
  return new UICallTimer(m_netClient, std::move(callable), true);
}

UICallTimer* AClient::reconnectTimer() {
  if (!m_reconnectTimer) m_reconnectTimer = createReconnectTimer([this] { return onReconnectTimer(); });
  return m_reconnectTimer;
}

// Goes to the member and not to reconnectTimer(), which would create a timer just to stop it.
void AClient::stopReconnectTimer() {
  if (m_reconnectTimer && m_netClient) m_reconnectTimer->stop();
}

void AClient::postIO(std::function<void(NetClient&)> operation) {
  if (m_netClient) m_netClient->post(std::move(operation));
}

void AClient::postConnect() {
  // The operation carries its own copy of the settings, so a later change of m_settings, such as a
  // new URL in onRefer(), does not reach a connect already posted.
  postIO([settings = m_settings](NetClient& n) { n.io_connect(settings); });
}

AHistory* AClient::createHistory(NetClient* netClient) { return new AHistory(netClient); }

AChatList* AClient::createChatList(NetClient* netClient) { return new AChatList(netClient); }

ACall* AClient::createCallImpl(const SPP::CallInfo& info) { return createCall(new SPCallImpl(info)); }

ACall* AClient::createCall(ACallImpl* impl) { return new ACall(m_netClient, impl); }

// Components that exist are kept, so calls to connect() after the first go on with the same
// history and chats.
void AClient::createComponents() {
  if (!m_history) m_history = createHistory(m_netClient);
  if (!m_chatList) m_chatList = createChatList(m_netClient);
}

// ---------------------------------------------------------------------------
// Connection

void AClient::connect(const ConnectSettings& settings, bool autoReconnect) {
  if (!m_history) createComponents();
  if (m_reconnectTimer) m_reconnectTimer->stop();
  m_autoReconnect = autoReconnect;
  m_enabled = true;
  // With these flags cleared, the next Registered state loads the history and the next READY loads
  // the chats, as in a first session.
  m_historyLoaded = false;
  m_referPending = false;
  m_sessionReady = false;
  m_localNumber = settings.phone == "*" ? std::string("*") : normalizePhoneNumber(settings.phone);
  m_settings = settings;
  postConnect();
}

void AClient::disconnect() {
  // Has to come before the next line, which clears the flag tested here.
  if (m_historyLoaded && m_chatList) m_chatList->startHistorySync();
  m_enabled = m_historyLoaded = m_referPending = m_sessionReady = m_autoReconnect = false;
  stopReconnectTimer();
  postIO([](NetClient& n) { n.io_disconnect(); });
}

void AClient::setState(State state) {
  if (state == m_state) return;
  // onRefer() only asks for a disconnect; the new connection starts here, once the old one has
  // ended. Listeners then see Reconnecting in place of Disconnected. disconnect() clears both
  // flags, so a disconnect by the user during a referral is reported as it is.
  if (m_referPending && m_enabled && state == Disconnected) {
    m_referPending = false;
    LOG_DBG("SPC: start new connection for apply refer command");
    postConnect();
    // The connection did end: the referred one is a new session whose READY
    // loads the lists again.
    markCallsNotConfirmed();
    state = Reconnecting;
    if (state == m_state) return;
  }
  const State old = m_state;
  m_state = state;
  LOG_DBG("SPC::AClient[%p] state changed from %i to %i", static_cast<void*>(this), old, state);
  // Only a registration that lasted kSteadySec resets the back-off. A connection that registers
  // and soon drops again goes on to longer delays.
  if (old == Registered && uptimeSec() - m_registeredAt >= kSteadySec) m_reconnectAttempts = 0;
  onStateChanged(state, old);
  // Tests m_state and not the parameter, because onStateChanged() may itself have led to another
  // state change.
  if (m_state == Registered) {
    m_registeredAt = uptimeSec();
    // Loads once per session: the flag survives a repeated Registered and is cleared by connect(),
    // disconnect() and markCallsNotConfirmed(). It is set even when m_loadHistoryWhenReady is off.
    if (!m_historyLoaded) {
      m_historyLoaded = true;
      if (m_history && m_loadHistoryWhenReady) m_history->onConnected();
    }
  } else if (m_state == Disconnected) {
    markCallsNotConfirmed();
  }
}

void AClient::onServerAck() {
  m_lastAck = uptimeSec();
  // forceReconnect() sets this flag, so onConnectionAlive() answers the first ack after it and not
  // the later ones.
  if (m_waitingForAck) {
    m_waitingForAck = false;
    onConnectionAlive();
  }
}

void AClient::configureSession(const SPP::WelcomeCmd& welcome) {
  // 0 is kept: the connection then has no I/O time-out at all.
  m_ioTimeout = welcome.ioTimeout;
  m_sid = welcome.sid;
  m_sbc = welcome.sbc;
  m_confDID = welcome.confDID;
  // Counts as an ack, so that forceReconnect() measures the ack age from this session and not from
  // the one before.
  m_lastAck = uptimeSec();
  LOG_DBG("SPC::AClient[%p] configure session sid: %s, sbc: %s, conf_did: %s", static_cast<void*>(this),
          m_sid.c_str(), m_sbc.c_str(), m_confDID.c_str());
}

void AClient::onReady(const std::string& text) {
  // The lists load on the first READY of a session only. A later READY just refreshes the ack time
  // and checks the calls.
  if (!m_sessionReady) {
    m_sessionReady = true;
    // Without extensions all_of yields true, so the session is reported ready at once.
    const bool ready = std::all_of(m_extensions.begin(), m_extensions.end(),
                                   [](ClientExtension* e) { return e->isReady(); });
    if (ready) onSessionReady(text);
    if (m_loadChatsWhenReady && m_chatList) m_chatList->loadRecent(50);
    if (m_chatList) m_chatList->resync();
  }
  m_lastAck = uptimeSec();
  // The service's call records have to arrive before READY, since an active call still unconfirmed
  // at this point ends as lost.
  verifyCalls();
}

void AClient::onRefer(const std::string& url) {
  if (m_state != Registered) {
    LOG_WRN("SPC:: ignore refer in state %i", m_state);
    return;
  }
  if (!m_active.empty() || !m_pending.empty()) {
    LOG_WRN("SPC:: ignore refer with active calls");
    return;
  }
  if (!url.empty()) {
    const std::string refusal = referRefusal(m_settings.url, url, m_settings.allowPlainText);
    if (!refusal.empty()) {
      LOG_WRN("SPC:: ignore refer to [%s]: %s", loggableURL(url).c_str(), refusal.c_str());
      return;
    }
    LOG_INF("SPC:: process refer to new URL [%s]", loggableURL(url).c_str());
    // The referred URL replaces the configured one for later reconnects too, until connect()
    // brings new settings.
    m_settings.url = url;
  } else {
    LOG_INF("SPC:: process refer to same URL [%s]", loggableURL(m_settings.url).c_str());
  }
  // Set before the disconnect is posted, because setState() looks at it when the Disconnected
  // state arrives.
  m_referPending = true;
  postIO([](NetClient& n) { n.io_disconnect(); });
}

void AClient::handleBye(const std::string& reason) {
  // The size test comes first so that reason[7] exists. "blocked:limit" gives onBlocked() the text
  // "limit", from index 8 on; a plain "blocked" without the colon is treated as an ordinary bye.
  if (reason.size() > 7 && reason[7] == ':' && reason.compare(0, 7, "blocked") == 0) {
    LOG_FLT("SPC::AClient[%p] client blocked with reason [%.*s]", static_cast<void*>(this),
            static_cast<int>(reason.size() - 8), reason.data() + 8);
    // Must be cleared before onServerLost(), which then disables the client instead of starting
    // the reconnect timer.
    m_autoReconnect = false;
    onBlocked(reason.substr(8));
  }
  onServerLost();
  onBye(reason);
}

void AClient::onBye(const std::string& reason) { LOG_FLT("SPC:: receive bye from server [%s]", reason.c_str()); }

void AClient::onServerLost() {
  // A referral still pending would make setState() below turn Disconnected into a new connection.
  m_referPending = false;
  if (!m_autoReconnect) {
    m_enabled = false;
    setState(Disconnected);
    postIO([](NetClient& n) { n.io_disconnect(); });
    return;
  }
  // One lost connection can be reported more than once. While the timer runs, a repeat must not
  // restart the delay or count as another attempt.
  if (m_state == Reconnecting && m_reconnectTimer && m_reconnectTimer->running()) {
    LOG_DBG("SPC:: ignore server lost, already in reconnect state");
    return;
  }
  // setState() does this itself for Disconnected but not for a plain change to Reconnecting.
  markCallsNotConfirmed();
  setState(Reconnecting);
  const uint32_t now = uptimeSec();
  const uint32_t frAge = now - m_forcedAt;
  uint32_t delay;
  // For 7 seconds after forceReconnect() up to three attempts follow at 50 ms each. The first loss
  // outside that window drops what is left of them and returns to the back-off.
  if (frAge <= 7 && m_fastReconnectsLeft > 0) {
    --m_fastReconnectsLeft;
    delay = 50;
  } else {
    m_fastReconnectsLeft = 0;
    const uint32_t n = m_reconnectAttempts;
    // The delays run 1500, 5000, 10000 and so on up to 30000 ms, which is reached at n = 6 and
    // then kept. The last digit of the uptime adds 0 to 9 percent: n = 3 with digit 7 gives 15000
    // + 1050 = 16050 ms.
    delay = n == 0 ? 1500 : n <= 6 ? 5000 * n : 30000;
    const uint32_t r = static_cast<uint32_t>(uptimeMs() & 0xFFFFFFFFu) % 10;
    delay += delay * r / 100;
    ++m_reconnectAttempts;
  }
  LOG_INF("SPC:: start reconnect timer for %u msec (frAge: %u, fraRemain: %u)", delay, frAge,
          m_fastReconnectsLeft);
  reconnectTimer()->start(delay);
}

// Also called directly by forceReconnect(). It posts nothing once the client is disabled.
bool AClient::onReconnectTimer() {
  LOG_DBG("AClient::onReconnectTimer() ...");
  if (m_enabled) postConnect();
  return false;
}

void AClient::forceReconnect() {
  LOG_DBG("SPC::AClient[%p]::forceReconnect() on: %i, auto: %i", static_cast<void*>(this), m_enabled,
          m_autoReconnect);
  // Set ahead of the early return, so the next ack is reported as a sign of life even when no
  // reconnect is allowed.
  m_waitingForAck = true;
  if (!m_enabled || !m_autoReconnect) return;
  m_fastReconnectsLeft = 3;
  const uint32_t now = uptimeSec();
  m_forcedAt = now;
  // An attempt is already due, so it is made now in place of waiting out the delay, and the
  // back-off starts over.
  if (m_reconnectTimer && m_reconnectTimer->running()) {
    LOG_INF("SPC::AClient[%p] force reconnect timer to NOW", static_cast<void*>(this));
    m_reconnectTimer->stop();
    m_reconnectAttempts = 0;
    onReconnectTimer();
    return;
  }
  if (m_state == Registered) {
    const uint32_t ackAge = now - m_lastAck;
    // Without an I/O time-out the connection is never judged stale by age.
    if (m_ioTimeout == 0 || ackAge < m_ioTimeout) {
      LOG_INF("SPC::AClient[%p] force reconnect ignore (ack age %u, io timeout %u), just send ACK now",
              static_cast<void*>(this), ackAge, m_ioTimeout);
      postIO([](NetClient& n) { n.io_sendAck(); });
      return;
    }
    LOG_INF("SPC::AClient[%p] force start new connection by ack age %u, io timeout %u", static_cast<void*>(this),
            ackAge, m_ioTimeout);
  } else {
    LOG_INF("SPC::AClient[%p] force connection restart", static_cast<void*>(this));
  }
  // The disconnect is posted ahead of the connect, so that it is aimed at the old connection and
  // not at the new one.
  postIO([](NetClient& n) { n.io_disconnect(); });
  postConnect();
}

// ---------------------------------------------------------------------------
// Lookups and other events

void AClient::lookupNumber(const SPP::LookupRequest& request) {
  // The id tells onLookupResponse() whose answer it gets. A request with id 42 becomes
  // "user:id:42", one without an id becomes "user:pn:" and the requested text.
  const std::string id = "user:" + (request.id.empty() ? "pn:" + request.request : "id:" + request.id);
  postIO([id, request](NetClient& n) { n.io_lookupNumber(id, request); });
}

void AClient::onLookupResponse(const SPP::LookupResponse& response) {
  Utils::StrRef id(response.id);
  if (id.consume("user:")) {
    LookupResult result;
    // After "user:" and "id:" are consumed the rest is the user id, so "user:id:42" gives "42".
    // For the "pn:" form userId stays empty.
    if (id.consume("id:")) result.userId = id.str();
    result.request = response.request;
    result.response = response.response;
    result.inCountry = response.inCountry;
    result.callPrice = response.callPrice;
    result.smsPrice = response.smsPrice;
    result.name = response.name;
    result.profile = response.profile;
    result.status = response.status;
    onNumberLookupResult(result);
  } else if (id.consume("chat:")) {
    if (m_chatList && !m_chatList->setDisplayNumber(response.response))
      LOG_PNC("SPC chat not found for formated number [%s]", response.response.c_str());
  } else {
    LOG_PNC("SPC: unknown number lookup request id [%s]", response.id.c_str());
  }
}

void AClient::onNumberLookupResult(const LookupResult& result) {
  onNumberLookup(result.request, result.response, result.status);
}

void AClient::onDeviceUpdated(const SPP::DeviceInfo& device) {
  // The tokens appear in the log only as present or absent, never with their value.
  LOG_DBG("SPP::AClient[%p]::onDeviceUpdated(%s, %s, %s, %s)", static_cast<void*>(this), device.appId.c_str(),
          device.appUID.c_str(), device.stdToken.empty() ? "" : "***", device.voipToken.empty() ? "" : "***");
}

void AClient::onError(int32_t kind, int32_t code, const std::string& text) {
  LOG_WRN("SPC::AClient[%p] error %i : %i : [%s]", static_cast<void*>(this), kind, code, text.c_str());
}

// ---------------------------------------------------------------------------
// Calls

ACall* AClient::findCall(uint64_t callId) const {
  const auto it = m_byId.find(callId);
  return it == m_byId.end() ? nullptr : it->second;
}

// 0 can stand for "no master" because onCall() turns away records with id 0, so no active call
// gets that id from the service.
uint64_t AClient::findMasterByDestination(const std::string& text) const {
  for (ACall* call : m_active)
    if (call->has(ACall::Master) && call->destinationText() == text) return call->id();
  return 0;
}

// Takes the call out of the tables but does not release the reference m_active held. The caller
// has to adopt it, as finishCall() does.
void AClient::eraseActive(ACall* call) {
  m_active.remove(call);
  const auto it = m_byId.find(call->id());
  if (it != m_byId.end() && it->second == call) m_byId.erase(it);
}

ACall* AClient::startCall(const CallRequest& request) {
  // The first extension that returns an implementation takes the call. Such a call waits in
  // m_pending like the others, but the group, transfer and start steps below are not applied to
  // it.
  for (ClientExtension* extension : m_extensions) {
    if (ACallImpl* impl = extension->createCallImpl(request)) {
      ACall* call = createCall(impl);
      m_pending.push_back(call);
      impl->attached = true;
      return call;
    }
  }
  std::string destination(destinationKindName(static_cast<uint32_t>(request.destinationKind)));
  destination += ":";
  destination += request.destinationValue;
  ACall* master = nullptr;
  if (request.masterId != 0) {
    master = findCall(request.masterId);
    if (master) {
      if (!master->has(ACall::Master)) master->makeMaster();
      // The new call takes over its master's destination in place of the requested one, so both
      // carry the same group text, which markGroup() compares.
      destination = master->destinationText();
    } else {
      LOG_PNC("SPC:: master call %llu not found for new call", static_cast<unsigned long long>(request.masterId));
    }
  }
  SPP::CallInfo info;
  info.direction = 2;
  info.status = 1;
  info.intent = request.intent == 2 ? 2 : 1;
  info.local = request.phone.empty() ? m_localNumber : request.phone;
  info.localUID = request.callerId != 0 ? request.callerId : Utils::StrRef(m_settings.subscriptionId).parseUInt64();
  info.remote = request.to;
  info.remoteName = request.remoteName;
  info.remoteProfile = request.remoteProfile;
  info.destination = destination;
  auto* impl = new SPCallImpl(info);
  ACall* call = createCall(impl);
  m_pending.push_back(call);
  impl->attached = true;
  if (info.intent == 2 && normalizePhoneNumber(info.local) == normalizePhoneNumber(info.remote))
    call->setMark(ACall::SelfCall);
  if (request.transferOf != 0) call->setTransferOf(request.transferOf);
  if (master) {
    call->setMasterId(master->id());
    call->setMark(ACall::Slave);
  }
  // Before the session is ready the call just stays in m_pending. verifyCalls() sends it on READY,
  // provided it is then less than 20 seconds old.
  if (m_sessionReady) {
    startCallNow(call);
  } else {
    LOG_WRN("SPC:: try start call to [%s] but local number not yet ready, delay start", info.remote.c_str());
  }
  return call;
}

// Builds the command from the call's current data, so verifyCalls() can use it again to resend a
// call after a reconnect.
void AClient::startCallNow(ACall* call) {
  const ACallImpl* impl = call->impl();
  SPP::StartCallCmd cmd;
  cmd.phone = impl->local;
  cmd.to = impl->remote;
  cmd.destination = impl->destination().text();
  cmd.intent = impl->intent;
  postIO([cmd](NetClient& n) { n.io_startCall(cmd); });
}

void AClient::markGroup(ACall* call, bool master) {
  if (master) {
    call->setMark(ACall::Master);
    return;
  }
  // Without a master for this destination the call becomes one itself, marked as virtual too, so
  // that the next call to the same destination finds it here and becomes its slave.
  const uint64_t m = findMasterByDestination(call->destinationText());
  if (m != 0) {
    call->setMark(ACall::Slave);
    call->setMasterId(m);
  } else {
    LOG_DBG("SPC::AClient[%p] mark call %016llX as virtual master", static_cast<void*>(this),
            static_cast<unsigned long long>(call->id()));
    call->setMark(ACall::Master);
    call->setMark(ACall::VirtualMaster);
  }
}

void AClient::onCall(const SPP::CallInfo& info) {
  if (info.id == 0) {
    LOG_WRN("SPC::AClient[%p] ignore call record without id", static_cast<void*>(this));
    return;
  }
  ACall* c = findCall(info.id);
  // Status 1 with an unknown id answers a call started here, which is still waiting in m_pending
  // without an id.
  if (info.status == 1 && !c) {
    confirmPendingCall(info);
    return;
  }
  // A "new" record for a call already known only updates it.
  if (!c) {
    if (info.status == 6) {
      LOG_WRN("SPC::AClient[%p] not found finished call %llu", static_cast<void*>(this),
              static_cast<unsigned long long>(info.id));
      // The finish record is the last use of an ignored id, so it is forgotten here and the set
      // does not keep growing.
      m_ignored.erase(info.id);
      return;
    }
    // The id was put here by confirmPendingCall() when it asked for the drop. Later records must
    // not bring the call back as a new one.
    if (m_ignored.count(info.id) != 0) {
      LOG_PNC("SPC::AClient[%p] ignore call %llu", static_cast<void*>(this), static_cast<unsigned long long>(info.id));
      return;
    }
    ACall* call = createCallImpl(info);
    call->setMark(ACall::Confirmed);
    if (info.master)
      call->setMark(ACall::Master);
    else if (isGroupDestination(call->destinationKind()))
      markGroup(call, false);
    m_active.push_back(call);
    m_byId[call->id()] = call;
    onNewCall(call);
    return;
  }
  if (info.status == 6) {
    finishCall(c->impl(), info.reason);
    return;
  }
  // Read before sync(), which may change the destination. The group marks are set only when the
  // call turns into a group call, not on each update.
  const bool wasGroup = isGroupDestination(c->destinationKind());
  if (!c->sync(info)) {
    LOG_EVT("SPC::AClient[%p] call %llu unchanged", static_cast<void*>(this), static_cast<unsigned long long>(c->id()));
    return;
  }
  if (isGroupDestination(c->destinationKind()) && !wasGroup) markGroup(c, info.master);
  onCallChanged(c);
}

void AClient::confirmPendingCall(const SPP::CallInfo& info) {
  // A pending call has no id yet, so the remote number is the only link. With two calls pending to
  // the same number, the one started first is matched first.
  auto it = std::find_if(m_pending.begin(), m_pending.end(),
                         [&](ACall* call) { return call->impl()->remote == info.remote; });
  if (it == m_pending.end()) {
    LOG_FLT("Pending call for phone [%s] not found, drop it", info.remote.c_str());
    postIO([callId = info.id, phone = m_localNumber](NetClient& n) { n.io_dropCall(callId, phone); });
    m_ignored.insert(info.id);
    return;
  }
  ACall* c = *it;
  m_pending.erase(it);
  // The reference m_pending held passes to m_active along with the pointer, so nothing is retained
  // or released here.
  m_active.push_back(c);
  m_byId[info.id] = c;
  // Keeps the call alive to the end of the method, even if a hook below ends it.
  RefObj::Ptr hold(c);
  c->sync(info);
  if (c->has(ACall::Transfer)) {
    if (ACall* other = findCall(c->transferId())) {
      LOG_INF("SPC:: In transfer call %p %016llX started for original call %016llX", static_cast<void*>(c),
              static_cast<unsigned long long>(c->id()), static_cast<unsigned long long>(c->transferId()));
      // The original call can be linked back only now, because the new call had no id before
      // sync().
      other->setTransferOf(c->id());
      onCallChanged(other);
      onCallChanged(c);
      return;
    }
    LOG_FLT("SPC:: In transfer call %p started, but related call %016llX not found, remove transfer flag ...",
            static_cast<void*>(c), static_cast<unsigned long long>(c->transferId()));
    c->clearMark(ACall::Transfer);
    c->setTransferId(0);
  }
  onCallChanged(c);
}

void AClient::finishCall(ACallImpl* impl, const std::string& reason) {
  if (impl->id != 0) {
    ACall* c = findCall(impl->id);
    if (!c) {
      LOG_PNC("SPC:: call impl with id %llu not found", static_cast<unsigned long long>(impl->id));
      return;
    }
    eraseActive(c);
    // Takes over the reference the list held without adding one. The call thus lives through the
    // hooks below and is released when the method returns.
    RefObj::Ptr held = RefObj::Ptr::adopt(c);
    if (c->has(ACall::Master)) c->promoteSlave();
    onCallFinished(c, reason);
    // When the other call finishes first, its partner goes back to being an ordinary call. The
    // reason "detached:transfered" is the exception and leaves the partner's link in place.
    if (c->has(ACall::Transfer) && reason != "detached:transfered") {
      if (ACall* other = findCall(c->transferId())) {
        LOG_INF("SPC:: transfer call %016llX finished, remove transfer flag for %016llX",
                static_cast<unsigned long long>(c->id()), static_cast<unsigned long long>(other->id()));
        other->clearMark(ACall::Transfer);
        other->setTransferId(0);
        onCallChanged(other);
      } else {
        LOG_WRN("SPC:: transfer call %016llX not found for finished call %016llX",
                static_cast<unsigned long long>(c->transferId()), static_cast<unsigned long long>(c->id()));
      }
    }
    return;
  }
  // A call without an id is not in m_byId, so it is looked up among the pending ones by its
  // implementation object.
  auto it = std::find_if(m_pending.begin(), m_pending.end(), [&](ACall* call) { return call->impl() == impl; });
  if (it == m_pending.end()) {
    LOG_PNC("SPC:: Call for zero call impl %p not found", static_cast<void*>(impl));
    return;
  }
  ACall* c = *it;
  m_pending.erase(it);
  RefObj::Ptr held = RefObj::Ptr::adopt(c);
  onCallFinished(c, reason);
}

void AClient::onConnectCall(uint64_t callId) {
  ACall* call = findCall(callId);
  if (!call) {
    LOG_DBG("SPC:: call %016llX not found for disconnect", static_cast<unsigned long long>(callId));
    return;
  }
  if (!call->impl()->attached) {
    LOG_DBG("SPC:: call %016llX already disconnected", static_cast<unsigned long long>(callId));
    return;
  }
  // A hangup asked for on this side is only confirmed here. Without that mark the request comes
  // from the service, and the related calls are hung up too.
  if (call->has(ACall::HangupPending)) {
    LOG_EVT("SPC::ACall[%p] %016llX hungup confirmed", static_cast<void*>(call), static_cast<unsigned long long>(callId));
    call->impl()->attached = false;
    call->clearMark(ACall::HangupPending);
    onCallChanged(call);
    return;
  }
  LOG_EVT("SPC::ACall[%p] %016llX receive ask disconnect, hungup now", static_cast<void*>(call),
          static_cast<unsigned long long>(callId));
  call->hangupWithRelated(true);
}

void AClient::markCallsNotConfirmed() {
  // Works on a copy that holds references, because dropUnconfirmedCall() removes calls from
  // m_active and releases them during the loop.
  std::vector<RefObj::Ptr> calls(m_active.begin(), m_active.end());
  for (const RefObj::Ptr& held : calls) {
    ACall* call = held.as<ACall>();
    if (!call->has(ACall::Confirmed)) continue;
    LOG_INF("SPC::AClient[%p] mark call %p %llu as not confirmed", static_cast<void*>(this),
            static_cast<void*>(call), static_cast<unsigned long long>(call->id()));
    // Has to be cleared before the drop, or dropUnconfirmedCall() would post a command to the lost
    // connection instead of ending the call here.
    call->clearMark(ACall::Confirmed);
    if (call->has(ACall::DropRequested)) dropUnconfirmedCall(call);
  }
  m_historyLoaded = false;
  m_sessionReady = false;
  if (m_history) m_history->onDisconnected();
  if (m_chatList) m_chatList->startHistorySync();
}

void AClient::dropUnconfirmedCall(ACall* call) {
  if (call->has(ACall::Confirmed)) {
    LOG_WRN("SPC::AClient[%p] call %p %llu become confirmed, just send DROP command", static_cast<void*>(this),
            static_cast<void*>(call), static_cast<unsigned long long>(call->id()));
    postIO([callId = call->id(), phone = m_localNumber](NetClient& n) { n.io_dropCall(callId, phone); });
    return;
  }
  if (call->id() != 0) {
    if (std::find(m_active.begin(), m_active.end(), call) == m_active.end()) {
      LOG_PNC("SPC::AClient[%p] unconfirmed call %p %llu not found for DROP", static_cast<void*>(this),
              static_cast<void*>(call), static_cast<unsigned long long>(call->id()));
      // The call has left the list already, so there is no list reference to adopt; going on would
      // release one that belongs to someone else.
      return;
    }
    eraseActive(call);
  } else {
    const auto it = std::find(m_pending.begin(), m_pending.end(), call);
    if (it == m_pending.end()) {
      LOG_PNC("SPC::AClient[%p] unconfirmed pending call %p not found for DROP", static_cast<void*>(this),
              static_cast<void*>(call));
      return;
    }
    m_pending.erase(it);
  }
  RefObj::Ptr held = RefObj::Ptr::adopt(call);
  onCallFinished(call, "canceled");
}

// On true the call is out of m_pending with its reference neither released nor adopted, and no
// finish hook has run; both are left to the caller.
bool AClient::abortPendingCall(ACall* call) {
  LOG_DBG("SPC:: abort pending call %p", static_cast<void*>(call));
  const auto it = std::find(m_pending.begin(), m_pending.end(), call);
  if (it == m_pending.end()) return false;
  m_pending.erase(it);
  return true;
}

void AClient::verifyCalls() {
  LOG_DBG("SPC::AClient[%p] verify pending calls list ...", static_cast<void*>(this));
  const uint32_t now = uptimeSec();
  // A copy, since the loop removes entries from m_pending.
  std::vector<ACall*> pending(m_pending.begin(), m_pending.end());
  for (ACall* call : pending) {
    const uint32_t age = now - call->created();
    const bool dropped = call->has(ACall::DropRequested);
    // A call created at second 100 is sent again by a READY at 115, but ends as lost at 120. One
    // the user has already dropped is not sent again, whatever its age.
    if (dropped || age >= 20) {
      LOG_INF("SPC::AClient[%p] drop pending call %p with age %u (droped: %i)", static_cast<void*>(this),
              static_cast<void*>(call), age, dropped ? 1 : 0);
      m_pending.remove(call);
      RefObj::Ptr held = RefObj::Ptr::adopt(call);
      onCallFinished(call, "lost");
    } else {
      LOG_INF("SPC::AClient[%p] restart outgoing call %p", static_cast<void*>(this), static_cast<void*>(call));
      startCallNow(call);
    }
  }
  LOG_DBG("SPC::AClient[%p] verify active calls list ...", static_cast<void*>(this));
  std::vector<ACall*> active(m_active.begin(), m_active.end());
  for (ACall* call : active) {
    if (call->has(ACall::Confirmed)) continue;
    LOG_WRN("SPC::AClient[%p] found unconfirmed server call %p %llu", static_cast<void*>(this),
            static_cast<void*>(call), static_cast<unsigned long long>(call->id()));
    eraseActive(call);
    RefObj::Ptr held = RefObj::Ptr::adopt(call);
    onCallFinished(call, "lost");
  }
}

}  // namespace SPC
