// Cobranding: the partner's brand of this installation and the style sheet
// of its unpacked package, which the home page uses as a style set.
// Thread: UI thread only.
#pragma once

#include <memory>
#include <string>

#include "screen/TaskGetCobrandData.h"
#include "ui/WithStateChangedSignal.h"

namespace async {
class job;
}

namespace Screen {

class CobrandController : public Controllers::WithStateChangedSignal,
                          public std::enable_shared_from_this<CobrandController> {
 public:
  CobrandController();
  // For tests: the data folder, preferences and servers to use.
  explicit CobrandController(CobrandEnvironment environment);

  // Fetches the current brand's data and package on the task list. A start
  // while an earlier task runs makes a task that waits for it.
  void start();
  // At start-up: the brand from the preferences; starts when it is not empty.
  void start(const std::string& brand);

  const std::string& brand() const { return brand_; }
  void setBrand(const std::string& brand) { brand_ = brand; }
  // The path of the unpacked "style.css"; empty until a package is ready.
  const std::string& style() const { return style_; }

  // The names the command-line processor uses.
  const std::string& name() const { return brand_; }
  void setName(const std::string& name) { brand_ = name; }
  void loadCobrand() { start(); }

  // The task of the last start, for tests.
  std::shared_ptr<TaskGetCobrandData> lastTask() const { return task_; }

 private:
  CobrandEnvironment environment_;
  std::string brand_;
  std::string style_;
  std::shared_ptr<TaskGetCobrandData> task_;
};

}  // namespace Screen
