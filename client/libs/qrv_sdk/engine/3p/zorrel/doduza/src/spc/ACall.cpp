/*
 * Turns call actions into commands on the call's implementation and keeps the conference grouping
 * on this side. Grouping lives in marks and ids: a master carries the Master mark, and its slaves
 * carry Slave and its id as masterId. Actions on a whole group walk a held snapshot of the
 * client's active calls, since each step may notify the client. Work that would remove the call or
 * report a change is posted to the client as a task, and each task looks up the client again
 * through the held network client and does nothing when it is gone.
 */
#include "spc/ACall.h"

#include <vector>

#include "common/Logger.h"
#include "spc/AClient.h"
#include "spc/NetClient.h"
#include "spc/SPCallImpl.h"

namespace SPC {

namespace {

// A snapshot of the client's active calls, each held, so that events raised
// while walking them cannot pull a call away underneath.
std::vector<RefObj::Ptr> heldActiveCalls(const AClient& client) {
  std::vector<RefObj::Ptr> calls;
  for (ACall* call : client.activeCalls()) calls.emplace_back(call);
  return calls;
}

}  // namespace

// A call built with a nonzero id counts as confirmed at once; with id 0 it stays unconfirmed until
// sync() receives a record for it.
ACall::ACall(NetClient* netClient, ACallImpl* impl) : m_netClient(netClient), m_impl(impl) {
  QRV_LOG(Log::MA1, "SPC::ACall.%s[%p]::ACall(%llu, %i, %i, %s, %s, %s)", impl->tag().c_str(),
          static_cast<void*>(this), static_cast<unsigned long long>(impl->id), impl->direction, impl->status,
          impl->local.c_str(), impl->remote.c_str(), loggableDestination(impl->destination().text()).c_str());
  m_netClient->addRef();
  if (impl->id != 0) m_marks |= Confirmed;
  if (impl->startsAsMaster()) m_marks |= Master;
  const AClient* c = m_netClient->client();
  m_created = c ? c->uptimeSec() : 0;
}

ACall::~ACall() {
  QRV_LOG(Log::MA1, "SPC::ACall.%s[%p]::~ACall()", m_impl->tag().c_str(), static_cast<void*>(this));
  // The implementation goes first and the network client's reference last, so the client outlives
  // everything that is disposed here.
  m_impl->dispose();
  m_netClient->release();
}

AClient* ACall::client() const { return m_netClient->client(); }

uint64_t ACall::id() const { return m_impl->id; }
int32_t ACall::direction() const { return m_impl->direction; }
int32_t ACall::status() const { return m_impl->status; }
const std::string& ACall::remote() const { return m_impl->remote; }
const std::string& ACall::destinationText() const { return m_impl->destination().text(); }
int32_t ACall::destinationKind() const { return m_impl->destination().kind(); }

std::string ACall::getHostConferenceId() const {
  std::string out;
  m_impl->getHostConferenceId(m_netClient, out);
  return out;
}

std::string ACall::getSBC() const {
  std::string out;
  m_impl->getSBC(m_netClient, out);
  return out;
}

void ACall::answer(bool ttd, const std::string& destination) {
  m_impl->attached = true;
  // Answering cancels a hangup still marked as pending, and attached is set before the command so
  // that the state is right when the command runs.
  clearMark(HangupPending);
  m_impl->answer(m_netClient, ttd, destination);
  postChanged();
}

void ACall::answerToMeeting(const std::string& meetingId, const std::string& pin) {
  m_impl->answer(m_netClient, false, "meeting:" + meetingId + "_" + pin);
}

// A master either takes its slaves along or hands the group to one of them before its own drop
// goes out. A call never confirmed is also removed through the client, on a later task.
void ACall::drop(bool withSlaves) {
  setMark(DropRequested);
  AClient* c = client();
  if (has(Master)) {
    if (withSlaves) {
      if (c) {
        for (const RefObj::Ptr& held : heldActiveCalls(*c)) {
          ACall* other = held.as<ACall>();
          // Slaves get drop(false): the group is already ending, so no slave should start a group
          // walk of its own.
          if (other != this && other->has(Slave) && other->masterId() == id()) other->drop(false);
        }
      }
    } else {
      promoteSlave();
    }
  }
  m_impl->drop(m_netClient);
  if (!has(Confirmed) && c) {
    // Both references travel with the task, so the call and the network client stay alive until it
    // has run.
    RefObj::Ptr self(this);
    RefObj::Ptr net(m_netClient);
    c->postTask([self, net] {
      if (AClient* client = net.as<NetClient>()->client()) client->dropUnconfirmedCall(self.as<ACall>());
    });
  }
}

// Same group handling as drop(), but session applies to this call alone; slaves are detached with
// session false.
void ACall::detach(bool withSlaves, bool session) {
  if (has(Master)) {
    if (withSlaves) {
      if (AClient* c = client()) {
        for (const RefObj::Ptr& held : heldActiveCalls(*c)) {
          ACall* other = held.as<ACall>();
          if (other != this && other->has(Slave) && other->masterId() == id()) other->detach(false, false);
        }
      }
    } else {
      promoteSlave();
    }
  }
  m_impl->detach(m_netClient, session);
}

// With an id the command goes to the implementation and the call stays listed; with id 0 the call
// is taken off the client's pending list and reported as finished.
void ACall::hangup(bool clearAttached) {
  if (clearAttached) m_impl->attached = false;
  if (id() != 0) {
    m_impl->connect(m_netClient);
    const int32_t s = status();
    // HangupPending is left out when the call is not attached and its status is 4 or 6. For
    // example, a detached call in status 3 gets the mark, while the same call in status 4 does
    // not.
    if (!(!m_impl->attached && (s == 4 || s == 6))) setMark(HangupPending);
    postChanged();
    return;
  }
  AClient* c = client();
  // A second hangup finds the call gone from the pending list already.
  if (!c || !c->abortPendingCall(this)) return;
  // The pending list's reference travels with the task.
  RefObj::Ptr listRef = RefObj::Ptr::adopt(this);
  RefObj::Ptr net(m_netClient);
  c->postTask([listRef, net] {
    if (AClient* client = net.as<NetClient>()->client()) client->onCallFinished(listRef.as<ACall>(), "canceled");
  });
}

void ACall::hangupWithRelated(bool clearAttached) {
  AClient* c = client();
  if (c && isGroupDestination(destinationKind()) && has(Master)) {
    // Keeps this call alive through the loop, because hanging up may make the client let go of it.
    RefObj::Ptr self(this);
    const uint64_t myId = id();
    for (const RefObj::Ptr& held : heldActiveCalls(*c)) {
      ACall* other = held.as<ACall>();
      if (other == this || other->id() == myId || other->masterId() == myId) other->hangup(clearAttached);
    }
    return;
  }
  hangup(clearAttached);
}

// Takes over the master role. In a group destination the other calls are regrouped under this one;
// for any other destination the call is first moved to a "gcconf:" destination with the same
// value.
void ACall::makeMaster() {
  if (has(Master)) {
    LOG_WRN("SPC::ACall.%s[%p] %016llX already master", m_impl->tag().c_str(), static_cast<void*>(this),
            static_cast<unsigned long long>(id()));
    return;
  }
  AClient* c = client();
  if (isGroupDestination(destinationKind())) {
    if (c) {
      const bool slave = has(Slave);
      const uint64_t myMaster = m_masterId;
      for (const RefObj::Ptr& held : heldActiveCalls(*c)) {
        ACall* other = held.as<ACall>();
        if (other == this) continue;
        // A slave takes over its fellow slaves and its former master; a call that is no slave
        // takes every active call not marked Slave. Example: calls 9 and 12 are slaves of 7, and 9
        // becomes master; then 7 and 12 both get masterId 9, and 7 loses Master.
        const bool sameGroup = slave ? other->masterId() == myMaster : !other->has(Slave);
        const bool isMyMaster = myMaster != 0 && other->id() == myMaster;
        if (!sameGroup && !isMyMaster) continue;
        other->setMasterId(id());
        other->setMark(Slave);
        if (other->has(Master)) {
          other->clearMark(Master);
          other->impl()->setMaster(m_netClient, false);
        }
        c->onCallChanged(other);
      }
    }
  } else {
    m_impl->acceptTo(m_netClient, "gcconf:" + std::string(m_impl->destination().value()));
  }
  setMark(Master);
  m_impl->setMaster(m_netClient, true);
  m_masterId = 0;
  postChanged();
}

// Picks the first slave in the order of the active list and points the remaining ones at it. With
// master 7 and slaves 9 and 12, call 9 becomes master with masterId 0 and 12 gets masterId 9.
// Without a slave nothing changes and this call keeps its Master mark.
ACall* ACall::promoteSlave() {
  AClient* c = client();
  if (!c) return nullptr;
  ACall* promoted = nullptr;
  const uint64_t myId = id();
  for (const RefObj::Ptr& held : heldActiveCalls(*c)) {
    ACall* other = held.as<ACall>();
    if (other == this || !other->has(Slave) || other->masterId() != myId) continue;
    if (!promoted) {
      promoted = other;
      other->clearMark(Slave);
      other->setMark(Master);
      other->impl()->setMaster(m_netClient, true);
      other->setMasterId(0);
    } else {
      other->setMasterId(promoted->id());
    }
    c->onCallChanged(other);
  }
  if (!promoted) return nullptr;
  clearMark(Master);
  m_impl->setMaster(m_netClient, false);
  return promoted;
}

void ACall::setTransferOf(uint64_t callId) {
  m_transferId = callId;
  setMark(Transfer);
}

// The result reflects only what the implementation's update() reports; becoming confirmed is not
// counted as a change.
bool ACall::sync(const SPP::CallInfo& info) {
  bool changed = false;
  // The type test guards the static_cast, as only an SPCallImpl can take a call record.
  if (SPCallImpl::isSPCallImpl(m_impl)) {
    changed = static_cast<SPCallImpl*>(m_impl)->update(info);
  } else {
    LOG_PNC("SPC::ACall.%s[%p] %llu try sync with SPP::CallInfo", m_impl->tag().c_str(), static_cast<void*>(this),
            static_cast<unsigned long long>(id()));
  }
  if (!has(Confirmed)) {
    setMark(Confirmed);
    LOG_INF("SPC::ACall.%s[%p] %llu confirmed", m_impl->tag().c_str(), static_cast<void*>(this),
            static_cast<unsigned long long>(id()));
  }
  return changed;
}

// Several changes before the task runs collapse into one notification, with ChangePosted as the
// guard.
void ACall::postChanged() {
  const unsigned long long callId = id();
  if (has(ChangePosted)) {
    LOG_DBG("SPC::ACall[%p] %llu on changed already posted", static_cast<void*>(this), callId);
    return;
  }
  LOG_DBG("SPC::ACall[%p] %llu post on changed call", static_cast<void*>(this), callId);
  setMark(ChangePosted);
  AClient* c = client();
  if (!c) return;
  RefObj::Ptr net(m_netClient);
  // The task carries the id instead of a reference, so it does not prolong the call's life; a call
  // no longer found is skipped.
  const uint64_t key = id();
  c->postTask([net, key] {
    AClient* client = net.as<NetClient>()->client();
    if (!client) return;
    if (ACall* call = client->findCall(key)) {
      // The mark is cleared before the client is told, so a change made during the notification
      // can post a new one.
      call->clearMark(ChangePosted);
      client->onCallChanged(call);
    }
  });
}

}  // namespace SPC
