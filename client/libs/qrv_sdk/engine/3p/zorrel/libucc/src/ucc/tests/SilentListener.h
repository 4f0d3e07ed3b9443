// A chat client listener that answers every slot a listener must have with
// nothing; the slots with defaults keep them. Tests and benches override the
// few they watch.
#pragma once

#include "ucc/Client.h"

namespace qrv_test {

// Gives a test a listener that can be handed to a client as it stands: the bodies are empty, the
// class holds no state, and a report that reaches it is dropped without trace. A test derives from
// it and overrides the slots it wants to see, so a call it did not expect passes silently instead
// of failing. Since each slot is marked override, a changed signature in UCC::Client::Listener
// stops the build here first.
class SilentListener : public UCC::Client::Listener {
 public:
  // The parameters are left unnamed in all these slots, which keeps warnings about unused
  // arguments away.
  void uccStateChanged(uint32_t) override {}
  void uccError(UCC::Error*) override {}
  void uccUserData(uint32_t, uint64_t, const uint8_t*, uint32_t) override {}
  void uccUserDataProgress(uint32_t, const UCC::ProgressStatus&) override {}
  void uccOnPersonalInvite(const UCC::PersonalInviteInfo&) override {}
  void loadChatProgress(uint32_t, uint32_t, const UCC::ProgressStatus&) override {}
  void uccStartRoomProgress(uint32_t, uint32_t, const UCC::ProgressStatus&) override {}
  void uccRoomJoinProgress(uint32_t, uint32_t, const UCC::ProgressStatus&) override {}
  void uccRoomKickProgress(uint32_t, uint32_t, const UCC::ProgressStatus&) override {}
  void uccRoomLeaveProgress(uint32_t, uint32_t, const UCC::ProgressStatus&) override {}
  void uccRoomSubjectProgress(uint32_t, uint32_t, const UCC::ProgressStatus&) override {}
  void uccRoomUpdated(uint32_t, const UCC::RoomInfo&) override {}
  void uccRoomJoined(uint32_t, const UCC::RoomEvent&) override {}
  void uccRoomKick(uint32_t, const UCC::RoomEvent&) override {}
  void uccChatGuestJoined(uint32_t, const UCC::GuestEvent&) override {}
  void uccChatGuestLeave(uint32_t, const UCC::GuestEvent&) override {}
  void uccChatMessageProgress(uint32_t, uint32_t, const UCC::ProgressStatus&) override {}
  void uccConfInvProgress(uint32_t, uint32_t, const UCC::ProgressStatus&) override {}
  void uccMessageUserDataProgress(uint32_t, uint32_t, const UCC::ProgressStatus&) override {}
  // This slot and the others with a *& parameter get the caller's own pointer variable. The empty
  // body leaves it as it was; an override that assigns to it changes what the caller sees after
  // the call.
  void uccNotification(uint32_t, UCC::ChatNotification*&) override {}
  void uccChatMessage(uint32_t, UCC::ChatMessage*&) override {}
  void uccMessageUserData(uint32_t, UCC::MessageUserData*&) override {}
  void uccMRS(uint32_t, const UCC::MRSRecord&) override {}
  void uccMDS(uint32_t, const UCC::MDSInfo&) override {}
  void uccChatConfig(uint32_t, const UCC::UserChatID&, uint32_t) override {}
  void uccChatInfo(uint32_t, const UCC::UserChatID&, uint32_t) override {}
  void uccConfInvite(uint32_t, UCC::ConfInvite*&) override {}
  void uccOnPhoneNumberLookupResponse(const UCC::PhoneNumberLookupResponse&) override {}
  void uccHistoryProgress(uint32_t, uint32_t, uint32_t, const UCC::ProgressStatus&) override {}
  void uccRecentChatsProgress(uint32_t, uint32_t, const UCC::ProgressStatus&, uint32_t) override {}
};

}  // namespace qrv_test
