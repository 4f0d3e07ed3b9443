#include "spc/SPCallImpl.h"

#include "common/Logger.h"
#include "spc/NetClient.h"

namespace SPC {

const char SPCallImpl::kKind[] = "SPC";

namespace {

// The number the call commands carry: the client's own, as connect derived it.
std::string localNumberOf(NetClient* netClient) {
  const AClient* client = netClient ? netClient->client() : nullptr;
  return client ? client->localNumber() : std::string();
}

void postTo(NetClient* netClient, std::function<void(NetClient&)> operation) {
  if (netClient) netClient->post(std::move(operation));
}

bool takeText(std::string& mine, const std::string& theirs) {
  if (theirs.empty() || theirs == mine) return false;
  mine = theirs;
  return true;
}

}  // namespace

SPCallImpl::SPCallImpl(const SPP::CallInfo& info) : ACallImpl(kKind) {
  id = info.id;
  direction = info.direction;
  status = info.status;
  local = info.local;
  localUID = info.localUID;
  remote = info.remote;
  remoteName = info.remoteName;
  remoteProfile = info.remoteProfile;
  authKey = info.authKey;
  setDestination(info.destination);
  if (info.intent == 2) intent = 2;
}

bool SPCallImpl::isSPCallImpl(const ACallImpl* impl) {
  return impl != nullptr && dynamic_cast<const SPCallImpl*>(impl) != nullptr;
}

void SPCallImpl::answer(NetClient* netClient, bool ttd, const std::string& destination) {
  if (!destination.empty()) setDestination(destination);
  postTo(netClient, [callId = id, phone = localNumberOf(netClient), destination, ttd](NetClient& n) {
    n.io_acceptCall(callId, phone, destination, ttd);
  });
}

void SPCallImpl::acceptTo(NetClient* netClient, const std::string& destination) {
  setDestination(destination);
  postTo(netClient, [callId = id, destination](NetClient& n) { n.io_acceptCall(callId, "", destination, false); });
}

void SPCallImpl::transfer(NetClient* netClient, const std::string& number) {
  postTo(netClient, [callId = id, number](NetClient& n) { n.io_transferCall(callId, number); });
}

void SPCallImpl::transferToCall(NetClient* netClient, uint64_t otherId) {
  postTo(netClient, [callId = id, otherId](NetClient& n) { n.io_transferToCall(otherId, callId); });
}

void SPCallImpl::setMaster(NetClient* netClient, bool master) {
  postTo(netClient, [callId = id, master](NetClient& n) { n.io_updateCall(callId, master); });
}

void SPCallImpl::connect(NetClient* netClient) {
  postTo(netClient, [callId = id](NetClient& n) { n.io_connectCall(callId); });
}

void SPCallImpl::detach(NetClient* netClient, bool session) {
  postTo(netClient, [callId = id, phone = localNumberOf(netClient), session](NetClient& n) {
    n.io_detachCall(callId, phone, session);
  });
}

void SPCallImpl::drop(NetClient* netClient) {
  postTo(netClient, [callId = id, phone = localNumberOf(netClient)](NetClient& n) { n.io_dropCall(callId, phone); });
}

bool SPCallImpl::update(const SPP::CallInfo& info) {
  bool changed = false;
  if (id == 0) {
    id = info.id;
    changed = true;
  }
  if (info.status != 0 && info.status != status) {
    LOG_EVT("SPC::ACall.%s[%p] status changed from %i to %i", tag().c_str(), static_cast<void*>(this), status,
            info.status);
    status = info.status;
    changed = true;
  }
  changed |= takeText(remote, info.remote);
  changed |= takeText(remoteName, info.remoteName);
  changed |= takeText(remoteProfile, info.remoteProfile);
  changed |= takeText(authKey, info.authKey);
  if (!info.destination.empty() && info.destination != destination().text()) {
    const size_t colon = info.destination.find(':');
    const std::string kind = colon == std::string::npos ? std::string() : info.destination.substr(0, colon);
    const int32_t current = destination().kind();
    if (kind == "cconf" && !destination().text().empty() && current != kDestinationCConf &&
        current != kDestinationVMail) {
      LOG_EVT("SPC::ACall.%s[%p] ignore new destination [%s] have [%s]", tag().c_str(), static_cast<void*>(this),
              loggableDestination(info.destination).c_str(), loggableDestination(destination().text()).c_str());
    } else {
      LOG_EVT("SPC::ACall.%s[%p] destination changed from [%s] to [%s]", tag().c_str(), static_cast<void*>(this),
              loggableDestination(destination().text()).c_str(), loggableDestination(info.destination).c_str());
      setDestination(info.destination);
      changed = true;
    }
  }
  if (!info.hostPin.empty() && info.hostPin != hostPin()) {
    setHostPin(info.hostPin);
    changed = true;
  }
  if (!info.sbc.empty() && info.sbc != sbc()) {
    setSBC(info.sbc);
    changed = true;
  }
  if (info.intent == 2 && intent != 2) {
    intent = 2;
    changed = true;
  }
  return changed;
}

}  // namespace SPC
