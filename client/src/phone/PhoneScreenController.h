// The phone screen.
// Thread: UI thread only.
#pragma once

#include <memory>
#include <string>


namespace Phone {

class PhoneScreenController : public std::enable_shared_from_this<PhoneScreenController> {
 public:
  // 0 none, 1 the call history; the second value selects inside the panel.
  void switchPanel(int panel, int item);
  int panel() const { return panel_; }
  // At stop: no panel, no resource held, no connections.
  void clear();

 private:
  int panel_ = 0;
};

}  // namespace Phone
