// The adaptor of the presentation-broadcast notifications.
#pragma once

#include "application/OneToManyGUIAdaptor.h"
#include "meetingclient/Notifications.h"

namespace Application {

// Overrides every operation.
// Thread: the SDK calls the operations on any of its threads; each one copies
// its arguments and posts them to the UI thread.
template <class G>
class BroadcasterPresentationNotificationsAdaptorBase : public DelegateAdaptorBase<tb::BroadcasterPresentationNotificationsNullDelegate, G> {
 public:
  using D = tb::BroadcasterPresentationNotificationsNullDelegate;

  void onBroadcastStateChanged(tb::types::BroadcasterState a1) override { this->post([a1](D* d) { d->onBroadcastStateChanged(a1); }); }
  void onPresentationUrlChanged(const std::string& a1) override { this->post([a1](D* d) { d->onPresentationUrlChanged(a1); }); }
  void onPresentationPageChanged(const std::string& a1) override { this->post([a1](D* d) { d->onPresentationPageChanged(a1); }); }
  void onBroadcastError(const std::string& a1) override { this->post([a1](D* d) { d->onBroadcastError(a1); }); }
};

}  // namespace Application
