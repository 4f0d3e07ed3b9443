#include "teamchat/ChatSummary.h"

#include "common/Logger.h"

namespace Chat {

void ChatSummary::switchOff() {
  switchedOff_ = true;
}

bool ChatSummary::switchedOff() const {
  return switchedOff_;
}

}  // namespace Chat
