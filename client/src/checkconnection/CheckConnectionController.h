// The connection check: four stages (the configuration server, the web
// services, the media services, the bandwidth) run by one task at a time, and
// the state the home screen's popup shows.
//
// Thread: UI thread only. The task's network tests run on the SDK worker and
// report back through the message window.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "ui/WithStateChangedSignal.h"

namespace CheckConnection {

class TaskCheckConnection;

enum Stage : int32_t {
  kOnlineConfiguration = 0,
  kWebServices = 1,
  kMediaServer = 2,
  kAvailableBandwidth = 3,
  kStageCount = 4,
  kNoStage = 4,  // the failed test of a state in which nothing failed
};

enum StageState : int32_t { kPending = 0, kInProgress = 1, kFail = 2, kSuccess = 3 };

// Kinds of setResult: the entries of the task's result table.
enum ResultKind : int32_t { kLatency = 3, kDownloadSpeed = 4, kUploadSpeed = 5 };

// The display text of a measurement: a latency in milliseconds ("40ms"), a
// speed in kbit/s ("1024Kb/s", "2.5Mb/s", "OK").
std::string formatMeasurement(bool latency, uint32_t value);

// What a check run tells its owner. UI thread.
class ICheckConnection {
 public:
  virtual ~ICheckConnection() = default;
  virtual void stageStarted(int32_t stage) = 0;
  // Without ok this stage and every later one fail.
  virtual void stageFinished(int32_t stage, bool ok) = 0;
  virtual void setError(int32_t stage, const std::string& text) = 0;
  virtual void setResult(int32_t kind, const std::string& text) = 0;
};

class CheckConnectionController : public ICheckConnection,
                                  public Controllers::WithStateChangedSignal,
                                  public std::enable_shared_from_this<CheckConnectionController> {
 public:
  struct Report {
    std::string message;
    int32_t failedTest = kNoStage;
  };
  struct State {
    int32_t onlineConfiguration = kPending;
    int32_t webServices = kPending;
    int32_t mediaServer = kPending;
    int32_t availableBandwidth = kPending;
    int32_t fifth = kPending;  // an internal stage, never shown
    std::string latency;
    std::string uploadSpeed;
    std::string downloadSpeed;
    Report report;

    int32_t* stage(int32_t index);
  };

  CheckConnectionController();
  ~CheckConnectionController() override;

  // Clears the state and runs the check: the held task, or a new one when
  // none is held, goes on the task list.
  void start();
  // Clears the state, posts the UI event and cancels the held task.
  void stop();
  State getState() const { return state_; }

  void stageStarted(int32_t stage) override;
  void stageFinished(int32_t stage, bool ok) override;
  void setError(int32_t stage, const std::string& text) override;
  void setResult(int32_t kind, const std::string& text) override;

  std::shared_ptr<TaskCheckConnection> task() const { return task_; }

  static constexpr char kEventName[] = "check-connection-state-change";
  const std::string uiEventName = kEventName;

 private:
  void reset();

  State state_;
  std::shared_ptr<TaskCheckConnection> task_;
};

}  // namespace CheckConnection
