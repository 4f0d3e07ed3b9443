// The adaptor of the video notifications.
#pragma once

#include "application/OneToManyGUIAdaptor.h"
#include "meetingclient/Notifications.h"

namespace Application {

// Overrides every operation but 16 and 29 to 32.
// Thread: the SDK calls the operations on any of its threads; each one copies
// its arguments and posts them to the UI thread.
template <class G>
class VideoNotificationsAdaptorBase : public DelegateAdaptorBase<tb::VideoNotificationsNullDelegate, G> {
 public:
  using D = tb::VideoNotificationsNullDelegate;

  void onVideoMediaStarted() override { this->post([](D* d) { d->onVideoMediaStarted(); }); }
  void onVideoActivated() override { this->post([](D* d) { d->onVideoActivated(); }); }
  void onVideoMediaStopped() override { this->post([](D* d) { d->onVideoMediaStopped(); }); }
  void onVideoDeactivated() override { this->post([](D* d) { d->onVideoDeactivated(); }); }
  void onVideoMediaStartFailed() override { this->post([](D* d) { d->onVideoMediaStartFailed(); }); }
  void onVideoMediaStopFailed() override { this->post([](D* d) { d->onVideoMediaStopFailed(); }); }
  void onAttendeeVideoStarted(const tb::types::SessionId& a1) override { this->post([a1](D* d) { d->onAttendeeVideoStarted(a1); }); }
  void onAttendeeVideoStopped(const tb::types::SessionId& a1) override { this->post([a1](D* d) { d->onAttendeeVideoStopped(a1); }); }
  void onVideoEnabled() override { this->post([](D* d) { d->onVideoEnabled(); }); }
  void onVideoDisabled() override { this->post([](D* d) { d->onVideoDisabled(); }); }
  void onVideoRejected() override { this->post([](D* d) { d->onVideoRejected(); }); }
  void onVideoCaptureFailed(bool a1) override { this->post([a1](D* d) { d->onVideoCaptureFailed(a1); }); }
  void onViewLayoutChanged(gn::ViE::ViewLayout a1, unsigned a2) override { this->post([a1, a2](D* d) { d->onViewLayoutChanged(a1, a2); }); }
  void onViewLayoutSlotsChanged(gn::ViE::ViewLayout a1, const std::vector<unsigned>& a2, unsigned a3) override { this->post([a1, a2, a3](D* d) { d->onViewLayoutSlotsChanged(a1, a2, a3); }); }
  void onStreamSourceChanged(unsigned a1, const tb::types::SessionId& a2, bool a3) override { this->post([a1, a2, a3](D* d) { d->onStreamSourceChanged(a1, a2, a3); }); }
  void onSlotPresenterChanged(unsigned a1, const tb::types::SessionId& a2) override { this->post([a1, a2](D* d) { d->onSlotPresenterChanged(a1, a2); }); }
  void onActiveStreamsChanged(unsigned a1) override { this->post([a1](D* d) { d->onActiveStreamsChanged(a1); }); }
  void onMediaFlowsChanged(bool a1) override { this->post([a1](D* d) { d->onMediaFlowsChanged(a1); }); }
  void onVideoProposalChanged(const tb::types::SessionId& a1, bool a2) override { this->post([a1, a2](D* d) { d->onVideoProposalChanged(a1, a2); }); }
  void onPresenterSelected(unsigned a1, const tb::types::SessionId& a2, bool a3) override { this->post([a1, a2, a3](D* d) { d->onPresenterSelected(a1, a2, a3); }); }
  void onVideoHoldChanged(bool a1, tb::types::MediaHoldType a2) override { this->post([a1, a2](D* d) { d->onVideoHoldChanged(a1, a2); }); }
  void onCaptureOveruse(int a1) override { this->post([a1](D* d) { d->onCaptureOveruse(a1); }); }
  void onRewindingStopped() override { this->post([](D* d) { d->onRewindingStopped(); }); }
  void onVideoEffectsStarted() override { this->post([](D* d) { d->onVideoEffectsStarted(); }); }
  void onVideoEffectsStopped() override { this->post([](D* d) { d->onVideoEffectsStopped(); }); }
  void onVideoEffectsError(int a1) override { this->post([a1](D* d) { d->onVideoEffectsError(a1); }); }
  void onVideoEffectsReset() override { this->post([](D* d) { d->onVideoEffectsReset(); }); }
};

}  // namespace Application
