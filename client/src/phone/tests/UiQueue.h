// The UI thread of the phone tests: what the phone posts to the UI thread
// runs when the test pumps.
#pragma once

#include <chrono>
#include <functional>

#include "ServiceTestSupport.h"
#include "phone/PhoneClient.h"

namespace phone_test {

class UiQueue {
 public:
  UiQueue() {
    saved_ = Phone::PhoneClient::uiPoster();
    Phone::PhoneClient::uiPoster() = [this](std::function<void()> task) {
      tasks_.post(std::move(task));
      return true;
    };
  }
  ~UiQueue() { Phone::PhoneClient::uiPoster() = saved_; }
  UiQueue(const UiQueue&) = delete;
  UiQueue& operator=(const UiQueue&) = delete;
  bool pumpUntil(const std::function<bool()>& condition, std::chrono::seconds limit = std::chrono::seconds(40)) {
    return tasks_.pumpUntil(condition, limit);
  }
  void turn() { tasks_.turn(); }

 private:
  std::function<bool(std::function<void()>)> saved_;
  spc_test::TaskQueue tasks_;
};

}  // namespace phone_test
