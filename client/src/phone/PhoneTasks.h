// The softphone's waits for outside answers, as jobs of the UI thread's task
// list: the phone section of the remote configuration, the phone contacts
// and a number look-up. Each waits at most its time-out and then ends as
// failed, so that whoever waits on it goes on.
//
// Thread: UI thread only.
#pragma once

#include <boost/signals2/connection.hpp>
#include <cstdint>
#include <memory>
#include <string>

#include "async/Clock.h"
#include "async/Job.h"

namespace Update {
class WebConfig;
}

namespace Phone {

class PhoneController;

// Asks the remote configuration for "virtualphone" and takes its URL.
class TaskGetPhoneURL : public async::task<TaskGetPhoneURL> {
 public:
  explicit TaskGetPhoneURL(uint32_t timeoutMs);
  ~TaskGetPhoneURL();

  std::string url;
  bool loaded = false;
  bool failed = false;

 protected:
  void run() override;

 private:
  uint32_t timeoutMs_;
  async::TickMs deadline_ = 0;
  bool sentOwn_ = false;
  std::shared_ptr<Update::WebConfig> config_;
  boost::signals2::scoped_connection connection_;
};

// Asks the phone service about a number and waits for the answer that
// names it. Made by the controller's lookupNumber; the caller adds it to the
// task list, which starts the look-up.
class TaskLookupNumber : public async::task<TaskLookupNumber> {
 public:
  TaskLookupNumber(std::weak_ptr<PhoneController> controller, std::string number, std::string status,
                   uint32_t timeoutMs);
  ~TaskLookupNumber();

  const std::string& number() const { return number_; }
  // The answer: the looked-up number, the response and the status.
  std::string request, response, status;
  bool answered = false;
  bool failed = false;

 protected:
  void run() override;

 private:
  std::weak_ptr<PhoneController> controller_;
  std::string number_;
  std::string requestStatus_;
  uint32_t timeoutMs_;
  async::TickMs deadline_ = 0;
  boost::signals2::scoped_connection connection_;
};

}  // namespace Phone

namespace Contacts {

// Loads the phone contacts with the account's tokens and waits for the load
// to end.
class TaskLoadPhoneContacts : public async::task<TaskLoadPhoneContacts> {
 public:
  explicit TaskLoadPhoneContacts(uint32_t timeoutMs);
  ~TaskLoadPhoneContacts();

  bool done = false;
  bool failed = false;

 protected:
  void run() override;

 private:
  uint32_t timeoutMs_;
  async::TickMs deadline_ = 0;
  boost::signals2::scoped_connection connection_;
};

}  // namespace Contacts
