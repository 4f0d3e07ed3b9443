// Phone contacts and blocked numbers.
// Thread: UI thread only.
#pragma once

#include <boost/signals2/connection.hpp>
#include <memory>
#include <string>


namespace Contacts {

class ContactsController : public std::enable_shared_from_this<ContactsController> {
 public:
  void init();
  void start();
  void stop();
  void disconnectAccount();
  // The signed-in account changed: the phone contacts follow its
  // subscription. Until the phone-contacts client exists this only records
  // which subscription they belong to.
  void refreshAccount();
  const std::string& accountSubscriptionId() const { return subscriptionId_; }

 private:
  boost::signals2::scoped_connection accountConnection_;
  std::string subscriptionId_;
};

}  // namespace Contacts
