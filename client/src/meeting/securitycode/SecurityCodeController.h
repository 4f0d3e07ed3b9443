// The meeting security code. Until it is built: made on first use; it asks
// for no code when the subscription does not protect meetings, and cannot
// ask for one when it does, so such a start fails instead of running a
// protected meeting unchecked.
// Thread: UI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "async/Job.h"

namespace web {
struct Subscription;
}

namespace Meeting {

// Obtains the security code of a meeting; once finished, succeeded tells
// whether code holds it, else error is the reason.
class TaskSecurityCode : public async::task<TaskSecurityCode> {
 public:
  bool succeeded = false;
  int32_t error = -2;
  std::string code;

 protected:
  void run() override;
};

class SecurityCodeController : public std::enable_shared_from_this<SecurityCodeController> {
 public:
  // The task that obtains the code for this start, or none when the meeting
  // needs no code ("resource_password_scope" without "meeting").
  virtual std::shared_ptr<TaskSecurityCode> makeTask(bool host, const std::shared_ptr<web::Subscription>& subscription,
                                                     const std::string& currentCode);
  virtual ~SecurityCodeController() = default;
};

}  // namespace Meeting
