// The SDK's active-speaker election over the attendees of one session.
//
// The meeting core marks an attendee as announced (state 2) and stamps the
// time whenever it hears it speak. This manager keeps the tracked attendees
// in speaker order (self, host, co-host, panelist, then by name), ages their
// states by the time since the last announcement (2 becomes 1 after the
// delay, 1 or 2 becomes 0 after the timeout or at once when muted) and moves
// newly announced attendees into the visible speaker places.
//
// Thread: UI thread only, no lock of its own; the attendees guard their own
// fields. The delegate is shared with the session proxy that made it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include "meetingclient/ActiveSpeakerManager.h"

namespace tb {

class ActiveSpeakerManagerImpl : public meeting::ActiveSpeakerManager {
 public:
  // What the manager needs of the running session.
  class Delegate {
   public:
    virtual types::SessionId getSelfId() = 0;
    // 1: the user is host.
    virtual int32_t getSelfRole() = 0;
    // The conference lets every attendee see the attendee list.
    virtual bool isShowAttendees() = 0;
    virtual bool setAttendeeSpeakerState(types::SessionId id, int32_t state) = 0;
    // Empty when the session does not know the id.
    virtual AttendeeHandle getAttendee(types::SessionId id) = 0;
    virtual ~Delegate() = default;
  };

  // The clock the meeting core stamps announcements with (local time, in
  // microseconds); tests install a manual one.
  using Clock = std::function<boost::posix_time::ptime()>;

  explicit ActiveSpeakerManagerImpl(std::shared_ptr<Delegate> delegate, Clock clock = {});

  int32_t getSpeakerTimeout() const override { return speakerTimeout_; }
  int32_t getSpeakerDelay() const override { return speakerDelay_; }
  unsigned getSpeakerPlaces() const override;
  void setSpeakerPlaces(unsigned few, unsigned many) override;
  void setNotifications(ActiveSpeakerNotifications* sink) override { notifications_ = sink; }
  void onAttendeeJoined(types::SessionId id) override;
  void onAttendeeLeft(types::SessionId id) override;
  void refreshAttendee(types::SessionId id) override;
  void refreshAttendeeAndReorder(types::SessionId id) override;
  void updateAttendees(const std::vector<types::SessionId>& ids, const AttendeeVisitor& visitor) override;
  bool updateActiveSpeakers(bool gallery) override;
  void clear() override;
  bool isTracked(types::SessionId id) override;
  std::vector<meeting::MeetingAttendeeData> getAttendees() override;
  std::vector<meeting::MeetingAttendeeData> getGallerySpeakers() override;

  // The next update re-sorts the tracked attendees.
  bool isDirty() const { return dirty_; }

 private:
  using PlaceMap = std::map<unsigned, types::SessionId>;

  bool isTrackable(const AttendeeHandle& attendee);
  std::vector<meeting::MeetingAttendeeData> trackableSnapshots(const std::vector<AttendeeHandle>& list);
  void reorder();
  // Whole seconds since the attendee's last announcement; never announced
  // counts as longer than the timeout.
  int64_t elapsedSeconds(const MeetingAttendeeReadonly& attendee) const;
  void assignPlaces(unsigned places, std::vector<AttendeeHandle>& list, PlaceMap& placeMap);
  std::vector<AttendeeHandle>::iterator find(types::SessionId id);

  int32_t speakerTimeout_ = 30;
  int32_t speakerDelay_ = 1;
  unsigned fewPlaces_ = 6;
  unsigned manyPlaces_ = 10;
  std::vector<AttendeeHandle> attendees_;
  std::vector<AttendeeHandle> gallerySpeakers_;  // at most 5
  std::shared_ptr<Delegate> delegate_;
  ActiveSpeakerNotifications* notifications_ = nullptr;  // not owned
  bool dirty_ = false;
  Clock clock_;
};

}  // namespace tb
