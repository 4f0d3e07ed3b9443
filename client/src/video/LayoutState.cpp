/*
 * Ties slots to attendees and prints the layout as text. setOwner() looks the attendee up through
 * layoutServices(): a known one gets its type from updateType(), an unknown one is handed to the
 * current controller as pending. print() only reads the state.
 */
#include "video/LayoutState.h"

#include <sstream>

#include "meetingclient/MeetingAttendee.h"
#include "video/LayoutServices.h"
#include "video/VideoController.h"

namespace Video {

const char* modeWord(ViewMode mode) {
  switch (mode) {
    case ViewMode::activeSpeaker:
      return "as";
    case ViewMode::gallery:
      return "gallery";
    case ViewMode::compact:
      return "compact";
    default:
      return "";
  }
}

const char* slotTypeWord(SlotType type) {
  switch (type) {
    case SlotType::avatar:
      return "avatar";
    case SlotType::video:
      return "video";
    case SlotType::screenSharing:
      return "screen-sharing";
    default:
      return "fake";
  }
}

Slot::Slot(int32_t stream) : stream(stream) {
  // Written straight to the field; from then on setType() ignores every change, including those
  // setOwner() asks for.
  if (stream == 300) type = SlotType::screenSharing;
}

void Slot::updateType() {
  setType(!attendee || !attendee->hasVideo() || videoOff ? SlotType::avatar : SlotType::video);
}

void Slot::setOwner(tb::types::SessionId id) {
  // Setting the same id again neither repeats the lookup nor adds another pending entry, so an
  // owner the lookup missed is not retried here.
  if (id == owner) return;
  owner = id;
  if (isNone(id)) {
    setType(SlotType::fake);
    attendee.reset();
    return;
  }
  auto& services = layoutServices();
  attendee = services.attendee ? services.attendee(id) : nullptr;
  if (attendee) {
    updateType();
    return;
  }
  setType(SlotType::fake);
  if (auto controller = currentVideoController()) controller->addPending(id);
}

namespace {

void printSlot(std::ostream& out, const Slot* slot, const LayoutState& state) {
  if (!slot) {
    out << " (none) ";
    return;
  }
  out << "(" << slot->stream << "," << slot->owner.value;
  // Owner 7 on stream 0 who is both self and locked prints "(0,7(me)(lo)) ". The isNone() tests
  // keep an empty slot from matching an unset selfId.
  if (!isNone(slot->owner) && slot->owner == state.selfId) out << "(me)";
  if (!isNone(slot->owner) && slot->owner == state.lockedPresenter) out << "(lo)";
  out << ") ";
}

}  // namespace

std::string LayoutState::print() const {
  std::ostringstream out;
  out << " Config: mode " << static_cast<int32_t>(mode) << " sidebar_closed: " << (sidebarClosed ? 1 : 0)
      << " requested_slots: " << requestedSlots << " ";
  out << "Main Slot: ";
  printSlot(out, mainSlot, *this);
  out << "Preview Slot: ";
  printSlot(out, previewSlot, *this);
  out << "Grid: [";
  for (const Slot* s : grid) printSlot(out, s, *this);
  out << "]";
  return out.str();
}

}  // namespace Video
