// The adaptor of the audio notifications.
#pragma once

#include "application/OneToManyGUIAdaptor.h"
#include "meetingclient/Notifications.h"

namespace Application {

// Overrides operations 1 to 21.
// Thread: the SDK calls the operations on any of its threads; each one copies
// its arguments and posts them to the UI thread.
template <class G>
class VoIPNotificationsAdaptorBase : public DelegateAdaptorBase<tb::VoIPNotificationsNullDelegate, G> {
 public:
  using D = tb::VoIPNotificationsNullDelegate;

  void onAudioStarted() override { this->post([](D* d) { d->onAudioStarted(); }); }
  void onAudioStartFailed() override { this->post([](D* d) { d->onAudioStartFailed(); }); }
  void onAudioStopped() override { this->post([](D* d) { d->onAudioStopped(); }); }
  void onAudioStopFailed() override { this->post([](D* d) { d->onAudioStopFailed(); }); }
  void onMuted() override { this->post([](D* d) { d->onMuted(); }); }
  void onUnmuted() override { this->post([](D* d) { d->onUnmuted(); }); }
  void onMuteFailed(int a1) override { this->post([a1](D* d) { d->onMuteFailed(a1); }); }
  void onHeld() override { this->post([](D* d) { d->onHeld(); }); }
  void onUnheld() override { this->post([](D* d) { d->onUnheld(); }); }
  void onHoldFailed(int a1) override { this->post([a1](D* d) { d->onHoldFailed(a1); }); }
  void onAudioLevels(unsigned a1, unsigned a2) override { this->post([a1, a2](D* d) { d->onAudioLevels(a1, a2); }); }
  void onDTMFSent() override { this->post([](D* d) { d->onDTMFSent(); }); }
  void onDTMFFailed(int a1) override { this->post([a1](D* d) { d->onDTMFFailed(a1); }); }
  void onVolumeLevels(int a1, int a2) override { this->post([a1, a2](D* d) { d->onVolumeLevels(a1, a2); }); }
  void onAudioHoldChanged(bool a1, tb::types::MediaHoldType a2) override { this->post([a1, a2](D* d) { d->onAudioHoldChanged(a1, a2); }); }
  void onPlayoutCheckLevel(int a1, unsigned a2, bool a3) override { this->post([a1, a2, a3](D* d) { d->onPlayoutCheckLevel(a1, a2, a3); }); }
  void onRecordCheckLevel(int a1, unsigned a2) override { this->post([a1, a2](D* d) { d->onRecordCheckLevel(a1, a2); }); }
  void onPlayoutDeviceSelected(int a1) override { this->post([a1](D* d) { d->onPlayoutDeviceSelected(a1); }); }
  void onRecordDeviceSelected(int a1) override { this->post([a1](D* d) { d->onRecordDeviceSelected(a1); }); }
  void onWelcomePromptFinished() override { this->post([](D* d) { d->onWelcomePromptFinished(); }); }
  void onAudioTimeout(bool a1) override { this->post([a1](D* d) { d->onAudioTimeout(a1); }); }
};

}  // namespace Application
