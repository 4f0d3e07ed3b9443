/*
 * Runs one persona through its connection life: init() builds its lists, sendSync() gives it a
 * channel, setReady() starts the lists and onDisconnected() stops them. m_syncTime links one
 * session to the next: if it differs from the login time, the persona asks the protocol for a SYNC
 * and becomes ready in onSyncDone(), otherwise it is ready at once. On destruction the lists are
 * told that their persona is gone before the references to them drop.
 */
#include "ucc/ui/APersona.h"

#include "common/Logger.h"
#include "ucc/ui/InfoLog.h"
#include "ucc/ui/AChatsList.h"
#include "ucc/ui/AClient.h"
#include "ucc/ui/AContactsList.h"
#include "ucc/ui/AUsersList.h"
#include "ucc/ui/NetClient.h"
#include "ucc/ui/ProtocolClient.h"
#include "ucc/ui/RequestTracker.h"

namespace UCC::UI {

namespace {

using infolog::ull;

// high() and low() split a 64-bit time for logs of the form %u.%u: 0x0000000500000007 prints as
// 5.7.
uint32_t high(uint64_t t) { return static_cast<uint32_t>(t >> 32); }
uint32_t low(uint64_t t) { return static_cast<uint32_t>(t); }

}  // namespace

BasePersona::BasePersona(NetClient* client, uint64_t uid, uint32_t token)
    : m_client(client), m_uid(uid), m_token(token) {
  // Uid 0 counts as main, and so does the client's own uid; without a client, a non-zero uid does
  // not.
  if (uid == 0 || (client && uid == client->myUID()))
    m_flags |= kMain;
  QRV_LOG(Log::MA1, "UCC::UI::Persona[%p]::Persona(%llu)", static_cast<void*>(this), ull(uid));
}

BasePersona::~BasePersona() { releaseLists(); }

// The users and contacts lists may be referenced elsewhere, so they are told to forget the persona
// before the references here go. Both ~APersona() and ~BasePersona() call this; the second run
// finds the pointers already empty.
void BasePersona::releaseLists() {
  if (AUsersList* users = usersList())
    users->setPersona(nullptr);
  m_callHistory = RefObj::Ptr();
  if (AContactsList* contacts = contactsList())
    contacts->setPersona(nullptr);
  m_contactsList = RefObj::Ptr();
  m_usersList = RefObj::Ptr();
}

NetClient* BasePersona::client() const { return m_client.as<NetClient>(); }

AUsersList* BasePersona::createUsersList() { return new AUsersList(client(), 0); }

// Runs from init() and not from the BasePersona constructor, since the static_cast needs an object
// that is already an APersona. The contacts and history factories may return null, the users
// factory may not. createMe() comes last, when the persona is set and the other lists exist.
void BasePersona::createLists() {
  m_usersList = RefObj::Ptr::adopt(createUsersList());
  usersList()->setPersona(static_cast<APersona*>(this));
  if (AContactsList* contacts = createContactsList()) {
    m_contactsList = RefObj::Ptr::adopt(contacts);
    contacts->setPersona(static_cast<APersona*>(this));
  }
  if (ACallHistory* history = createCallHistory())
    m_callHistory = RefObj::Ptr::adopt(history);
  usersList()->createMe();
}

void BasePersona::setUid(uint64_t uid) {
  m_uid = uid;
  // The history is given the persona id separately, so it has to follow the change.
  if (ACallHistory* history = callHistory())
    history->setPersonaId(uid);
}

AUser* BasePersona::owner() const { return usersList() ? usersList()->owner() : nullptr; }

APersona::APersona(NetClient* client, uint64_t uid) : BasePersona(client, uid, 0) {
  AClient* root = client ? client->uiClient() : nullptr;
  // Only the main persona starts with the connection's password; another one gets its credential
  // in sendSync().
  if (isMain() && root)
    m_credential = root->connection.password;
}

APersona::~APersona() {
  QRV_LOG(Log::MA1, "UCC::UI::APersona[%p]::~APersona(%llu)", static_cast<void*>(this), ull(m_uid));
  if (BaseChatsList* chats = chatsList())
    chats->setOwner(nullptr);
  m_chatsList = RefObj::Ptr();
  releaseLists();
}

void APersona::init() {
  createLists();
  if (BaseChatsList* chats = createChatsList()) {
    m_chatsList = RefObj::Ptr::adopt(chats);
    chats->setOwner(this);
  }
}

void APersona::sendSync(uint32_t channel, const std::string& credential) {
  LOG_EVT("UCC::UI persona %llu channel %u ready", ull(m_uid), channel);
  m_credential = credential;
  LOG_INF("UCC::UI persona %llu assign channel id %u", ull(m_uid), channel);
  m_channel = static_cast<int32_t>(channel);
  setRemoved(false);
  NetClient* net = client();
  ProtocolClient* protocol = net ? net->protocolClient() : nullptr;
  const uint64_t loginTime = protocol ? protocol->loginTime() : 0;
  // On a first connection the persona takes the login time, so the comparison below finds both
  // equal and no SYNC is sent. Example: from 0 with login time 900 it becomes 900 and is ready at
  // once; after a reconnect with login time 1200 it still has 900 and asks for a SYNC from 900.
  if (m_syncTime == 0) {
    m_syncTime = loginTime;
    LOG_EVT("UCC::UI::Persona[%p] %llu set sync time to login time %u.%u", static_cast<void*>(this), ull(m_uid),
            high(m_syncTime), low(m_syncTime));
  } else {
    LOG_DBG("UCC::UI::Persona[%p] %llu have sync time %u.%u %016llX login time %016llX", static_cast<void*>(this),
            ull(m_uid), high(m_syncTime), low(m_syncTime), ull(m_syncTime), ull(loginTime));
  }
  if (m_syncTime == loginTime || !protocol) {
    setReady();
    return;
  }
  LOG_EVT("UCC::APersona[%p] %llu sent SYNC request from %u.%u", static_cast<void*>(this), ull(m_uid),
          high(m_syncTime), low(m_syncTime));
  const uint32_t cookie = protocol->requestSync(channel, MessageTS(m_syncTime));
  // The callback holds a reference, so the persona stays alive for as long as the tracker waits
  // for the answer.
  RefObj::Ptr self(this);
  net->requestTrackers().add(new F1RequestTracker(
      cookie, [self](const ProgressStatus& status) { self.as<APersona>()->onSyncDone(status); }));
}

void APersona::onSyncDone(const ProgressStatus& status) {
  // Only a successful SYNC moves the time: a failed one reports no time,
  // and taking its zero would make the next reconnect ask for everything
  // (or, worse, look like a first connection).
  if (status.state == ProgressStatus::Done) {
    m_syncTime = status.version;
    LOG_EVT("UCC::UI::APersona[%p] %llu update sync time to %u.%u", static_cast<void*>(this), ull(m_uid),
            high(m_syncTime), low(m_syncTime));
  } else {
    LOG_PNC("UCC::UI::APersona[%p] %llu SYNC failed, error 0x%08X: %s; keep sync time %u.%u",
            static_cast<void*>(this), ull(m_uid), status.code, status.text.c_str(), high(m_syncTime),
            low(m_syncTime));
  }
  // Readiness follows a failed SYNC as well, so the failure does not keep the lists from starting.
  setReady();
}

// Reached either straight from sendSync() or from onSyncDone(). kReady is set before the lists are
// told, so whatever they run already finds the persona ready.
void APersona::setReady() {
  LOG_INF("UCC::UI persona %llu ready", ull(m_uid));
  m_flags |= kReady;
  LOG_INF("UCC::UI::Persona[%p] %llu is ready", static_cast<void*>(this), ull(m_uid));
  if (AUsersList* users = usersList())
    users->onReady();
  if (AContactsList* contacts = contactsList())
    contacts->onReady();
  if (ACallHistory* history = callHistory()) {
    // A history with a time of its own keeps it; an unset one takes the persona's, and has it
    // before init() runs.
    if (history->syncTime() == 0)
      history->setSyncTime(m_syncTime);
    // The main persona acts on channel 0; a guest's session makes it ready
    // before it is told the connection is established.
    history->init(isMain() ? 0u : static_cast<uint32_t>(m_channel));
  }
  if (NetClient* net = client()) {
    RefObj::Ptr hold(net);
    // The task takes the uid by value and a reference to the client, so it needs nothing from the
    // persona when it runs.
    const uint64_t uid = m_uid;
    net->postIO([hold, uid] { hold.as<NetClient>()->io_onPersonaReady(uid); });
  }
  if (BaseChatsList* chats = chatsList())
    chats->requestRecent();
  onReady();
  // The root's check over the personas comes last, when this one has its flag set and its lists
  // started.
  if (NetClient* net = client())
    if (AClient* root = net->uiClient())
      root->checkPersonasReady();
}

// The password is read again on each connection. A persona that is not main gets its channel and
// credential from sendSync() instead.
void APersona::onConnected() {
  if (!isMain())
    return;
  if (NetClient* net = client())
    if (AClient* root = net->uiClient())
      m_credential = root->connection.password;
  m_channel = 0;
}

void APersona::onDisconnected() {
  // Minus one stands for no channel, as 0 is the main persona's. m_syncTime is left as it is,
  // because the next sendSync() asks for changes from that point.
  m_channel = -1;
  m_flags &= ~kReady;
  if (AUsersList* users = usersList())
    users->onDisconnected();
  if (AContactsList* contacts = contactsList())
    contacts->stop();
  if (ACallHistory* history = callHistory())
    history->stop();
  if (BaseChatsList* chats = chatsList())
    chats->onDisconnected();
}

void APersona::setSyncTime(uint64_t time) {
  if (!ready()) {
    LOG_WRN("UCC::UI::Persona[%p] %llu ignore flush time for not ready persona", static_cast<void*>(this),
            ull(m_uid));
    return;
  }
  // The history is passed the time even when it lies behind, while the persona's own time only
  // moves forward: at 900, a call with 700 hands 700 to the history and leaves 900 here.
  if (ACallHistory* history = callHistory())
    history->setSyncTime(time);
  if (time > m_syncTime) {
    m_syncTime = time;
    LOG_DBG("UCC::UI::Persona[%p] %llu set sync time to %u.%u", static_cast<void*>(this), ull(m_uid), high(time),
            low(time));
  }
}

void APersona::dumpState(std::string& out) const {
  AUsersList* users = usersList();
  char line[256];
  std::snprintf(line, sizeof line, "Persona %llu chats: %u, roster size: %u, tmp users: %u, contacts: %u\r\n",
                ull(m_uid), chatsList() ? chatsList()->size() : 0u,
                users ? static_cast<unsigned>(users->regularCount()) : 0u,
                users ? static_cast<unsigned>(users->tmpCount()) : 0u, 0u);
  out += line;
  if (AUser* me = owner()) {
    std::snprintf(line, sizeof line, "Owner %p : %llu name [", static_cast<void*>(me), ull(me->uid()));
    out += line;
    // The name is appended directly, so the 256-byte line buffer does not cut it.
    out += me->displayName();
    out += "]\r\n";
  }
  if (users)
    users->dump(out);
}

void APersona::syncUserInfo(AUserInfo* info) {
  if (AUsersList* users = usersList())
    users->syncUserInfo(info);
}

}  // namespace UCC::UI
