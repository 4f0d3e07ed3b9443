// The script objects of the meeting's video layout. "MeetingVideo" (the
// meeting object's property "video") shows and steers the running
// conference's layout: the view mode, the slot count and size the page has
// room for, paging, the sidebar and the way back from compact view. It keeps
// nothing of the conference: each call looks the current layout controller
// up and does nothing (answers undefined) while none runs.
//
// "VideoSlot" is one slot of a layout map. It holds the slot's stream number
// and a weak reference to the layout controller that owns the slot, never
// the slot record itself: a slot a page keeps past the end of its conference
// answers as an empty slot and its clicks do nothing.
//
// "FetchResult" wraps one avatar record for the pages.
//
// Threading: UI thread, like every script object.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "ui/engine/Asset.h"
#include "ui/engine/Value.h"

namespace Video {
class VideoController;
struct Slot;
}  // namespace Video
namespace RemoteFile {
struct AvatarFile;
}
namespace Meeting::Attendee {
class ConferenceAttendee;
struct Avatar;
}  // namespace Meeting::Attendee

namespace OM {

class MeetingVideo : public sciter::om::asset<MeetingVideo> {
 public:
  uie::Value getState();
  void changeView(uie::Value options);
  void trackChangeView(uie::Value mode);
  void setSlotSize(int32_t minWidth, int32_t minHeight, int32_t maxWidth, int32_t maxHeight);
  uie::Value rewind(uie::Value forward);
  uie::Value getSlotsLayout();
  uie::Value getSlotsLayout2();
  uie::Value dumpState();
  void restoreFromCompact();
  bool sidebarClosed();
  bool setSidebarClosed(uie::Value closed);

  const uie::Passport* asset_get_passport() const override;

 protected:
  ~MeetingVideo() override = default;
};

class VideoSlot : public sciter::om::asset<VideoSlot> {
 public:
  VideoSlot(std::weak_ptr<Video::VideoController> controller, int32_t stream);

  uie::Value type();
  int32_t streamId();
  std::string primaryIdentifier();
  std::string secondaryIdentifier();
  bool isMuted();
  bool hasAudio();
  bool hasSpeakerControl();
  uie::Value attendee();
  int32_t attendeeId();
  uie::Value avatar();
  bool isSelf();
  bool isVideoBroadcaster();
  int32_t locked();
  void onDoubleClick();
  void onLockClick();

  const uie::Passport* asset_get_passport() const override;

 protected:
  ~VideoSlot() override = default;

 private:
  // The slot while its controller lives; null afterwards.
  Video::Slot* slot(std::shared_ptr<Video::VideoController>& holder) const;
  std::shared_ptr<::Meeting::Attendee::ConferenceAttendee> conferenceAttendee() const;

  const std::weak_ptr<Video::VideoController> controller_;
  const int32_t stream_;
};

class FetchResult : public sciter::om::asset<FetchResult> {
 public:
  // record: the remote-file manager's avatar of the user, which says
  // whether the heart badge is drawn on the picture (never without one).
  explicit FetchResult(std::shared_ptr<::Meeting::Attendee::Avatar> avatar,
                       std::shared_ptr<::RemoteFile::AvatarFile> record = {});

  // "ready", "pending" or "missing".
  std::string status();
  double progress();
  std::string path();
  bool showHeartBadge();

  const uie::Passport* asset_get_passport() const override;

 protected:
  ~FetchResult() override = default;

 private:
  const std::shared_ptr<::Meeting::Attendee::Avatar> avatar_;
  const std::shared_ptr<::RemoteFile::AvatarFile> record_;
};

}  // namespace OM
