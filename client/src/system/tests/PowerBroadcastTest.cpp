/*
 * Checks how numeric power and session events become log lines, calls on a SessionEvents receiver
 * and a result. Each test walks a table and gives every row a fresh recorder, so calls cannot leak
 * from one row to the next. The power tests share one log capture across their rows and compare
 * only the lines added since the row began.
 */
#include "system/PowerBroadcast.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "qrv_test/LogCapture.h"
#include "system/SessionEvents.h"

namespace {

// Keeps the calls in their order; comparing the whole vector also catches a call too many, and an
// empty one means that no handler ran.
class Recorder : public Controllers::SessionEvents {
 public:
  void onSessionLocked() override { calls.push_back("locked"); }
  void onSessionUnlocked() override { calls.push_back("unlocked"); }
  void onSuspend() override { calls.push_back("suspended"); }
  void onResume() override { calls.push_back("resumed"); }
  std::vector<std::string> calls;
};

// The messages from index from onwards: with 5 captured and from 3, the last two. The min keeps
// the start within the vector, so a from beyond the end gives an empty result.
std::vector<std::string> linesSince(qrv_test::ScopedCapture& log, size_t from) {
  auto all = log->messages();
  return {all.begin() + static_cast<long>(std::min(from, all.size())), all.end()};
}

TEST(PowerBroadcast, EveryEventLogsItsTextCallsItsHandlerAndAnswersItsResult) {
  struct Row {
    uint32_t event;
    // What the power-line query answers: 1 for AC, 0 for battery, -1 for a failed query. Only the
    // rows for event 10 expect lines that depend on it.
    int acLine;
    std::vector<std::string> lines;
    std::vector<std::string> calls;
    int result;
  };
  // Only event 0, the request for permission, answers 1. Events 7 and 18 both call onResume,
  // whereas the critical resume, 6, is logged without a call. Event 3 stands for the numbers
  // without a text of their own.
  const std::vector<Row> rows = {
      {0, 1,
       {"OS power state event: Query Suspend Event ( PBT_APMQUERYSUSPEND ) Occurred & Captured.\nSystem "
        "Requesting for permission to suspend"},
       {},
       1},
      {2, 1,
       {"OS power state event: Suspend Query Failed Event ( PBT_APMQUERYSUSPENDFAILED ) Occurred & "
        "Captured.\nSystem Won't be going into Suspend State"},
       {},
       0},
      {4, 1,
       {"[system session] suspended marker",
        "OS power state event: Suspend Event ( PBT_APMSUSPEND ) Occurred & Captured Possibly due to "
        "Stand-By/Hibernate/Sleep Operation.\nSystem is transiting to suspended state"},
       {"suspended"},
       0},
      {6, 1,
       {"OS power state event: Critical Resume Event ( PBT_APMRESUMECRITICAL ) Occurred & Captured.\nSystem "
        "resuming from Critical Suspension possibly caused by a battery failure"},
       {},
       0},
      {7, 1,
       {"OS power state event: Resume Event ( PBT_APMRESUMESUSPEND ) Occurred & Captured.\nSystem is "
        "resuming after suspension"},
       {"resumed"},
       0},
      {9, 1, {"OS power state event: Low Battery Event ( PBT_APMBATTERYLOW ) Captured & Handled"}, {}, 0},
      {10, 1,
       {"OS power state event: Power Status Change Event (PBT_APMPOWERSTATUSCHANGE) Captured & Handled",
        "OS power state event: You are on AC Power"},
       {},
       0},
      {10, 0,
       {"OS power state event: Power Status Change Event (PBT_APMPOWERSTATUSCHANGE) Captured & Handled",
        "OS power state event: You are on Battery Power"},
       {},
       0},
      {10, -1,
       {"OS power state event: Power Status Change Event (PBT_APMPOWERSTATUSCHANGE) Captured & Handled",
        "OS power state event: GetSystemPowerStatus Failed!"},
       {},
       0},
      {11, 1, {"OS power state event: OEM Event (PBT_APMOEMEVENT) Captured & Handled"}, {}, 0},
      {18, 1,
       {"OS power state event: Automatic Resume Event ( PBT_APMRESUMEAUTOMATIC ) Occurred & Captured.\nSystem "
        "is resuming after suspension"},
       {"resumed"},
       0},
      {0x8013, 1, {"OS power state event: PBT_POWERSETTINGCHANGE"}, {}, 0},
      {3, 1, {"OS power state event: Unknown Event Occurred"}, {}, 0},
  };
  qrv_test::ScopedCapture log;
  for (const auto& row : rows) {
    // The handler logs a marker so that its place before the event's text shows.
    struct Marking : Recorder {
      // The marker goes into the same captured log as the event's text. Row 4 expects it first, so
      // the test fails if the text is logged before the handler has run.
      void onSuspend() override {
        Recorder::onSuspend();
        LOG_INF("[system session] suspended marker");
      }
    } target;
    const size_t from = log->messages().size();
    // No setting is passed, so 0x8013 is expected to log its first line only. The lambda replaces
    // the real power-line query and makes event 10 independent of the machine.
    const int result = Application::onPowerBroadcast(row.event, nullptr, &target, [&] { return row.acLine; });
    EXPECT_EQ(result, row.result) << "event " << row.event;
    EXPECT_EQ(linesSince(log, from), row.lines) << "event " << row.event;
    EXPECT_EQ(target.calls, row.calls) << "event " << row.event;
  }
}

TEST(PowerBroadcast, PowerSettingsLogTheirValueAndAwayModeOneSuspends) {
  struct Row {
    std::string guid;
    std::vector<uint8_t> data;
    // The lines that follow the opening one, which all rows share and the loop adds.
    std::vector<std::string> tail;
    std::vector<std::string> calls;
  };
  // The four bytes of v in the machine's own order; on a little-endian one word(1) is 1, 0, 0, 0.
  auto word = [](uint32_t v) {
    std::vector<uint8_t> d(4);
    std::memcpy(d.data(), &v, 4);
    return d;
  };
  const std::string lid = Application::kLidSwitchGuid, away = Application::kAwayModeGuid;
  // Away mode 1 suspends, but going back to 0 does not resume. In the last row the data starts
  // with a 1 yet is two bytes long, so neither a value line nor a suspend may follow.
  const std::vector<Row> rows = {
      {lid, word(0), {"POWERBROADCAST_SETTING - GUID: " + lid + " data size: 4",
                      "POWERBROADCAST_SETTING - lid state changed: 0"}, {}},
      {away, word(1), {"POWERBROADCAST_SETTING - GUID: " + away + " data size: 4",
                       "POWERBROADCAST_SETTING - away mode changed: 1"}, {"suspended"}},
      {away, word(0), {"POWERBROADCAST_SETTING - GUID: " + away + " data size: 4",
                       "POWERBROADCAST_SETTING - away mode changed: 0"}, {}},
      // Not a 4-byte value: only the GUID line.
      {away, {1, 0}, {"POWERBROADCAST_SETTING - GUID: " + away + " data size: 2"}, {}},
  };
  qrv_test::ScopedCapture log;
  for (const auto& row : rows) {
    Recorder target;
    const size_t from = log->messages().size();
    const Application::PowerSetting setting{row.guid, row.data};
    // The result is 0 for each setting, including the one whose data has the wrong size.
    EXPECT_EQ(Application::onPowerBroadcast(Application::kPowerSettingChange, &setting, &target), 0);
    std::vector<std::string> expected{"OS power state event: PBT_POWERSETTINGCHANGE"};
    expected.insert(expected.end(), row.tail.begin(), row.tail.end());
    EXPECT_EQ(linesSince(log, from), expected);
    EXPECT_EQ(target.calls, row.calls);
  }
}

// Reasons 5 and 8 must unlock, 6 and 7 must lock. Reasons 1 and 9 check that other numbers reach
// no handler.
TEST(SessionChange, LogoffAndLockCountAsLockedLogonAndUnlockAsUnlocked) {
  const std::vector<std::pair<uint32_t, std::vector<std::string>>> rows = {
      {5, {"unlocked"}}, {6, {"locked"}}, {7, {"locked"}}, {8, {"unlocked"}}, {1, {}}, {9, {}},
  };
  for (const auto& [reason, calls] : rows) {
    Recorder target;
    Application::onSessionChange(reason, &target);
    EXPECT_EQ(target.calls, calls) << "reason " << reason;
  }
  // Reason 7 would call onSessionLocked, so this passes only if the null receiver is checked
  // before the call.
  Application::onSessionChange(7, nullptr);  // no receiver: nothing
}

}  // namespace
