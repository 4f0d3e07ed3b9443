// What the softphone tells the pages through the UI host: changes of its
// resources, counters, state, incoming call and dialer.
//
// Threading: called on the UI thread.
#pragma once

#include <string>

namespace Phone {

class IUIResourcesNotifications {
 public:
  virtual void notifyResourcesChanged() = 0;
  // key: the resource item's key, as the pages read it.
  virtual void notifyResourceItemChanged(const std::string& key) = 0;
  virtual void notifyCountersChanged() = 0;

 protected:
  ~IUIResourcesNotifications() = default;
};

class IUINotifications : public IUIResourcesNotifications {
 public:
  virtual void notifyPhoneChanged() = 0;
  virtual void notifyIncomingCallChanged() = 0;
  virtual void notifyCallStarted() = 0;
  virtual void notifyOutgoingCallError(const std::string& error) = 0;
  virtual void notifyDialerChanged(const std::string& text) = 0;

 protected:
  ~IUINotifications() = default;
};

}  // namespace Phone
