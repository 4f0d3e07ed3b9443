// Draws the user's attention to the meeting and team chat.
// Thread: UI thread only.
#pragma once

#include <boost/signals2/connection.hpp>
#include <memory>
#include <string>
#include <vector>

#include "uiwindows/UIWindowsControllerListener.h"

namespace AttentionController {

class AttentionController : public std::enable_shared_from_this<AttentionController>, public ::Controllers::UIWindowsControllerListener {
 public:
  void init();
  void clearConnections();
  void onWindowOpened(const std::string& windowId) override;

 private:
  std::vector<boost::signals2::scoped_connection> connections_;
};

}  // namespace AttentionController
