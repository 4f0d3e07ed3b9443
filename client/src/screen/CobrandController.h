// Cobranding packages.
// Thread: UI thread only.
#pragma once

#include <memory>
#include <string>


namespace Screen {

class CobrandController : public std::enable_shared_from_this<CobrandController> {
 public:
  void start(const std::string& name);
  void loadCobrand();
  const std::string& name() const;
  void setName(const std::string& name) { name_ = name; }

  const std::string uiEventName = "cobrand-style-change";

 private:
  std::string name_;
  std::string style_;
};

}  // namespace Screen
