/*
 * Carries speaker, level, volume and device-check events to the meeting client's attendees manager
 * and the application's delegates. Speaker events go through the manager, the others straight to
 * the VoIP delegate. Receivers are asked of the client anew at each event, and an event without
 * one is dropped.
 */
#include "meetingclient/src/VoIPController.h"

#include "common/Logger.h"
#include "meetingclient/src/AttendeesManager.h"
#include "meetingclient/src/MeetingClient.h"

namespace tb {

VoIPController::VoIPController(std::shared_ptr<MeetingClient> meetingClient)
    : MeetingControllerBase(std::move(meetingClient)) {}

VoIPController::~VoIPController() {
  LOG_EVT("VoIPController::~VoIPController - %p", static_cast<void*>(this));
}

void VoIPController::onSpeakers(const std::map<uint32_t, uint32_t>& levels) {
  auto manager = client->attendeesManager();
  if (!manager) return;
  std::map<types::SessionId, int32_t> sample;
  // The map is rebuilt under session ids with signed levels: 7 at level 3 becomes SessionId{7} at
  // 3. An empty map still reaches the manager, as an empty sample.
  for (const auto& [id, level] : levels) sample.emplace(types::SessionId{id}, static_cast<int32_t>(level));
  manager->onSpeakerLevels(sample);
}

void VoIPController::onSpeaker(uint32_t participant, uint32_t level) {
  types::SessionId id{participant};
  auto manager = client->attendeesManager();
  auto attendee = manager ? manager->getAttendee(id) : nullptr;
  // Without a manager or a known attendee nobody is told, the attendee delegate included.
  if (!attendee) return;
  attendee->setSpeaking(level);
  if (auto* d = client->getAttendeeDelegate()) d->onAttendeeAudioChanged(id, level);
  // The manager is fetched again because the delegate's code has run in between, and the client
  // may have none by now.
  if (auto again = client->attendeesManager()) again->onAttendeeAudioChanged(id, level);
}

void VoIPController::onAudioTimeout(bool busy) {
  if (auto* d = client->getVoIPDelegate()) d->onAudioTimeout(busy);
}

void VoIPController::onAudioNotice(int32_t value) {
  if (auto* d = client->getVoIPDelegate()) d->onAudioNotice(value);
}

void VoIPController::onSpeechLevels(int32_t input, int32_t output) {
  if (auto* d = client->getVoIPDelegate()) d->onAudioLevels(static_cast<unsigned>(input), static_cast<unsigned>(output));
}

void VoIPController::onDeviceVolumes(int32_t playout, int32_t record) {
  if (auto* d = client->getVoIPDelegate()) d->onVolumeLevels(playout, record);
}

void VoIPController::onPlayoutDeviceCheck(int32_t device, int32_t level, bool finished) {
  if (auto* d = client->getVoIPDelegate()) d->onPlayoutCheckLevel(device, static_cast<unsigned>(level), finished);
}

void VoIPController::onRecordDeviceCheck(int32_t device, int32_t level) {
  if (auto* d = client->getVoIPDelegate()) d->onRecordCheckLevel(device, static_cast<unsigned>(level));
}

}  // namespace tb
