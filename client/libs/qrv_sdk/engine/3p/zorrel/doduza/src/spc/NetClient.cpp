/*
 * Joins the UI side of the library to the connector on the processor thread. The io_ operations
 * write frames into the session and flush them, while the handlers for service commands update the
 * shared state and post closures to the UI thread. A null m_client means the object has been
 * destroyed for its user and stops both directions; m_active says whether a session is wanted.
 * Lookups and tasks asked for early are kept and served when the welcome or the registration
 * arrives.
 */
#include "spc/NetClient.h"

#include <chrono>
#include <exception>

#include "common/Logger.h"
#include "common/Processor.h"
#include "spc/Destination.h"

namespace SPC {

// The connector's constructor already uses this object's processor to create its timers, so
// m_processor has to be initialised before m_connector.
NetClient::NetClient(ASIO::Processor& processor, AClient* client)
    : m_client(client), m_processor(processor), m_connector(*this) {
  LOG_DBG("SPC::NetClient[%p]::NetClient()", static_cast<void*>(this));
}

NetClient::~NetClient() {
  LOG_DBG("SPC::NetClient[%p]::~NetClient()", static_cast<void*>(this));
  while (ClientTask* task = m_firstTask) {
    // The task is unlinked before its release, which may delete it.
    m_firstTask = task->m_next;
    task->m_prev = task->m_next = nullptr;
    task->release();
  }
  m_lastTask = nullptr;
  m_lookups.clear();
}

SPP::FrameWriter& NetClient::writer() { return m_connector.session().frameWriter(); }

// Frames written one after another go out with a single flush; with nothing written this does
// nothing.
void NetClient::flushPending() {
  if (writer().hasContent()) writer().flush();
}

void NetClient::post(std::function<void(NetClient&)> operation) {
  // The reference keeps this object alive until the posted operation has run.
  RefObj::Ptr self(this);
  m_processor.post([self, operation = std::move(operation)] { operation(*self.as<NetClient>()); });
}

// ---------------------------------------------------------------------------
// Destruction

void NetClient::ui_destroy() {
  // A second call finds no client and returns, so destroying twice does no harm.
  if (!m_client) {
    LOG_DBG("SPC::NetClient[%p]::ui_destroy() already destroyed, ignore", static_cast<void*>(this));
    return;
  }
  LOG_DBG("SPC::NetClient[%p]::ui_destroy() ....", static_cast<void*>(this));
  // Waiting on the worker thread would block the very thread that has to reach the barrier.
  if (m_processor.isWorkerThread() || !m_processor.isServing()) {
    // Nobody would run a posted io_destroy (or we are the one who would).
    destroyNetworkSide();
  } else {
    // Shared between the waiting thread and the callback given to disconnect(), so a done() that
    // comes after the wait has timed out still finds a live object.
    auto wait = std::make_shared<ByeWait>();
    // Set before the post, because io_destroy() takes it over on the other thread.
    m_byeWait = wait;
    post([](NetClient& self) { self.io_destroy(); });
    // Returns only when io_destroy() has cleared m_client. From then on closures already posted
    // find no client and do nothing.
    m_destroyBarrier.arrive_and_wait();
    if (!wait->waitFor(m_byeWaitMs))
      LOG_WRN("SPC::NetClient[%p]::ui_destroy() the connection did not end within %u ms of the BYE",
              static_cast<void*>(this), m_byeWaitMs);
  }
  LOG_DBG("SPC::NetClient[%p]::ui_destroy() no more callbacks expected", static_cast<void*>(this));
}

void NetClient::io_destroy() {
  LOG_DBG("SPC::NetClient[%p]::io_destroy() ....", static_cast<void*>(this));
  m_client = nullptr;
  m_active = false;
  // Taken before the barrier, while the UI thread is still held there.
  std::shared_ptr<ByeWait> wait = std::move(m_byeWait);
  m_destroyBarrier.arrive_and_wait();
  // The BYE is sent after the barrier, so the UI thread is then held only by its timed wait. With
  // no session connection to wait for, the callback runs at once and ends that wait.
  if (wait)
    m_connector.disconnect([wait] { wait->done(); }, m_byeWaitMs);
  else
    m_connector.disconnect();
}

void NetClient::ByeWait::done() {
  {
    std::lock_guard<std::mutex> guard(lock);
    // Set under the lock so that a thread about to wait cannot miss the change.
    ended = true;
  }
  changed.notify_all();
}

bool NetClient::ByeWait::waitFor(uint32_t ms) {
  std::unique_lock<std::mutex> guard(lock);
  // The condition covers a done() that came before the wait and wake-ups without cause; false
  // means the time ran out first.
  return changed.wait_for(guard, std::chrono::milliseconds(ms), [this] { return ended; });
}

// The same steps as io_destroy(), without barrier or wait, for when no second thread takes part.
void NetClient::destroyNetworkSide() {
  LOG_DBG("SPC::NetClient[%p]::io_destroy() ....", static_cast<void*>(this));
  m_client = nullptr;
  m_active = false;
  m_connector.disconnect();
}

// ---------------------------------------------------------------------------
// Operations of the UI side

void NetClient::io_connect(const AClient::ConnectSettings& settings) {
  if (!m_client) {
    LOG_PNC("SPC::NetClient[%p]::io_connect - client destroyed", static_cast<void*>(this));
    return;
  }
  // Set before connect(), which may fail at once and call onServerLost(); setting it afterwards
  // would undo the reset made there.
  m_active = true;
  // Clearing both flags makes the next welcome and registration count as the first ones of a new
  // session.
  m_welcomed = false;
  m_registered = false;
  // "*" is passed on as it is, since the normalization would drop it and leave an empty number,
  // which is not registered.
  m_phone = settings.phone == "*" ? std::string("*") : normalizePhoneNumber(settings.phone);
  m_device = settings.device;
  LOG_DBG("SPC::NetClient[%p]::io_connect(%s, %s)", static_cast<void*>(this), settings.url.c_str(),
          m_phone.c_str());
  m_connector.connect(settings);
}

void NetClient::io_disconnect() {
  if (!m_client) {
    LOG_PNC("SPC::NetClient[%p]::io_disconnect - client destroyed", static_cast<void*>(this));
    return;
  }
  // Cleared first, so that the connector's handlers see an unwanted session while it closes.
  m_active = false;
  m_connector.disconnect();
  setState(AClient::Disconnected);
}

void NetClient::io_sendAck() {
  if (m_client) m_connector.session().sendAck();
}

void NetClient::io_lookupNumber(const std::string& id, const LookupRequest& request) {
  if (!m_client) return;
  LookupRequest entry = request;
  entry.id = id;
  // Kept until the answer arrives; a second request with the same id replaces the first. Before
  // the welcome it is only stored, and onWelcome() sends it.
  m_lookups[id] = entry;
  if (m_active && m_welcomed) {
    writer().numberLookup(entry);
    flushPending();
  }
}

void NetClient::io_loadRecentChats(uint32_t limit) {
  // Unlike a lookup, this and the operations below need only a client: they write their frame
  // without checking for a welcome and do not remember it here.
  if (!m_client) return;
  writer().loadRecentChats(limit);
  flushPending();
}

void NetClient::io_loadChatHistory(const std::string& remote, uint32_t limit) {
  if (!m_client) return;
  writer().loadChatHistory(remote, limit);
  flushPending();
}

void NetClient::io_sendSMS(const std::string& remote, const std::string& text, const std::string& url) {
  if (!m_client) return;
  writer().sendSMS(remote, text, url);
  flushPending();
}

void NetClient::io_startCall(const SPP::StartCallCmd& cmd) {
  if (!m_client) return;
  writer().startCall(cmd);
  flushPending();
}

void NetClient::io_acceptCall(uint64_t callId, const std::string& phone, const std::string& destination,
                              bool ttd) {
  if (!m_client) return;
  writer().acceptCall(callId, phone, destination, ttd);
  flushPending();
}

void NetClient::io_connectCall(uint64_t callId) {
  if (!m_client) return;
  writer().connectCall(callId);
  flushPending();
}

void NetClient::io_updateCall(uint64_t callId, bool master) {
  if (!m_client) return;
  SPP::UpdateCallCmd cmd;
  cmd.callId = callId;
  cmd.master = master ? 1 : 0;
  writer().updateCall(cmd);
  flushPending();
}

void NetClient::io_detachCall(uint64_t callId, const std::string& phone, bool session) {
  if (!m_client) return;
  writer().detachCall(callId, phone, session);
  flushPending();
}

void NetClient::io_dropCall(uint64_t callId, const std::string& phone) {
  if (!m_client) return;
  writer().dropCall(callId, phone);
  flushPending();
}

void NetClient::io_loadHistory(uint64_t from, uint32_t limit) {
  if (!m_client) return;
  writer().historyLoad(from, limit);
  flushPending();
}

void NetClient::io_clearHistory(uint64_t mtime) {
  if (!m_client) return;
  writer().chiClear(mtime);
  flushPending();
}

void NetClient::io_deleteHistoryItem(uint64_t callId) {
  if (!m_client) return;
  writer().chiDelete(callId);
  flushPending();
}

void NetClient::io_markHistoryOld(const std::vector<uint64_t>& callIds) {
  if (!m_client) return;
  // One frame for each call but a single flush for all; an empty list sends nothing.
  for (uint64_t id : callIds) writer().chiMarkOld(id);
  flushPending();
}

void NetClient::io_loadVoiceMails(uint32_t limit) {
  if (!m_client) return;
  writer().vmailLoad(limit);
  flushPending();
}

void NetClient::io_deleteVoiceMail(const std::string& id) {
  if (!m_client) return;
  writer().vmDelete(id);
  flushPending();
}

void NetClient::io_deleteAllVoiceMails() {
  if (!m_client) return;
  writer().vmDeleteAll();
  flushPending();
}

void NetClient::io_markVoiceMailsOld(const std::vector<std::string>& ids) {
  if (!m_client) return;
  for (const std::string& id : ids) writer().vmMarkOld(id);
  flushPending();
}

void NetClient::io_loadRecordings(uint32_t limit) {
  if (!m_client) return;
  writer().recLoad(limit);
  flushPending();
}

void NetClient::io_deleteRecording(const std::string& id) {
  if (!m_client) return;
  writer().recDelete(id);
  flushPending();
}

void NetClient::io_deleteAllRecordings() {
  if (!m_client) return;
  writer().recDeleteAll();
  flushPending();
}

void NetClient::io_transferCall(uint64_t callId, const std::string& number) {
  if (!m_client) return;
  SPP::TransferCallCmd cmd;
  cmd.callId = callId;
  // Only toNumber is filled in here, and only toCall in io_transferToCall(); that is how the two
  // kinds of transfer differ.
  cmd.toNumber = number;
  writer().transferCall(cmd);
  flushPending();
}

void NetClient::io_transferToCall(uint64_t callId, uint64_t otherId) {
  if (!m_client) return;
  SPP::TransferCallCmd cmd;
  cmd.callId = callId;
  cmd.toCall = otherId;
  writer().transferCall(cmd);
  flushPending();
}

// ---------------------------------------------------------------------------
// Commands handed on by the connector

void NetClient::onWelcome(const SPP::WelcomeCmd& welcome) {
  if (!m_client) return;
  // A session may be welcomed again after a resumption; device, phone and tasks are handled only
  // the first time.
  if (!m_welcomed) {
    m_welcomed = true;
    if (!m_device.appId.empty() && !m_device.appUID.empty()) writer().device(m_device);
    if (!m_phone.empty()) {
      writer().registerPhone(m_phone);
    } else {
      LOG_INF("SPC:: don't register empty phone number");
      // Without a number there is no registration to wait for, so the state is set here directly.
      setState(AClient::Registered);
    }
    // The next link is read after the call, so a task must not take itself off the list in its
    // onWelcome().
    for (ClientTask* task = m_firstTask; task; task = task->m_next) task->onWelcome(*this);
    flushPending();
  }
  postToClient([welcome](AClient& c) { c.configureSession(welcome); });
  m_connector.setIOTimeout(welcome.ioTimeout);
  // Runs on every welcome, so a lookup still unanswered when a connection was lost is asked again.
  for (const auto& [id, entry] : m_lookups) writer().numberLookup(entry);
  flushPending();
}

void NetClient::onRegistered(const std::string& phone) {
  (void)phone;
  if (!m_registered) {
    m_registered = true;
    bool wrote = false;
    // The |= calls each task even when an earlier one has already written.
    for (ClientTask* task = m_firstTask; task; task = task->m_next) wrote |= task->onRegistered(*this);
    if (wrote) flushPending();
  }
  setState(AClient::Registered);
}

void NetClient::onCall(const SPP::CallInfo& call) {
  postToClient([call](AClient& c) { c.onCall(call); });
}

void NetClient::onConnectCall(uint64_t callId) {
  postToClient([callId](AClient& c) { c.onConnectCall(callId); });
}

void NetClient::onLookupResponse(const SPP::LookupResponse& response) {
  if (!m_client) return;
  // Erasing first hands each request on once: a second answer, possible after a repeated lookup,
  // finds no entry and is only logged.
  const size_t count = m_lookups.erase(response.id);
  if (count != 1) {
    LOG_WRN("SPC:: number lookup request [%s] for [%s] not found", response.id.c_str(),
            response.request.c_str());
    return;
  }
  postToClient([response](AClient& c) { c.onLookupResponse(response); });
}

void NetClient::onBye(const std::string& reason) {
  postToClient([reason](AClient& c) { c.handleBye(reason); });
}

void NetClient::onServerLost() {
  if (!m_client) return;
  // The connector ignores a connection loss while inactive, so the end of the server is not
  // followed by a resumption.
  m_active = false;
  // Nothing is left to resume (a refused resumption, say): a lost timer
  // still running would report the loss a second time.
  m_connector.cancelTimers();
  postToClient([](AClient& c) { c.onServerLost(); });
}

// Appends at the end, so tasks are served in the order they were added. The list takes over one
// reference, which completeTask() or the destructor releases.
void NetClient::addTask(ClientTask* task) {
  task->m_prev = m_lastTask;
  task->m_next = nullptr;
  if (m_lastTask)
    m_lastTask->m_next = task;
  else
    m_firstTask = task;
  m_lastTask = task;
}

void NetClient::completeTask(const std::function<bool(ClientTask&)>& predicate) {
  for (ClientTask* task = m_firstTask; task;) {
    // Saved before the predicate and the release, since the task may be gone afterwards. The walk
    // goes on after a match, so one event can complete several tasks.
    ClientTask* next = task->m_next;
    if (predicate(*task)) {
      LOG_DBG("%s[%p] completed", task->name(), static_cast<void*>(task));
      (task->m_prev ? task->m_prev->m_next : m_firstTask) = task->m_next;
      (task->m_next ? task->m_next->m_prev : m_lastTask) = task->m_prev;
      task->m_prev = task->m_next = nullptr;
      task->release();
    }
    task = next;
  }
}

// ---------------------------------------------------------------------------
// Posting to the UI thread

void NetClient::postToClient(std::function<void(AClient&)> fn) {
  AClient* client = m_client;
  if (!client) return;
  // While hand-overs are held they are collected in order, and the last releaseHandOvers() posts
  // them together.
  if (m_holdingHandOvers > 0) {
    m_heldHandOvers.push_back(std::move(fn));
    return;
  }
  RefObj::Ptr self(this);
  client->postToUIThread([self, fn = std::move(fn)] {
    // The client is read again when the closure runs, since it may have been destroyed after the
    // post.
    if (AClient* c = self.as<NetClient>()->m_client) fn(*c);
  });
}

void NetClient::releaseHandOvers() {
  // Holds can be nested; only the release that brings the count to 0 posts anything.
  if (--m_holdingHandOvers > 0 || m_heldHandOvers.empty()) return;
  std::vector<std::function<void(AClient&)>> held;
  // Empties the member first, so the batch goes out once; if the client is gone by now, it is
  // dropped.
  held.swap(m_heldHandOvers);
  AClient* client = m_client;
  if (!client) return;
  RefObj::Ptr self(this);
  client->postToUIThread([self, held = std::move(held)] {
    // Each as if posted alone: one that fails does not keep the others from
    // running.
    for (const auto& fn : held) {
      // Read again before each closure, because an earlier one may have destroyed the client.
      AClient* c = self.as<NetClient>()->m_client;
      if (!c) return;
      try {
        fn(*c);
      } catch (const std::exception& e) {
        LOG_FLT("SPC::NetClient[%p] hand-over failed: %s", static_cast<const void*>(self.get()), e.what());
      } catch (...) {
        LOG_FLT("SPC::NetClient[%p] hand-over failed: UNKNOWN", static_cast<const void*>(self.get()));
      }
    }
  });
}

void NetClient::setState(AClient::State state) {
  if (!m_client) {
    LOG_DBG("SPC::NetClient[%p] ignore setState for inactive client", static_cast<void*>(this));
    return;
  }
  postToClient([state](AClient& c) { c.setState(state); });
}

void NetClient::postError(int32_t kind, int32_t code, const std::string& text) {
  if (!m_client) {
    LOG_DBG("SPC::NetClient[%p] ignore error %i : %i : [%s] for inactive client",
            static_cast<void*>(this), kind, code, text.c_str());
    return;
  }
  // The text is captured by value, as the caller's string may be a temporary that is gone when the
  // closure runs.
  postToClient([kind, code, text](AClient& c) { c.onError(kind, code, text); });
}

}  // namespace SPC
