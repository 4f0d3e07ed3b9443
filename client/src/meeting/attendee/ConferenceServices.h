// What the attendee model reads of the running conference and of the
// application's per-conference controllers (screen sharing with its
// remote-control director, video, breakout rooms) and the avatar service.
// The default answers as a conference without those controllers: every
// permission is false and the controller actions do nothing; the avatar
// service answers the remote-file manager's picture of the user (failed
// without a manager) and the built-in avatar of a category.
//
// Thread: UI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "meetingclient/Types.h"

namespace RemoteFile {
class IRemoteFileContainer;
}

namespace Meeting::Attendee {

// One avatar picture and its download state: 0 loaded, 1 or 2 loading,
// 3 failed. The service updates the state in place while it downloads.
struct Avatar {
  int32_t state = 0;
  uint64_t userId = 0;  // 0: a built-in avatar
  int32_t category = 0;  // of a built-in avatar: 0, 1 or 2
  std::string path;      // the picture's local file once loaded (UTF-8)
};

class ConferenceServices {
 public:
  virtual ~ConferenceServices() = default;

  // --- the running conference ---
  // "qa", "lecture", "muted" or "off".
  virtual std::string muteMode() { return "off"; }
  // The conference was created for the meeting's host.
  virtual bool isHost() { return false; }
  // The local user's breakout room, -1 when none.
  virtual int32_t subConferenceRoom() { return -1; }
  // The subscription's "screen_sharing" and "video" features and its chat
  // setting text.
  virtual bool hasScreenSharingSubscription() { return false; }
  virtual bool hasVideoSubscription() { return false; }
  virtual std::string chatSetting() { return {}; }
  // The value of conference attribute 1, "conference_chat_policy".
  virtual int32_t chatPolicy() { return 0; }

  // --- the screen-sharing controller ---
  virtual bool hasScreenSharingController() { return false; }
  virtual int32_t sharingState() { return 0; }
  virtual bool isSharingAllowed() { return false; }
  virtual void stopSharing() {}
  virtual void shareScreen() {}
  // Asks for confirmation, then promotes the attendee as presenter.
  virtual void promote(tb::types::SessionId, bool /*withControl*/) {}
  // The remote-control director: whether there is one and its current peer
  // (0 none); requests by session id.
  virtual bool hasDirector() { return false; }
  virtual uint64_t directorPeer() { return 0; }
  virtual void requestControl(tb::types::SessionId) {}
  virtual void allowControl(tb::types::SessionId) {}
  virtual void stopControl(tb::types::SessionId) {}

  // --- the meeting and video controllers ---
  virtual bool hasMeetingController() { return false; }
  // The running conference's video layout.
  virtual bool hasVideoController();
  virtual int32_t videoMode();
  virtual void togglePresenterLock(tb::types::SessionId id);

  // --- the rooms controller's sub-conference policy ---
  // The conference's sub-conference policy; false without a rooms controller.
  virtual bool canMoveToRoom(bool self);

  // --- the avatar service ---
  // A loading avatar follows the manager's record until it is loaded or
  // failed.
  virtual std::shared_ptr<Avatar> avatar(uint64_t userId);
  virtual std::shared_ptr<Avatar> defaultAvatar(int32_t category);
  // Where the pictures come from: the application's remote-file manager.
  virtual RemoteFile::IRemoteFileContainer* remoteFiles();
};

// Never null; the default until the conference installs its own.
ConferenceServices& conferenceServices();
// Empty restores the default.
void setConferenceServices(std::shared_ptr<ConferenceServices> services);

}  // namespace Meeting::Attendee
