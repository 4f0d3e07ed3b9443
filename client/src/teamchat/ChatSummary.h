// Team chat's source of desktop notifications.
// Thread: UI thread only.
#pragma once

#include <memory>
#include <string>


namespace Chat {

class ChatSummary : public std::enable_shared_from_this<ChatSummary> {
 public:
  void switchOff();
  bool switchedOff() const;

 private:
  bool switchedOff_ = false;
};

}  // namespace Chat
