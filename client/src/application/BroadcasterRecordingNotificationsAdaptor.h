// The adaptor of the recording-broadcast notifications.
#pragma once

#include "application/OneToManyGUIAdaptor.h"
#include "meetingclient/Notifications.h"

namespace Application {

// Overrides every operation.
// Thread: the SDK calls the operations on any of its threads; each one copies
// its arguments and posts them to the UI thread.
template <class G>
class BroadcasterRecordingNotificationsAdaptorBase : public DelegateAdaptorBase<tb::BroadcasterRecordingNotificationsNullDelegate, G> {
 public:
  using D = tb::BroadcasterRecordingNotificationsNullDelegate;

  void onBroadcastStateChanged(tb::types::BroadcasterState a1) override { this->post([a1](D* d) { d->onBroadcastStateChanged(a1); }); }
  void onRecordingResourcesChanged(const std::string& a1, const std::string& a2) override { this->post([a1, a2](D* d) { d->onRecordingResourcesChanged(a1, a2); }); }
  void onRecordingProgress(unsigned a1, unsigned a2) override { this->post([a1, a2](D* d) { d->onRecordingProgress(a1, a2); }); }
};

}  // namespace Application
