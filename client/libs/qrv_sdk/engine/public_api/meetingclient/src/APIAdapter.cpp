/*
 * Answers the speaker election's questions by asking the attendee feature for its session on every
 * call. Where the feature or a session of the expected type is missing, the getters fall back to
 * neutral answers: id 0, role 0, false or, without a feature, an empty handle.
 */
#include "meetingclient/src/APIAdapter.h"

#include "meetingclient/src/MeetingAttendee.h"
#include "meetingclient/src/proxies/MeetingAttendeeImpl.h"
#include "meetingclient/src/proxies/MeetingSessionProxy.h"

namespace tb::meeting {

namespace {
// "conference_show_attendees"
constexpr int32_t kShowAttendeesAttribute = 0xF01;
}  // namespace

MeetingSessionProxy* APIAdapter::proxy() const {
  return feature_ ? dynamic_cast<MeetingSessionProxy*>(feature_->session()) : nullptr;
}

types::SessionId APIAdapter::getSelfId() {
  auto* p = proxy();
  return p ? p->getSessionId() : types::SessionId{};
}

int32_t APIAdapter::getSelfRole() {
  auto* p = proxy();
  return p ? p->getRole() : 0;
}

bool APIAdapter::isShowAttendees() {
  auto* p = proxy();
  // Only the attribute value 1 counts as shown; a missing session reads as not shown.
  return p && p->getConferenceAttribute(kShowAttendeesAttribute).getValue() == 1;
}

bool APIAdapter::setAttendeeSpeakerState(types::SessionId id, int32_t state) {
  if (feature_) feature_->setAttendeeSpeakerState(id, state);
  return true;
}

ActiveSpeakerManager::AttendeeHandle APIAdapter::getAttendee(types::SessionId id) {
  return feature_ ? feature_->bridge(id) : nullptr;
}

}  // namespace tb::meeting
