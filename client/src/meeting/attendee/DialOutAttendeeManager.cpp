/*
 * Keeps one list of outgoing calls, telephone and team-chat, and drives each entry through its
 * states. Requests and notifications look an entry up by kind and id, change or erase it, and end
 * in refresh, which matches the timer to the list and emits changed. The timer pass ages the
 * entries by the time since their last setState and erases those that reached expired. The timer's
 * callback holds a shared pointer to the manager, so refresh needs a manager already owned by one,
 * and a running timer keeps it alive until the list empties or cancel is called.
 */
#include "meeting/attendee/DialOutAttendeeManager.h"

#include <algorithm>

#include "registry/AppRegistry.h"
#include "async/CancellablePeriodicTask.h"
#include "async/TaskList.h"
#include "common/Logger.h"
#include "meeting/attendee/SdkSession.h"

namespace Meeting::Attendee {

namespace {
// Both limits are compared with > on whole seconds, so a 30 s limit is first exceeded at 31 s, and
// a state lasts until the timer pass after that.
constexpr int64_t kStateSeconds = 30;
constexpr int64_t kRingingSeconds = 60;
}  // namespace

int64_t DialOutAttendeeManager::DialOutData::elapsedSeconds(async::TickMs now) const {
  // The test keeps the result at 0 when now is not later than stateTime; otherwise the division
  // rounds down, so 4999 ms gives 4.
  return now > stateTime ? static_cast<int64_t>((now - stateTime) / 1000) : 0;
}

bool DialOutAttendeeManager::PSTNDialOutData::age(async::TickMs now) {
  // Ringing (1), answer (2) and expired (7) fall outside 3 to 6, so a telephone call in progress
  // never ages here and leaves those states only by a session report.
  if (state < rejected || state > failed) return false;
  if (elapsedSeconds(now) <= kStateSeconds && !cancelRequested) return false;
  setState(expired, now);
  return true;
}

bool DialOutAttendeeManager::TeamChatDialOutData::age(async::TickMs now) {
  const int64_t seconds = elapsedSeconds(now);
  if (state == ringing) {
    // The longer limit has to be tested first, since 61 s also exceeds 30. With regular passes an
    // entry turns to noAnswer at about 31 s, and as setState restarts the clock, it expires some
    // 31 s after that. The direct step to expired is taken when no pass ran in between.
    if (seconds > kRingingSeconds)
      setState(expired, now);
    else if (seconds > kStateSeconds)
      setState(noAnswer, now);
    else
      return false;
    return true;
  }
  // Unlike a telephone call, an answered team-chat entry ages too, because the range starts at
  // answer.
  if (state >= answer && state <= failed && seconds > kStateSeconds) {
    setState(expired, now);
    return true;
  }
  return false;
}

DialOutAttendeeManager::DialOutAttendeeManager(Team::InviteClient* teamClient) : teamClient_(teamClient) {
  if (teamClient_) teamClient_->addListener(this);
  Application::App::instance().adaptors.session.subscribe(this);
  LOG_EVT("DialoutAttendeedManager teamClient=%p", static_cast<void*>(teamClient_));
}

DialOutAttendeeManager::~DialOutAttendeeManager() { cancel(); }

void DialOutAttendeeManager::cancel() {
  if (timer_) {
    timer_->cancel();
    timer_.reset();
  }
  // Makes a second call harmless, such as the destructor's after an explicit cancel. The cleared
  // flag also stops refresh from starting a new timer.
  if (!listening_) return;
  listening_ = false;
  if (teamClient_) teamClient_->removeListener(this);
  Application::App::instance().adaptors.session.unsubscribe(this);
}

DialOutAttendeeManager::Entries::iterator DialOutAttendeeManager::findDialout(bool pstn, uint64_t id) {
  // The kind is part of the match because user ids and dial-out ids are separate number ranges
  // that may hold the same value.
  return std::find_if(entries.begin(), entries.end(),
                      [&](const std::shared_ptr<DialOutData>& e) { return e->isPstn() == pstn && e->id == id; });
}

void DialOutAttendeeManager::removeDialout(Entries::iterator position) {
  if (position != entries.end()) entries.erase(position);
}

void DialOutAttendeeManager::refresh() {
  if (!entries.empty() && !timer_ && listening_) {
    // The timer keeps the manager alive until it is stopped.
    auto self = shared_from_this();
    timer_ = std::make_shared<async::cancellablePeriodicTask>(kTimerMs, [self] { self->timerPass(); });
    async::task_list::add(timer_);
  } else if (entries.empty() && timer_) {
    timer_->cancel();
    timer_.reset();
  }
  changed();
}

void DialOutAttendeeManager::timerPass() {
  const async::TickMs now = async::now();
  bool anyChanged = false;
  for (auto it = entries.begin(); it != entries.end();) {
    auto& entry = **it;
    // An entry already expired answers false here and is caught by the state test below.
    if (entry.age(now)) {
      anyChanged = true;
      LOG_EVT("[dialout] Changed state to %d, user=%llu", entry.state, static_cast<unsigned long long>(entry.id));
    }
    // An entry that expired before this pass (by the session's report)
    // goes too, and its removal counts as a change: the list must learn of
    // it and the timer must stop with the last entry.
    if (entry.state == expired) {
      it = entries.erase(it);
      anyChanged = true;
    } else {
      ++it;
    }
  }
  // Called once after the loop, so that changed is not emitted while the iterator is in use.
  if (anyChanged) refresh();
}

std::string DialOutAttendeeManager::invite(uint64_t userId, const std::string& data) {
  return teamClient_ ? teamClient_->sendPersonalInvite(userId, data, kInviteLifetimeSeconds) : std::string();
}

void DialOutAttendeeManager::createTeamChatDialouts(const std::vector<uint64_t>& userIds, const std::string& data) {
  if (!teamClient_) {
    LOG_WRN("[dialout] No team client intance available");
    return;
  }
  for (uint64_t id : userIds) {
    auto existing = findDialout(false, id);
    if (existing != entries.end()) {
      // The cast relies on findDialout(false, ...) returning only entries whose isPstn is false,
      // which are TeamChatDialOutData.
      reinvite(static_cast<TeamChatDialOutData&>(**existing));
      continue;
    }
    auto user = teamClient_->findUser(id);
    if (!user) {
      LOG_WRN("[dialout] No team user found for id=%llu", static_cast<unsigned long long>(id));
      continue;
    }
    auto entry = std::make_shared<TeamChatDialOutData>();
    entry->id = id;
    entry->setState(ringing, async::now());
    entry->name = user->displayName;
    entry->detail = user->secondText;
    entry->inviteData = data;
    // Without data the row still rings and ages, but its inviteId stays empty, which reinvite and
    // dropTeamChat read as nothing sent.
    if (!data.empty()) entry->inviteId = invite(id, data);
    LOG_EVT("[dialout] Create dialout for: %llu data: %s", static_cast<unsigned long long>(id), data.c_str());
    entries.push_back(std::move(entry));
  }
  // One refresh serves the whole batch, and it emits changed even when no user was found.
  refresh();
}

void DialOutAttendeeManager::reinvite(TeamChatDialOutData& entry) {
  // With no invitation sent there is nothing to repeat, so only the ringing time starts again,
  // even for an entry that is still ringing.
  if (entry.inviteId.empty()) {
    entry.setState(ringing, async::now());
    return;
  }
  // An invitation still ringing is left alone: no second one is sent and its clock runs on.
  if (entry.state == ringing) return;
  entry.setState(ringing, async::now());
  entry.inviteId = teamClient_ && teamClient_->findUser(entry.id) ? invite(entry.id, entry.inviteData) : std::string();
}

void DialOutAttendeeManager::onTeamClientPersonalInviteRemoved(uint64_t userId, int32_t reason) {
  auto it = findDialout(false, userId);
  if (it == entries.end()) return;
  LOG_EVT("[dialout] onTeamClientPersonalInviteRemoved user: %llu reason: %d", static_cast<unsigned long long>(userId),
          reason);
  const async::TickMs now = async::now();
  // Reason 4 removes the row at once. Reasons 5 and 6 only mark it expired, so it stays until the
  // next timer pass. Other values leave the state as it is, though changed is still emitted.
  switch (reason) {
    case 2:
      (*it)->setState(answer, now);
      break;
    case 3:
      (*it)->setState(rejected, now);
      break;
    case 4:
      entries.erase(it);
      break;
    case 5:
    case 6:
      (*it)->setState(expired, now);
      break;
    default:
      break;
  }
  refresh();
}

void DialOutAttendeeManager::onTeamChatUserRejected(const std::string&, uint64_t userId, int32_t kind) {
  if (kind != 1 && kind != 4) return;
  auto it = findDialout(false, userId);
  if (it == entries.end()) return;
  LOG_EVT("[dialout] Rejected user: %llu", static_cast<unsigned long long>(userId));
  (*it)->setState(rejected, async::now());
  refresh();
}

void DialOutAttendeeManager::onDialoutCreated(const tb::types::SessionId& dialoutId) {
  // A dial-out without the keep flag replaces the earlier telephone entries that lack it, whatever
  // their state; kept ones and team-chat entries stay. If this empties the list, the first refresh
  // stops the timer and the second starts a new one.
  if (!pendingPstnKeep) {
    std::erase_if(entries, [](const std::shared_ptr<DialOutData>& e) {
      return e->isPstn() && !static_cast<const PSTNDialOutData&>(*e).keep;
    });
    refresh();
  }
  auto entry = std::make_shared<PSTNDialOutData>();
  entry->id = dialoutId.value;
  entry->setState(ringing, async::now());
  entry->name = pendingPstnNumber;
  entry->keep = pendingPstnKeep;
  LOG_EVT("[dialout] Create pstn dialout for: %u", dialoutId.value);
  entries.push_back(std::move(entry));
  refresh();
}

void DialOutAttendeeManager::onDialoutStateChanged(const tb::types::SessionId& dialoutId,
                                                   tb::types::DialoutState sdkState) {
  auto it = findDialout(true, dialoutId.value);
  if (it == entries.end()) return;
  LOG_EVT("[dialout] OnDialoutState for: %u", dialoutId.value);
  // Codes without a case below, 6 and 7 for example, end as failed.
  int32_t next = failed;
  switch (static_cast<int32_t>(sdkState)) {
    case 0:
    case 1:
      next = ringing;
      break;
    case 2:
      next = answer;
      break;
    case 3:
      next = expired;
      break;
    case 4:
    case 5:
      next = noAnswer;
      break;
    case 8:
      next = busy;
      break;
    default:
      break;
  }
  if (next == expired) {
    // The callee is in the conference now and has a row of their own; the
    // placeholder goes at once instead of reading "Call ended" until the
    // next timer pass.
    entries.erase(it);
  } else {
    (*it)->setState(next, async::now());
  }
  refresh();
}

bool DialOutAttendeeManager::cancelPstnDialout(uint32_t dialoutId) {
  auto it = findDialout(true, dialoutId);
  if (it == entries.end()) {
    LOG_WRN("[dialout] Cannot find PSTN dialout by ID: %u", dialoutId);
    return false;
  }
  // States above answer are finished, so no session is needed to remove them. A ringing or
  // answered entry stays in the list, and without an active session it is not changed at all.
  if ((*it)->state > answer) {
    entries.erase(it);
  } else if (auto session = activeSdkSession()) {
    // The flag has no effect while the entry is ringing or answered. Once the session reports a
    // finished state such as failed, the next pass expires it without the 30 s wait.
    static_cast<PSTNDialOutData&>(**it).cancelRequested = true;
    session->dropDialout(dialoutId);
  }
  refresh();
  return true;
}

bool DialOutAttendeeManager::dropTeamChat(uint64_t userId) {
  auto it = findDialout(false, userId);
  if (it == entries.end()) {
    LOG_WRN("[dialout] Cannot find TeamChat dialout by ID: %llu", static_cast<unsigned long long>(userId));
    return false;
  }
  // This reference points into the entry that erase may destroy, so the invitation is withdrawn
  // first.
  auto& entry = static_cast<TeamChatDialOutData&>(**it);
  if (!entry.inviteId.empty() && teamClient_) {
    teamClient_->cancelPersonalInvite(entry.inviteId);
    entry.inviteId.clear();
  }
  entries.erase(it);
  refresh();
  return true;
}

}  // namespace Meeting::Attendee
