// The attendee model's view of a running conference: its mute mode, host
// flag, breakout room, subscription and chat policy, and its screen-sharing
// controller with the remote-control director. Installed by the conference
// when it is entered and replaced by the default when it ends; it holds the
// conference weakly, so a conference already gone answers as none.
//
// Thread: UI thread only.
#pragma once

#include <memory>
#include <string>

#include "meeting/attendee/ConferenceServices.h"

namespace Director {
class DirectorController;
}

namespace Meeting {

class Conference;
class ScreenSharingController;

class RunningConferenceServices : public Attendee::ConferenceServices {
 public:
  explicit RunningConferenceServices(std::weak_ptr<Conference> conference);

  std::string muteMode() override;
  bool isHost() override;
  int32_t subConferenceRoom() override;
  bool hasScreenSharingSubscription() override;
  bool hasVideoSubscription() override;
  std::string chatSetting() override;
  int32_t chatPolicy() override;

  bool hasScreenSharingController() override;
  int32_t sharingState() override;
  bool isSharingAllowed() override;
  void stopSharing() override;
  void shareScreen() override;
  void promote(tb::types::SessionId id, bool withControl) override;
  bool hasDirector() override;
  uint64_t directorPeer() override;
  void requestControl(tb::types::SessionId id) override;
  void allowControl(tb::types::SessionId id) override;
  void stopControl(tb::types::SessionId id) override;

  bool hasMeetingController() override;

 private:
  std::shared_ptr<ScreenSharingController> sharing() const;
  std::shared_ptr<Director::DirectorController> director() const;

  std::weak_ptr<Conference> conference_;
};

}  // namespace Meeting
