/*
 * Maps power and session event codes to log lines and to calls on a target that may be null. It
 * keeps no state between events, so repeated events lead to repeated calls. The mains status comes
 * from sysfs through a replaceable function.
 */
#include "system/PowerBroadcast.h"

#include <cstring>
#include <filesystem>
#include <fstream>

#include "common/Logger.h"
#include "system/SessionEvents.h"

namespace Application {

int readAcLineStatus() {
  // A mains supply that reports "online"; none at all means the status is
  // unknown.
  std::error_code ec;
  // Tells "mains present but offline" (0) from "no mains entry" (-1). A machine listing only a
  // battery gives -1, as does a directory that cannot be opened, because the error code then
  // leaves the loop empty.
  bool sawMains = false;
  for (const auto& entry : std::filesystem::directory_iterator("/sys/class/power_supply", ec)) {
    std::ifstream type(entry.path() / "type");
    std::string kind;
    if (!(type >> kind) || kind != "Mains") continue;
    sawMains = true;
    std::ifstream online(entry.path() / "online");
    int value = 0;
    // One online supply settles it, whatever the others say. An unreadable value counts as
    // offline.
    if (online >> value && value != 0) return 1;
  }
  return sawMains ? 0 : -1;
}

int onPowerBroadcast(uint32_t event, const PowerSetting* setting, Controllers::SessionEvents* target,
                     const std::function<int()>& acLine) {
  switch (event) {
    case kApmQuerySuspend:
      LOG_INF("OS power state event: Query Suspend Event ( PBT_APMQUERYSUSPEND ) Occurred & Captured.\n"
              "System Requesting for permission to suspend");
      return 1;
    case kApmQuerySuspendFailed:
      LOG_INF("OS power state event: Suspend Query Failed Event ( PBT_APMQUERYSUSPENDFAILED ) Occurred & "
              "Captured.\nSystem Won't be going into Suspend State");
      return 0;
    case kApmSuspend:
      // The handler runs before the log line here; on resume the line comes first.
      if (target) target->onSuspend();
      LOG_INF("OS power state event: Suspend Event ( PBT_APMSUSPEND ) Occurred & Captured Possibly due to "
              "Stand-By/Hibernate/Sleep Operation.\nSystem is transiting to suspended state");
      return 0;
    // Logged only; the target hears of a resume through the other two resume events.
    case kApmResumeCritical:
      LOG_INF("OS power state event: Critical Resume Event ( PBT_APMRESUMECRITICAL ) Occurred & Captured.\n"
              "System resuming from Critical Suspension possibly caused by a battery failure");
      return 0;
    case kApmResumeSuspend:
      LOG_INF("OS power state event: Resume Event ( PBT_APMRESUMESUSPEND ) Occurred & Captured.\n"
              "System is resuming after suspension");
      if (target) target->onResume();
      return 0;
    case kApmBatteryLow:
      LOG_INF("OS power state event: Low Battery Event ( PBT_APMBATTERYLOW ) Captured & Handled");
      return 0;
    case kApmPowerStatusChange: {
      LOG_INF("OS power state event: Power Status Change Event (PBT_APMPOWERSTATUSCHANGE) Captured & Handled");
      // An empty function counts as an unreadable status and logs the failure line.
      const int status = acLine ? acLine() : -1;
      if (status < 0)
        LOG_INF("OS power state event: GetSystemPowerStatus Failed!");
      else if (status != 0)
        LOG_INF("OS power state event: You are on AC Power");
      else
        LOG_INF("OS power state event: You are on Battery Power");
      return 0;
    }
    case kApmOemEvent:
      LOG_INF("OS power state event: OEM Event (PBT_APMOEMEVENT) Captured & Handled");
      return 0;
    case kApmResumeAutomatic:
      LOG_INF("OS power state event: Automatic Resume Event ( PBT_APMRESUMEAUTOMATIC ) Occurred & Captured.\n"
              "System is resuming after suspension");
      // Same handler as kApmResumeSuspend, so a target that gets both events for one wake-up sees
      // onResume twice.
      if (target) target->onResume();
      return 0;
    case kPowerSettingChange: {
      LOG_INF("OS power state event: PBT_POWERSETTINGCHANGE");
      if (!setting) return 0;
      LOG_INF("POWERBROADCAST_SETTING - GUID: %s data size: %zu", setting->guid.c_str(), setting->data.size());
      // Only a four-byte value can be decoded below; other sizes end here with just their size
      // logged. The memcpy avoids an unaligned read from the byte buffer.
      if (setting->data.size() != 4) return 0;
      uint32_t value;
      std::memcpy(&value, setting->data.data(), 4);
      if (setting->guid == kLidSwitchGuid) {
        LOG_INF("POWERBROADCAST_SETTING - lid state changed: %u", value);
      } else if (setting->guid == kAwayModeGuid) {
        LOG_INF("POWERBROADCAST_SETTING - away mode changed: %u", value);
        // Entering away mode (1) is treated as a suspend. Leaving it (0) is only logged and does
        // not call onResume.
        if (value == 1 && target) target->onSuspend();
      }
      return 0;
    }
    default:
      LOG_INF("OS power state event: Unknown Event Occurred");
      return 0;
  }
}

// Logs nothing itself, unlike onPowerBroadcast, so an event without a target leaves no trace.
void onSessionChange(uint32_t reason, Controllers::SessionEvents* target) {
  if (!target) return;
  switch (reason) {
    case kSessionLogoff:
    case kSessionLock:
      target->onSessionLocked();
      break;
    case kSessionLogon:
    case kSessionUnlock:
      target->onSessionUnlocked();
      break;
    default:
      break;
  }
}

}  // namespace Application
