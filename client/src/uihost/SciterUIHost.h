// The UI host over the program's UI engine.
// Thread: UI thread only.
#pragma once

#include <memory>
#include <string>

#include "uihost/UIHost.h"

namespace Controllers {

class SciterUIHost : public UIHost {
 public:
  void connectSignals() override;
  void openMainWindow() override;
  void closeMainWindow() override;
  void closeReportIssueWindow() override;
  std::vector<std::string> getArguments() const override;
  bool mainWindowOpen() const;

 private:
  bool mainWindowOpen_ = false;
};

}  // namespace Controllers
