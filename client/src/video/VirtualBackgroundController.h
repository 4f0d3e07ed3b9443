// Virtual backgrounds.
// Thread: UI thread only.
#pragma once

#include <memory>
#include <string>


namespace Video {

class VirtualBackgroundController : public std::enable_shared_from_this<VirtualBackgroundController> {
 public:
  void init();
  void start(const std::string& setting);
  void stop(std::string& setting);
  const std::string& effect() const;

  const std::string uiEventName = "virtual-background-change";

 private:
  std::string effect_ = "none";
  std::string setting_;
};

}  // namespace Video
