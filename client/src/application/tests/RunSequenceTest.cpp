/*
 * Runs Application::runApplication over a fake application whose phases, like the loop callback,
 * append their names to one list, so a single comparison checks both which steps ran and their
 * order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "application/MessageLoop.h"

namespace run_sequence_test {

class FakeApp : public Application::IAppPhases {
 public:
  explicit FakeApp(bool starts) : starts_(starts) {}
  std::vector<std::string> calls;
  void init() override { calls.push_back("init"); }
  bool start() override {
    calls.push_back("start");
    // When this is false, the expected list goes from "start" straight to "finalize": finalize
    // still runs after a refused start.
    return starts_;
  }
  bool stop() override {
    calls.push_back("stop");
    return true;
  }
  void finalize() override { calls.push_back("finalize"); }

 private:
  bool starts_;
};

TEST(RunSequence, PhasesAroundTheLoop) {
  struct Row {
    const char* name;
    bool starts;
    std::vector<std::string> expected;
  };
  const Row rows[] = {
      {"primary instance", true, {"init", "start", "loop", "stop", "finalize"}},
      {"secondary instance: no loop, no stop", false, {"init", "start", "finalize"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FakeApp app(row.starts);
    const int result = Application::runApplication(app, [&] {
      app.calls.push_back("loop");
      return 5;  // the loop's exit code is not the program's
    });
    // Holds for both rows: the 5 returned by the loop is dropped, and a refused start also gives
    // 0.
    EXPECT_EQ(result, 0);
    EXPECT_EQ(app.calls, row.expected);
  }
}

}  // namespace run_sequence_test
