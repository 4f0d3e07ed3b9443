/*
 * Holds one personal invite until it ends, either by a call to answer() or by its timer through
 * onExpired(). Both ways involve the root client first and then send a status to the peer through
 * the protocol client. The constructor works out the direction from the two ids and starts the
 * timer when the invite has a lifetime.
 */
#include "ucc/ui/APersonalInvite.h"

#include "common/Clock.h"
#include "common/Logger.h"
#include "ucc/ui/AClient.h"
#include "ucc/ui/NetClient.h"
#include "ucc/ui/ProtocolClient.h"
#include "ucc/ui/UITimer.h"

#define LOG_MA1(...) QRV_LOG(::Log::MA1, __VA_ARGS__)

namespace UCC::UI {

// Points back to the invite without a reference, since the invite owns the timer and a reference
// each way would be a cycle. The invite therefore has to call detach() before it goes.
class APersonalInvite::Timer : public UITimer {
 public:
  Timer(NetClient* client, APersonalInvite* invite);
  bool onTimer() override;
  // The invite is going: a late expiry does nothing.
  void detach() { m_invite = nullptr; }

 private:
  APersonalInvite* m_invite;
};

APersonalInvite::Timer::Timer(NetClient* client, APersonalInvite* invite) : UITimer(client, 0), m_invite(invite) {
  m_once = true;
}

bool APersonalInvite::Timer::onTimer() {
  if (APersonalInvite* invite = m_invite) {
    RefObj::Ptr hold(invite);  // the registry may hold the last reference
    invite->onExpired();
  }
  return false;
}

APersonalInvite::APersonalInvite(NetClient* client, const PersonalInviteInfo& info, bool local)
    : m_client(client), m_local(local) {
  LOG_MA1("UCC::UI::APersonalInvite[%p]::APersonalInvite(%s)", static_cast<void*>(this), info.inviteText.c_str());
  const uint64_t own = client ? client->myUID() : 0;
  // The peer is whichever id is not ours. With own uid 5, ids first 8 and second 5 make the invite
  // outgoing to 8; ids first 5 and second 8 make it incoming from 8.
  m_outgoing = own != 0 && own == info.secondId;
  m_uuid = info.inviteText;
  m_peer = m_outgoing ? info.firstId : info.secondId;
  m_text = info.secondText;
  m_lifetime = info.value47;
  m_created = static_cast<uint32_t>(Utils::getUptimeMs() / 1000);
  // A lifetime of 0 means no expiry. A local invite waits two seconds longer: a lifetime of 60
  // starts a timer of 62000 ms instead of 60000.
  if (m_lifetime != 0 && client) {
    m_timer = RefObj::Ptr::adopt(new Timer(client, this));
    const uint32_t seconds = local ? m_lifetime + 2 : m_lifetime;
    m_timer.as<Timer>()->start(seconds * 1000);
  }
}

APersonalInvite::~APersonalInvite() {
  LOG_MA1("UCC::UI::APersonalInvite[%p]::~APersonalInvite()", static_cast<void*>(this));
  stopTimer();
}

NetClient* APersonalInvite::client() const { return m_client.as<NetClient>(); }

uint64_t APersonalInvite::from() const {
  if (m_outgoing)
    return client() ? client()->myUID() : 0;
  return m_peer;
}

uint64_t APersonalInvite::to() const {
  if (m_outgoing)
    return m_peer;
  return client() ? client()->myUID() : 0;
}

void APersonalInvite::stopTimer() {
  if (!m_timer)
    return;
  // The local reference keeps the timer alive through both calls, while m_timer is already empty.
  RefObj::Ptr timer = std::move(m_timer);
  timer.as<Timer>()->detach();
  timer.as<Timer>()->stop();
}

AClient* APersonalInvite::root() const { return client() ? client()->uiClient() : nullptr; }

void APersonalInvite::onExpired() {
  m_timer.reset();  // fires once; the running call holds the timer
  if (AClient* r = root())
    r->onPersonalInviteTimer(this);
  send(kInviteExpired);
}

void APersonalInvite::answer(uint32_t status) {
  stopTimer();
  AClient* r = root();
  if (r) {
    RefObj::Ptr self(this);
    // The empty task carries a reference past the end of this block: the removal may drop the
    // registry's own, and send() below still reads members.
    r->postToUILater([self] {});
    r->removePersonalInvite(this);
  }
  send(status);
}

void APersonalInvite::send(uint32_t status) {
  PersonalInviteInfo command;
  command.firstId = m_peer;
  command.inviteText = m_uuid;
  command.value49 = status;
  // Without a client or a protocol client the status is dropped silently.
  if (NetClient* net = client())
    if (ProtocolClient* protocol = net->protocolClient())
      protocol->sendPersonalInvite(command);
}

}  // namespace UCC::UI
