/*
 * Answers a request for VoIP control from an installed lookup if there is one, else with a thin
 * wrapper built anew around the session proxy's feature. The wrapper passes each call straight on
 * and keeps no audio state of its own.
 */
#include "meeting/audio/VoIPControl.h"

#include "meeting/Session.h"
#include "meetingclient/MeetingClient.h"
#include "meetingclient/MeetingFeatures.h"
#include "meetingclient/MeetingSessionProxy.h"

namespace Meeting {

namespace {

// The session proxy's VoIP feature; it keeps the session alive while used,
// since the feature belongs to the session.
class SessionVoIPControl : public VoIPControl {
 public:
  SessionVoIPControl(std::shared_ptr<tb::meeting::MeetingSession> session, tb::meeting::MeetingVoIPFeature* voip)
      : session_(std::move(session)), voip_(voip) {}
  bool start() override { return voip_->start(); }
  bool stop() override { return voip_->stop(); }
  bool isVoIPCallActive() override { return voip_->isVoIPCallActive(); }
  void setSoftMuteMode(uint32_t mode) override { voip_->setSoftMuteMode(mode); }
  void setSoundSharingEnabled(bool enabled) override { voip_->setSoundSharingEnabled(enabled); }
  void setSoundSharingPaused(bool paused) override { voip_->setSoundSharingPaused(paused); }

 private:
  std::shared_ptr<tb::meeting::MeetingSession> session_;
  tb::meeting::MeetingVoIPFeature* voip_;
};

VoIPControlLookup& lookup() {
  static VoIPControlLookup l;
  return l;
}

}  // namespace

std::shared_ptr<VoIPControl> voipControl() {
  // An installed lookup has the last word: when it answers null, the session is not asked.
  if (lookup()) return lookup()();
  auto session = meetingSession();
  auto* proxy = dynamic_cast<tb::meeting::MeetingSessionProxy*>(session.get());
  // No session and a session of another type both leave the proxy null, so either one ends in the
  // null return below.
  tb::meeting::MeetingVoIPFeature* voip = proxy ? proxy->voipFeature() : nullptr;
  if (!voip) return nullptr;
  return std::make_shared<SessionVoIPControl>(std::move(session), voip);
}

void setVoIPControlLookup(VoIPControlLookup l) { lookup() = std::move(l); }

}  // namespace Meeting
