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

 private:
  boost::signals2::scoped_connection accountConnection_;
};

}  // namespace Contacts
