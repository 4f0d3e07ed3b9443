/*
 * Derives a header row's key and translated title from its waiting-list flag, and answers a drop
 * with just a log entry.
 */
#include "meeting/attendee/LobbyHeader.h"

#include "common/Logger.h"
#include "i18n/Translate.h"

namespace Meeting::Attendee {

AttendeeKey LobbyHeader::key() const { return {3, isWaitingList ? 0u : 1u}; }

std::string LobbyHeader::title() const {
  return I18n::translate(isWaitingList ? "Meeting lobby" : "In-meeting list");
}

void LobbyHeader::drop() { LOG_FLT("Cannot drop lobby header item !"); }

}  // namespace Meeting::Attendee
