// The in-meeting notification summaries: who joined and left, who waits in
// the lobby, who was let in from the lobby or turned away, and how many Q&A
// questions are pending. Each kind of news is gathered in a summary; the
// notification queue asks the summary for one text when it is time to show
// something, and the summary then reports everything gathered since the last
// one and starts afresh.
//
// One AttendeeNotifications per conference, made, started and stopped by the
// conference's attendee manager.
//
// Thread: UI thread only.
#pragma once

#include <boost/signals2/connection.hpp>
#include <map>
#include <memory>
#include <vector>

#include "meeting/SummarySubject.h"
#include "meetingclient/Notifications.h"
#include "notifications/Notification.h"

namespace Meeting {

// Joins and departures, and attendees waiting in the lobby.
class AttendeeSummary : public std::enable_shared_from_this<AttendeeSummary>, public Notifications::Source {
 public:
  enum Change { joinedChange = 0, leftChange = 1 };

  // Everybody of `present` but the local attendee is entered as joined, so
  // that the opening summary names the people already there.
  AttendeeSummary(tb::types::SessionId selfId, const std::vector<tb::types::SessionId>& present);

  // The first change recorded for an attendee since the last notification
  // wins; both tell the notification queue.
  void addJoined(tb::types::SessionId id);
  void addLeft(tb::types::SessionId id);
  void clear() { changes.clear(); }

  // Hands the summary to the notification controller.
  void notifyChanged();
  // Empty while nothing changed, without a conference lobby controller, and
  // while the local user still waits in the lobby (the changes then stay).
  std::shared_ptr<Notifications::Notification> makeNotification();
  std::shared_ptr<Notifications::Notification> next() override { return makeNotification(); }

  std::map<tb::types::SessionId, int32_t, SessionIdLess> changes;
  bool first = true;
  tb::types::SessionId selfId;
};

// Attendees let into the meeting from the lobby and attendees removed from
// it; recorded only while the local user hosts.
class AttendeeLobbySummary : public std::enable_shared_from_this<AttendeeLobbySummary>, public Notifications::Source {
 public:
  AttendeeLobbySummary(bool isHost, tb::types::SessionId self) : enabled(isHost), selfId(self) {}

  void addAdmitted(tb::types::SessionId id);
  void addRemoved(tb::types::SessionId id);
  void clear() {
    admitted.clear();
    removed.clear();
  }

  void notifyChanged();
  std::shared_ptr<Notifications::Notification> makeNotification();
  std::shared_ptr<Notifications::Notification> next() override { return makeNotification(); }

  AttendeeGroup admitted;
  AttendeeGroup removed;
  bool enabled;
  tb::types::SessionId selfId;
};

// The number of pending Q&A questions, for the host; the count is read from
// the attendee manager's queue when the notification is made.
class QAQueueSummary : public std::enable_shared_from_this<QAQueueSummary>, public Notifications::Source {
 public:
  explicit QAQueueSummary(bool isHost) : enabled(isHost) {}

  void notifyChanged();
  std::shared_ptr<Notifications::Notification> makeNotification();
  std::shared_ptr<Notifications::Notification> next() override { return makeNotification(); }

  int32_t lastCount = 0;
  bool stopped = false;
  bool enabled;
};

class AttendeeNotifications : public std::enable_shared_from_this<AttendeeNotifications>,
                              public tb::BundledAttendeeNotificationsNullDelegate {
 public:
  // isHost: the local attendee has the host role; present: the conference's
  // attendees at this moment.
  AttendeeNotifications(bool isHost, tb::types::SessionId selfId, const std::vector<tb::types::SessionId>& present);
  ~AttendeeNotifications() override;
  AttendeeNotifications(const AttendeeNotifications&) = delete;
  AttendeeNotifications& operator=(const AttendeeNotifications&) = delete;

  // Must be owned by a shared pointer. Joins and departures are followed
  // once the meeting controller has reported the meeting active.
  void start();
  void stop();
  // The lobby and Q&A summaries follow the local user's host role; losing it
  // drops what the lobby summary gathered.
  void setHost(bool host);

  void onAttendeeQARequestChanged(const tb::types::SessionId& id, bool on) override;
  void onAttendeeLobbyAdmitted(const tb::types::SessionId& id) override;
  void onAttendeeLobbyRejected(const tb::types::SessionId& id) override;

  std::shared_ptr<AttendeeSummary> attendeeSummary;
  std::shared_ptr<AttendeeLobbySummary> lobbySummary;
  std::shared_ptr<QAQueueSummary> qaSummary;

 private:
  void onMeetingActive(bool active);
  void onJoined(tb::types::SessionId id);
  void onLeft(tb::types::SessionId id);

  boost::signals2::scoped_connection joinedConnection;
  boost::signals2::scoped_connection leftConnection;
  boost::signals2::scoped_connection meetingActiveConnection;
  bool registered_ = false;
};

}  // namespace Meeting
