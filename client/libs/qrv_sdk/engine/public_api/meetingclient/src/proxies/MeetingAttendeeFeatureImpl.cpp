#include "meetingclient/src/headers/MeetingClient/proxies/MeetingAttendeeFeatureImpl.h"

#include "meetingclient/src/MeetingAttendee.h"
#include "meetingclient/src/MeetingClientSession.h"
#include "meetingclient/src/proxies/ApiLog.h"
#include "meetingclient/src/proxies/MeetingAttendeeData.h"
#include "meetingclient/src/proxies/MeetingAttendeeImpl.h"
#include "meetingclient/src/proxies/MeetingSessionProxy.h"

namespace tb::meeting {

using detail::logApiCall;

void MeetingAttendeeFeatureImpl::reactWithEmoji(types::ReactionType reaction) {
  logApiCall(tag(), "reactWithEmoji", reaction);
  if (auto session = owner()->lockSession()) session->reactWithEmoji(reaction);
}

void MeetingAttendeeFeatureImpl::holdSelfAttendee(int32_t kind) {
  logApiCall(tag(), "holdSelfAttendee", kind);
  if (auto session = owner()->lockSession()) session->setSelfHold(true, kind);
}

void MeetingAttendeeFeatureImpl::unholdSelfAttendee(int32_t kind) {
  logApiCall(tag(), "unholdSelfAttendee", kind);
  if (auto session = owner()->lockSession()) session->setSelfHold(false, kind);
}

void MeetingAttendeeFeatureImpl::setAttendeeCustomName(types::SessionId attendee, const std::string& name,
                                                       const std::string& address) {
  logApiCall(tag(), "setAttendeeCustomName", attendee, name, address);
  if (auto session = owner()->lockSession()) session->setAttendeeCustomName(attendee, name, address, true);
}

int32_t MeetingAttendeeFeatureImpl::getSpeakerLevel(types::SessionId attendee) {
  auto session = owner()->lockSession();
  return session ? session->getSpeakerLevel(attendee) : 0;
}

int32_t MeetingAttendeeFeatureImpl::getAttendeeSpeakerState(types::SessionId attendee) {
  auto session = owner()->lockSession();
  auto found = session ? session->getAbstractAttendee(attendee) : nullptr;
  return found ? found->getSpeakerState() : 0;
}

void MeetingAttendeeFeatureImpl::setAttendeeSpeakerState(types::SessionId attendee, int32_t state) {
  logApiCall(tag(), "setAttendeeSpeakerState", attendee, state);
  auto session = owner()->lockSession();
  if (auto found = session ? session->getAbstractAttendee(attendee) : nullptr) found->setActiveSpeakerState(state);
}

std::shared_ptr<MeetingAttendeeProxy<Bundle>> MeetingAttendeeFeatureImpl::bundle(types::SessionId attendee) {
  return getBundleProxy(std::weak_ptr<MeetingClientSession>(owner()->lockSession()), attendee);
}

std::shared_ptr<MeetingAttendeeProxy<Bridge>> MeetingAttendeeFeatureImpl::bridge(types::SessionId attendee) {
  return getBridgeProxy(std::weak_ptr<MeetingClientSession>(owner()->lockSession()), attendee);
}

bool MeetingAttendeeFeatureImpl::queryAbstractAttendees(const types::AttendeeQuery& query,
                                                        QueryCallback callback) {
  // Calling an empty callback throws the standard bad-function-call error
  // out of the query, as calling it directly would.
  auto wrapper = [&callback](const std::shared_ptr<MeetingAttendeeBase>& attendee) {
    return callback(MeetingAttendeeData(*attendee));
  };
  auto session = owner()->lockSession();
  if (!session) return false;
  session->queryAbstractAttendees(wrapper, query);
  return true;
}

void MeetingAttendeeFeatureImpl::announceActiveSpeaker(bool enable, bool includeSelf) {
  if (auto session = owner()->lockSession()) session->announceActiveSpeaker(enable, includeSelf);
}

types::SessionId MeetingAttendeeFeatureImpl::getActiveSpeakerAttendee() {
  auto session = owner()->lockSession();
  return session ? session->getActiveSpeakerAttendee() : types::SessionId{0};
}

std::vector<types::SessionId> MeetingAttendeeFeatureImpl::getActiveSpeakers(int32_t count) {
  auto session = owner()->lockSession();
  return session ? session->getActiveSpeakers(count) : std::vector<types::SessionId>{};
}

void MeetingAttendeeFeatureImpl::onSessionClosed() {
  clearBundleProxies();
  clearBridgeProxies();
}

}  // namespace tb::meeting
