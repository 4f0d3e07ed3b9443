/*
 * Gathers attendee, lobby and Q&A events into three summaries and turns each into a single text on
 * demand. AttendeeNotifications receives the events and records them in the matching summary,
 * whose notifyChanged() offers the summary to the notification controller as a source. The text is
 * composed later, in makeNotification(), from the state at that moment, so events that arrive in
 * between share one message. start() hooks up the event sources; stop() unhooks them and leaves
 * the summaries in a state where a queued one yields nothing.
 */
#include "meeting/attendee/AttendeeNotifications.h"

#include <algorithm>
#include <string>

#include "registry/AppRegistry.h"
#include "i18n/Translate.h"
#include "meeting/IMeetingController.h"
#include "meeting/attendee/AttendeeManager.h"
#include "meeting/attendee/ConferenceLobbyController.h"
#include "meeting/attendee/QAQueue.h"
#include "notifications/NotificationController.h"

namespace Meeting {

namespace {

// Without a notification controller this does nothing, and whatever the summary has gathered stays
// in it for a later call.
void hand(const std::shared_ptr<Notifications::Source>& source) {
  if (auto notifications = Application::App::getNotificationController()) notifications->addSource(source);
}

// An empty list would give just ".", so callers pass at least one part. For example "A joined the
// meeting" and "B left the meeting" become "A joined the meeting and B left the meeting."
std::string joinParts(const std::vector<std::string>& parts) {
  std::string text;
  for (const auto& part : parts) {
    if (!text.empty()) text += " and ";
    text += part;
  }
  return text + ".";
}

std::string tr(const char* text) { return I18n::translate(text); }

// The one-attendee sentence with the first resolved name (empty when none
// resolves), or the counted sentence.
std::string oneOrCounted(AttendeeGroup& group, const char* one, const char* singular, const char* plural) {
  // Names are resolved only for a single attendee, since the counted sentence has no place for
  // them.
  if (group.size() == 1) {
    group.resolveNames();
    return formatOne(tr(one), group.firstName());
  }
  return I18n::formatPlural(singular, plural, static_cast<int32_t>(group.size()));
}

// Leaves the title alone; the Q&A summary sets its own on the returned object.
std::shared_ptr<Notifications::Notification> notice(std::string text, bool sound) {
  auto n = std::make_shared<Notifications::Notification>();
  n->kind = Notifications::kindAttendeeList;
  n->text = std::move(text);
  n->sound = sound;
  return n;
}

}  // namespace

// --- AttendeeSummary ---

AttendeeSummary::AttendeeSummary(tb::types::SessionId self, const std::vector<tb::types::SessionId>& present)
    : selfId(self) {
  // Fills the map directly instead of calling addJoined(), because shared_from_this() throws while
  // no shared pointer owns the object yet. AttendeeNotifications::start() makes the announcement
  // once ownership exists.
  for (auto id : present)
    if (id != selfId) changes.emplace(id, joinedChange);
}

void AttendeeSummary::addJoined(tb::types::SessionId id) {
  // emplace() keeps an existing entry, so somebody who joined and then left before the next
  // notification is still told as joined. The controller is notified whether or not an entry was
  // added.
  changes.emplace(id, joinedChange);
  notifyChanged();
}

void AttendeeSummary::addLeft(tb::types::SessionId id) {
  changes.emplace(id, leftChange);
  notifyChanged();
}

void AttendeeSummary::notifyChanged() { hand(shared_from_this()); }

std::shared_ptr<Notifications::Notification> AttendeeSummary::makeNotification() {
  if (changes.empty()) return nullptr;
  auto lobbyController = currentConferenceLobbyController();
  // Returning before first and changes are touched keeps both the news and the opening wording for
  // a later call.
  if (!lobbyController || lobbyController->selfInLobby()) return nullptr;

  std::vector<tb::types::SessionId> lobbyIds;
  // If the local user does not manage the lobby, the list stays empty: nobody is then told as
  // waiting, and every arrival counts as joined.
  if (lobbyController->managesLobby()) lobbyIds = Attendee::lobbyAttendeeIds();
  AttendeeGroup waiting, joined, left;
  for (const auto& [id, change] : changes) {
    // Departure is tested first, so an attendee who left is not told as waiting even if the lobby
    // list still holds the id.
    if (change == leftChange)
      left.ids.insert(id);
    else if (std::find(lobbyIds.begin(), lobbyIds.end(), id) != lobbyIds.end())
      waiting.ids.insert(id);
    else
      joined.ids.insert(id);
  }

  std::string text;
  if (first) {
    // Attendees never seen joining may have left since the list was taken:
    // nobody is then counted as present.
    const int32_t present = std::max<int32_t>(0, static_cast<int32_t>(joined.size()) - static_cast<int32_t>(left.size()));
    // The opening summary mentions the lobby only when nobody counts as present. With 5 joined, 2
    // left and 1 waiting, present is 3 and the waiting attendee goes unmentioned.
    const auto lobby = static_cast<int32_t>(waiting.size());
    if (present != 0) {
      joined.resolveNames();
      text = joined.format(tr("%s is in the meeting."), tr("%s are in the meeting."),
                           I18n::translatePlural("%d participant is in the meeting.",
                                                 "%d participants are in the meeting.", present));
    } else if (lobby != 0) {
      waiting.resolveNames();
      text = waiting.format(tr("%s is waiting in the Meeting lobby."), tr("%s are waiting in the Meeting lobby."),
                            I18n::translatePlural("%d attendee is waiting in the Meeting lobby.",
                                                  "%d attendees are waiting in the Meeting lobby.", lobby));
    }
  } else {
    std::vector<std::string> parts;
    // Up to five changes in total are told by name, more by number. With 2 waiting, 3 joined and 1
    // left the total is 6, which gives "2 attendees are waiting in the Meeting lobby and 3
    // attendees joined and 1 attendee left the meeting." in English.
    if (waiting.size() + joined.size() + left.size() <= 5) {
      auto named = [&](AttendeeGroup& group, const char* pattern) {
        if (group.empty()) return;
        group.resolveNames();
        parts.push_back(formatOne(tr(pattern), group.joinNames()));
      };
      named(waiting, "%s are waiting in the Meeting lobby");
      named(joined, "%s joined the meeting");
      named(left, "%s left the meeting");
    } else {
      const auto w = static_cast<int32_t>(waiting.size());
      const auto j = static_cast<int32_t>(joined.size());
      const auto l = static_cast<int32_t>(left.size());
      if (w > 0)
        parts.push_back(I18n::formatPlural("1 attendee is waiting in the Meeting lobby",
                                           "%d attendees are waiting in the Meeting lobby", w));
      if (j > 0)
        parts.push_back(j <= 2 ? I18n::formatPlural("%d attendee joined the meeting", "%d attendees joined the meeting", j)
                               : I18n::formatPlural("%d attendee joined", "%d attendees joined", j));
      if (l > 0)
        parts.push_back(l <= 2 ? I18n::formatPlural("%d attendee left the meeting", "%d attendees left the meeting", l)
                               : I18n::formatPlural("%d attendee left", "%d attendees left", l));
    }
    text = joinParts(parts);
  }

  // Reset even when the text came out blank, so the opening wording is used up and the next call
  // reports changes only.
  first = false;
  changes.clear();
  // Nobody to name (as many left as joined before the opening summary): no
  // blank notification.
  if (text.empty()) return nullptr;
  return notice(std::move(text), false);
}

// --- AttendeeLobbySummary ---

void AttendeeLobbySummary::addAdmitted(tb::types::SessionId id) {
  // An event that arrives while the summary is disabled is dropped for good; enabling it later
  // does not bring the event back.
  if (!enabled) return;
  admitted.ids.insert(id);
  notifyChanged();
}

void AttendeeLobbySummary::addRemoved(tb::types::SessionId id) {
  if (!enabled) return;
  removed.ids.insert(id);
  notifyChanged();
}

void AttendeeLobbySummary::notifyChanged() { hand(shared_from_this()); }

std::shared_ptr<Notifications::Notification> AttendeeLobbySummary::makeNotification() {
  if (admitted.empty() && removed.empty()) return nullptr;
  auto lobbyController = currentConferenceLobbyController();
  // Both groups are kept while the local user is in the lobby, so a later call can still report
  // them.
  if (!lobbyController || lobbyController->selfInLobby()) return nullptr;
  std::vector<std::string> parts;
  if (!admitted.empty())
    parts.push_back(oneOrCounted(admitted, "%s was moved to the meeting", "%d attendee was moved to the meeting",
                                 "%d attendees were moved to the meeting"));
  if (!removed.empty())
    parts.push_back(oneOrCounted(removed, "%s was removed from the Meeting lobby",
                                 "%d attendee was removed from the Meeting lobby",
                                 "%d attendees were removed from the Meeting lobby"));
  // Must follow the sentences above, which are built from these groups.
  clear();
  return notice(joinParts(parts), true);
}

// --- QAQueueSummary ---

void QAQueueSummary::notifyChanged() { hand(shared_from_this()); }

// Announces a count only when it differs from the last one announced: a queue of 2 is told once,
// further calls at 2 return null, and a change to 3 or down to 1 is told again.
std::shared_ptr<Notifications::Notification> QAQueueSummary::makeNotification() {
  if (stopped || !enabled) return nullptr;
  auto manager = currentAttendeeManager();
  if (!manager) return nullptr;
  const auto n = static_cast<int32_t>(manager->qaQueue()->queue.size());
  if (n == 0) {
    // Forgetting the count lets a queue that empties and then returns to its former size be
    // announced again.
    lastCount = 0;
    return nullptr;
  }
  if (n == lastCount) return nullptr;
  lastCount = n;
  auto n_ = notice(I18n::formatPlural("You have %d pending question", "You have %d pending questions", n), true);
  n_->title = tr("Q&A Questions");
  return n_;
}

// --- AttendeeNotifications ---

AttendeeNotifications::AttendeeNotifications(bool isHost, tb::types::SessionId selfId,
                                             const std::vector<tb::types::SessionId>& present)
    : attendeeSummary(std::make_shared<AttendeeSummary>(selfId, present)),
      lobbySummary(std::make_shared<AttendeeLobbySummary>(isHost, selfId)),
      qaSummary(std::make_shared<QAQueueSummary>(isHost)) {}

// Skipped after stop(), which has already unsubscribed. Otherwise the adaptor would be left with a
// raw pointer to a destroyed object.
AttendeeNotifications::~AttendeeNotifications() {
  if (registered_) Application::App::instance().adaptors.bundledAttendee.unsubscribe(this);
}

void AttendeeNotifications::start() {
  Application::App::instance().adaptors.bundledAttendee.subscribe(this);
  registered_ = true;
  // Announces the attendees entered by the constructor, which could not notify by itself.
  if (!attendeeSummary->changes.empty()) attendeeSummary->notifyChanged();
  if (!lobbySummary->admitted.empty() || !lobbySummary->removed.empty()) lobbySummary->notifyChanged();
  if (auto meeting = Application::App::getIMeetingController()) {
    // The slot holds a shared pointer, so this object stays alive until the connection is cut,
    // either by the first report or by stop().
    auto self = shared_from_this();
    meetingActiveConnection =
        meeting->meetingRunningChanged.connect([self](bool active) { self->onMeetingActive(active); });
  }
}

// A summary may still sit with the notification controller after this. Empty groups and the
// stopped flag make its next() return null, so nothing is shown once the conference is over.
void AttendeeNotifications::stop() {
  attendeeSummary->clear();
  lobbySummary->clear();
  qaSummary->stopped = true;
  if (registered_) Application::App::instance().adaptors.bundledAttendee.unsubscribe(this);
  registered_ = false;
  meetingActiveConnection.disconnect();
  // The manager's signals would otherwise keep this object alive.
  joinedConnection.disconnect();
  leftConnection.disconnect();
}

// attendeeSummary is left out because joins and departures are told regardless of the host role.
void AttendeeNotifications::setHost(bool host) {
  lobbySummary->enabled = host;
  qaSummary->enabled = host;
  if (!host) lobbySummary->clear();
}

// If the first report is inactive, the joined and left signals stay unconnected, and no later
// report changes that unless start() runs again.
void AttendeeNotifications::onMeetingActive(bool active) {
  if (active) {
    if (auto manager = currentAttendeeManager()) {
      auto self = shared_from_this();
      joinedConnection = manager->attendeeJoined.connect([self](tb::types::SessionId id) { self->onJoined(id); });
      leftConnection = manager->attendeeLeft.connect([self](tb::types::SessionId id) { self->onLeft(id); });
    }
  } else {
    joinedConnection.disconnect();
    leftConnection.disconnect();
  }
  // Only the first report after start is followed.
  meetingActiveConnection.disconnect();
}

void AttendeeNotifications::onJoined(tb::types::SessionId id) { attendeeSummary->addJoined(id); }

void AttendeeNotifications::onLeft(tb::types::SessionId id) {
  auto manager = currentAttendeeManager();
  // Without a manager the rejection cannot be checked and the departure is told as an ordinary
  // one. While the local user is not host, addRemoved() ignores the id, so a rejected attendee's
  // departure is not told at all.
  if (manager && manager->isRejectedFromLobby(id)) {
    // Turned away from the lobby and then gone: told as removed, not as left.
    lobbySummary->addRemoved(id);
    return;
  }
  attendeeSummary->addLeft(id);
}

void AttendeeNotifications::onAttendeeLobbyAdmitted(const tb::types::SessionId& id) { lobbySummary->addAdmitted(id); }

void AttendeeNotifications::onAttendeeLobbyRejected(const tb::types::SessionId& id) { lobbySummary->addRemoved(id); }

// The arguments are not needed: the summary reads the whole queue's size when the notification is
// made, so this is only a prompt to look again.
void AttendeeNotifications::onAttendeeQARequestChanged(const tb::types::SessionId&, bool) {
  if (qaSummary->enabled) qaSummary->notifyChanged();
}

}  // namespace Meeting
