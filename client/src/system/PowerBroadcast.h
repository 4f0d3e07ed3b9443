// The window layer's reactions to power and session events, as a pure
// mapping from the event to its log text, its handler and its result. On
// Linux logind's PrepareForSleep(true) and (false) arrive as kApmSuspend and
// kApmResumeSuspend, its Lock and Unlock as kSessionLock and kSessionUnlock;
// the other rows are kept for completeness.
// Thread: UI thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Controllers {
class SessionEvents;
}

namespace Application {

enum PowerEvent : uint32_t {
  kApmQuerySuspend = 0,
  kApmQuerySuspendFailed = 2,
  kApmSuspend = 4,
  kApmResumeCritical = 6,
  kApmResumeSuspend = 7,
  kApmBatteryLow = 9,
  kApmPowerStatusChange = 10,
  kApmOemEvent = 11,
  kApmResumeAutomatic = 18,
  kPowerSettingChange = 0x8013,
};

constexpr const char* kLidSwitchGuid = "{BA3E0F4D-B817-4094-A2D1-D56379E6A0F3}";
constexpr const char* kAwayModeGuid = "{98A7F580-01F7-48AA-9C0F-44352C29E5C0}";

// A changed power setting: its GUID text and its data.
struct PowerSetting {
  std::string guid;
  std::vector<uint8_t> data;
};

// The AC line: 1 on mains, 0 on battery, -1 when it cannot be read.
int readAcLineStatus();

// Logs the event's text at INF, calls the target's handler where the event
// has one (a null target skips it) and answers the result: 1 for the query
// to suspend, 0 for everything else. acLine replaces readAcLineStatus.
int onPowerBroadcast(uint32_t event, const PowerSetting* setting, Controllers::SessionEvents* target,
                     const std::function<int()>& acLine = readAcLineStatus);

enum SessionChange : uint32_t {
  kSessionLogon = 5,
  kSessionLogoff = 6,
  kSessionLock = 7,
  kSessionUnlock = 8,
};

// Logoff and lock call the locked handler, logon and unlock the unlocked
// one; other reasons do nothing.
void onSessionChange(uint32_t reason, Controllers::SessionEvents* target);

}  // namespace Application
