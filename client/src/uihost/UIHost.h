// The application's UI host: the program's windows and the script object model.
// Thread: UI thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>


namespace Controllers {

class UIHost {
 public:
  virtual ~UIHost();
  virtual void connectSignals();
  virtual void openMainWindow();
  virtual void closeMainWindow();
  virtual void closeReportIssueWindow();
  virtual std::vector<std::string> getArguments() const;
};

}  // namespace Controllers
