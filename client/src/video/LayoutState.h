// A conference's video layout: the view modes, the slots that show attendee
// video or the shared screen, and the state the layout controller keeps.
// Thread: UI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "meetingclient/Types.h"

namespace tb {
class MeetingAttendeeReadonly;
}

namespace Video {

enum class ViewMode : int32_t { none = 0, activeSpeaker = 1, gallery = 2, compact = 3 };
enum class SlotType : int32_t { fake = 0, avatar = 1, video = 2, screenSharing = 3 };
enum class SlotRole : int32_t { unassigned = 0, main = 1, preview = 2, grid = 3 };

// "as", "gallery", "compact"; "" for none.
const char* modeWord(ViewMode mode);
// "fake", "avatar", "video", "screen-sharing".
const char* slotTypeWord(SlotType type);

// Nobody: the SDK's invalid session id.
inline constexpr tb::types::SessionId kNoSession{};
inline bool isNone(tb::types::SessionId id) { return id == kNoSession; }

// One place of the meeting view, bound to one stream number for good.
struct Slot {
  explicit Slot(int32_t stream);

  // Gives the slot an owner (none empties it); an owner the meeting does not
  // know yet shows as fake and waits as a pending attendee.
  void setOwner(tb::types::SessionId id);
  // Avatar while the owner's video is off or the stream is black, else video;
  // the shared-screen slot keeps its type.
  void updateType();
  void setType(SlotType t) {
    if (type != SlotType::screenSharing) type = t;
  }

  SlotType type = SlotType::fake;
  tb::types::SessionId owner;
  const int32_t stream;
  std::shared_ptr<const tb::MeetingAttendeeReadonly> attendee;
  SlotRole role = SlotRole::unassigned;
  bool videoOff = false;
};

struct LayoutState {
  ViewMode mode = ViewMode::none;
  bool sidebarClosed = false;
  bool screenSharing = false;
  bool presenterLocked = false;
  bool selfVideo = false;
  bool videoPolicyBit = false;
  bool selfModerator = false;
  bool qaMode = false;
  bool lectureMode = false;
  bool inSubConference = false;
  uint32_t requestedSlots = 1;
  bool layoutReceived = false;
  bool viewReady = false;
  bool hasMoreSlots = false;
  bool screenSharingPaused = false;
  bool modeSwitchedForSharing = false;
  tb::types::SessionId lockedPresenter;
  tb::types::SessionId timedUnlockTarget;
  tb::types::SessionId sharingPresenter;
  tb::types::SessionId broadcaster;
  ViewMode modeBeforeSharing = ViewMode::none;
  ViewMode modeBeforeCompact = ViewMode::none;
  ViewMode modeBeforeBroadcaster = ViewMode::none;
  Slot* mainSlot = nullptr;
  std::vector<Slot*> grid;
  Slot* previewSlot = nullptr;
  tb::types::SessionId selfId;
  uint32_t totalStreams = 1;

  // " Config: mode 1 sidebar_closed: 0 requested_slots: 5 Main Slot: (0,7) ..."
  std::string print() const;
  bool isSpeakerLike() const { return mode == ViewMode::activeSpeaker || mode == ViewMode::compact; }
};

}  // namespace Video
