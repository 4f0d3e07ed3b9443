/*
 * Tasks that release locked objects once they are resolved, and that tell the UI about login,
 * sub-channels and ready sessions. An unlock task waits in isReady, then exec unlocks a chat's
 * members and guests before the chat itself; drop is the short way out that only unlocks.
 */
#include "ucc/ui/SessionTasks.h"

#include <cstdio>
#include <set>

#include "common/Logger.h"
#include "ucc/MessageTS.h"
#include "ucc/ui/AChatInfo.h"
#include "ucc/ui/AClient.h"
#include "ucc/ui/AGuestInfo.h"
#include "ucc/ui/AUserInfo.h"
#include "ucc/ui/InfoLog.h"
#include "ucc/ui/NetClient.h"
#include "ucc/ui/RequestTracker.h"
#include "ucc/ui/Resolver.h"

namespace UCC::UI {

using infolog::ull;

UnlockObjectTask::UnlockObjectTask(AObjectInfo* info) : m_info(info) {}

bool UnlockObjectTask::isReady(Resolver& r) {
  auto* info = m_info.as<AObjectInfo>();
  // The UI is synced only on the call that sees the object become resolved; later calls just
  // report the state.
  if (!info->resolved()) {
    info->updateResolved(r);
    if (info->resolved())
      info->syncUI(r);
  }
  return info->resolved();
}

void UnlockObjectTask::exec(NetClient&, Resolver& r) {
  auto* info = m_info.as<AObjectInfo>();
  AChatInfo* chat = info->kind == AObjectInfo::kChat ? static_cast<AChatInfo*>(info) : nullptr;
  if (chat) {
    std::set<uint64_t> members;
    // Members are unlocked ahead of the chat, and a user is synced only if its unlock reports
    // true. A member the resolver can't find is logged and does not stop the others.
    chat->getMemberIds(members);
    for (uint64_t id : members) {
      if (AUserInfo* user = r.findUser(id)) {
        if (user->unlock())
          user->syncUI(r);
      } else {
        LOG_PNC("Chat member %llu not found", ull(id));
      }
    }
    for (auto& entry : chat->guests)
      entry.second.as<AGuestInfo>()->unlock();
  }
  // Guests were unlocked above without a sync. They are synced one by one only when the chat's own
  // unlock returns false and the chat is therefore not synced.
  if (info->unlock()) {
    info->syncUI(r);
  } else if (chat) {
    for (auto& entry : chat->guests)
      entry.second.as<AGuestInfo>()->syncUI(r);
  }
}

void UnlockObjectTask::drop() {
  // An object that never resolved is left as it is, and no UI sync follows the unlock.
  auto* info = m_info.as<AObjectInfo>();
  if (info->resolved())
    info->unlock();
}

std::string UnlockObjectTask::describe() const {
  auto* info = m_info.as<AObjectInfo>();
  char text[96];
  if (info->kind == AObjectInfo::kChat) {
    const UserChatID& id = static_cast<AChatInfo*>(info)->id;
    std::snprintf(text, sizeof text, "UlockObject for chat %c:%llX:%llX@%llu", INFO_CHAT_ARGS(id));
  } else if (info->kind == AObjectInfo::kUser) {
    std::snprintf(text, sizeof text, "UlockObject for user %llu", ull(static_cast<AUserInfo*>(info)->userId));
  } else {
    std::snprintf(text, sizeof text, "UlockObject for object %p", static_cast<void*>(info));
  }
  return text;
}

void LoginOkTask::ui_exec(NetClient& client, uint64_t) { client.ui_onStateChanged(5); }

void SubChannelTask::requestObjects(Resolver& r) { m_user = r.getUser(m_persona); }

bool SubChannelTask::isReady(Resolver&) { return m_user && m_user->resolved(); }

void SubChannelTask::ui_exec(NetClient& client, uint64_t) {
  if (AClient* ui = client.uiClient())
    ui->onSubChannelReady(m_channel, m_persona, m_name);
}

std::string SubChannelTask::describe() const {
  char text[96];
  std::snprintf(text, sizeof text, "SubChannelTask[%p] %llu %u", static_cast<const void*>(this), ull(m_persona),
                m_channel);
  return text;
}

void SessionReadyTask::ui_exec(NetClient& client, uint64_t) {
  LOG_EVT("UCC::UI on persona %llu session ready on channel %u", ull(m_persona), m_channel);
  // Every channel's session is logged, but only channel 0 is announced to the UI.
  if (m_channel != 0)
    return;
  if (AClient* ui = client.uiClient())
    ui->onProtocolSessionReady();
}

}  // namespace UCC::UI
