// The set of notification delegates that the application hands to the meeting
// client: one slot per notification interface. A getter answers the installed
// delegate, or the provider's own null delegate while the slot is empty.
//
// Thread: filled on the UI thread before the meeting client's init; read by
// the meeting client on its threads afterwards. The provider does not own the
// delegates it holds: they must outlive the meeting client's use of them.
#pragma once

#include <memory>

#include "meetingclient/Notifications.h"

namespace tb {

class IDelegatesSetter {
 public:
  virtual ~IDelegatesSetter() = default;
  virtual IDelegatesSetter& setActiveSpeakerNotificationsDelegate(IActiveSpeakerNotificationsDelegate* d) = 0;
  virtual IDelegatesSetter& setAttendeeNotificationsDelegate(IAttendeeNotificationsDelegate* d) = 0;
  virtual IDelegatesSetter& setBundledAttendeeNotificationsDelegate(IBundledAttendeeNotificationsDelegate* d) = 0;
  virtual IDelegatesSetter& setRecordingBroadcasterNotificationsDelegate(IBroadcasterRecordingNotificationsDelegate* d) = 0;
  virtual IDelegatesSetter& setPresentationBroadcasterNotificationsDelegate(IBroadcasterPresentationNotificationsDelegate* d) = 0;
  virtual IDelegatesSetter& setChatNotificationsDelegate(IChatNotificationsDelegate* d) = 0;
  virtual IDelegatesSetter& setRawRTMessageNotificationsDelegate(IRawRTMessageNotificationsDelegate* d) = 0;
  virtual IDelegatesSetter& setScreenSharingNotificationsDelegate(IScreenSharingNotificationsDelegate* d) = 0;
  virtual IDelegatesSetter& setSessionNotificationsDelegate(ISessionNotificationsDelegate* d) = 0;
  virtual IDelegatesSetter& setVideoNotificationsDelegate(IVideoNotificationsDelegate* d) = 0;
  virtual IDelegatesSetter& setVoIPNotificationsDelegate(IVoIPNotificationsDelegate* d) = 0;
  virtual IDelegatesSetter& setSPCRecordingNotificationsDelegate(ISPCRecordingNotificationsDelegate* d) = 0;
};

class IDelegatesGetter {
 public:
  virtual ~IDelegatesGetter() = default;
  virtual IActiveSpeakerNotificationsDelegate* getActiveSpeakerNotificationsDelegate() = 0;
  virtual IAttendeeNotificationsDelegate* getAttendeeNotificationsDelegate() = 0;
  virtual IBundledAttendeeNotificationsDelegate* getBundledAttendeeNotificationsDelegate() = 0;
  virtual IBroadcasterRecordingNotificationsDelegate* getRecordingBroadcasterNotificationsDelegate() = 0;
  virtual IBroadcasterPresentationNotificationsDelegate* getPresentationBroadcasterNotificationsDelegate() = 0;
  virtual IChatNotificationsDelegate* getChatNotificationsDelegate() = 0;
  virtual IRawRTMessageNotificationsDelegate* getRawRTMessageNotificationsDelegate() = 0;
  virtual IScreenSharingNotificationsDelegate* getScreenSharingNotificationsDelegate() = 0;
  virtual ISessionNotificationsDelegate* getSessionNotificationsDelegate() = 0;
  virtual IVideoNotificationsDelegate* getVideoNotificationsDelegate() = 0;
  virtual IVoIPNotificationsDelegate* getVoIPNotificationsDelegate() = 0;
  virtual ISPCRecordingNotificationsDelegate* getSPCRecordingNotificationsDelegate() = 0;
};

// Both views of one delegate set, as the meeting client's init takes it.
class IDelegatesConfiguration : public IDelegatesSetter, public IDelegatesGetter {};

class DelegatesProvider : public IDelegatesConfiguration {
 public:
  // A new set with every slot empty, object and control block in one
  // allocation; the application makes one at start-up.
  static std::shared_ptr<IDelegatesConfiguration> create();

  IDelegatesSetter& setActiveSpeakerNotificationsDelegate(IActiveSpeakerNotificationsDelegate* d) override {
    activeSpeaker_ = d;
    return *this;
  }
  IDelegatesSetter& setAttendeeNotificationsDelegate(IAttendeeNotificationsDelegate* d) override {
    attendee_ = d;
    return *this;
  }
  IDelegatesSetter& setBundledAttendeeNotificationsDelegate(IBundledAttendeeNotificationsDelegate* d) override {
    bundledAttendee_ = d;
    return *this;
  }
  IDelegatesSetter& setRecordingBroadcasterNotificationsDelegate(IBroadcasterRecordingNotificationsDelegate* d) override {
    broadcasterRecording_ = d;
    return *this;
  }
  IDelegatesSetter& setPresentationBroadcasterNotificationsDelegate(IBroadcasterPresentationNotificationsDelegate* d) override {
    broadcasterPresentation_ = d;
    return *this;
  }
  IDelegatesSetter& setChatNotificationsDelegate(IChatNotificationsDelegate* d) override {
    chat_ = d;
    return *this;
  }
  IDelegatesSetter& setRawRTMessageNotificationsDelegate(IRawRTMessageNotificationsDelegate* d) override {
    rawRTMessage_ = d;
    return *this;
  }
  IDelegatesSetter& setScreenSharingNotificationsDelegate(IScreenSharingNotificationsDelegate* d) override {
    screenSharing_ = d;
    return *this;
  }
  IDelegatesSetter& setSessionNotificationsDelegate(ISessionNotificationsDelegate* d) override {
    session_ = d;
    return *this;
  }
  IDelegatesSetter& setVideoNotificationsDelegate(IVideoNotificationsDelegate* d) override {
    video_ = d;
    return *this;
  }
  IDelegatesSetter& setVoIPNotificationsDelegate(IVoIPNotificationsDelegate* d) override {
    voIP_ = d;
    return *this;
  }
  IDelegatesSetter& setSPCRecordingNotificationsDelegate(ISPCRecordingNotificationsDelegate* d) override {
    sPCRecording_ = d;
    return *this;
  }
  IActiveSpeakerNotificationsDelegate* getActiveSpeakerNotificationsDelegate() override {
    return activeSpeaker_ ? activeSpeaker_ : &activeSpeakerNull_;
  }
  IAttendeeNotificationsDelegate* getAttendeeNotificationsDelegate() override {
    return attendee_ ? attendee_ : &attendeeNull_;
  }
  IBundledAttendeeNotificationsDelegate* getBundledAttendeeNotificationsDelegate() override {
    return bundledAttendee_ ? bundledAttendee_ : &bundledAttendeeNull_;
  }
  IBroadcasterRecordingNotificationsDelegate* getRecordingBroadcasterNotificationsDelegate() override {
    return broadcasterRecording_ ? broadcasterRecording_ : &broadcasterRecordingNull_;
  }
  IBroadcasterPresentationNotificationsDelegate* getPresentationBroadcasterNotificationsDelegate() override {
    return broadcasterPresentation_ ? broadcasterPresentation_ : &broadcasterPresentationNull_;
  }
  IChatNotificationsDelegate* getChatNotificationsDelegate() override {
    return chat_ ? chat_ : &chatNull_;
  }
  IRawRTMessageNotificationsDelegate* getRawRTMessageNotificationsDelegate() override {
    return rawRTMessage_ ? rawRTMessage_ : &rawRTMessageNull_;
  }
  IScreenSharingNotificationsDelegate* getScreenSharingNotificationsDelegate() override {
    return screenSharing_ ? screenSharing_ : &screenSharingNull_;
  }
  ISessionNotificationsDelegate* getSessionNotificationsDelegate() override {
    return session_ ? session_ : &sessionNull_;
  }
  IVideoNotificationsDelegate* getVideoNotificationsDelegate() override {
    return video_ ? video_ : &videoNull_;
  }
  IVoIPNotificationsDelegate* getVoIPNotificationsDelegate() override {
    return voIP_ ? voIP_ : &voIPNull_;
  }
  ISPCRecordingNotificationsDelegate* getSPCRecordingNotificationsDelegate() override {
    return sPCRecording_ ? sPCRecording_ : &sPCRecordingNull_;
  }

 private:
  IActiveSpeakerNotificationsDelegate* activeSpeaker_ = nullptr;
  ActiveSpeakerNotificationsNullDelegate activeSpeakerNull_;
  IAttendeeNotificationsDelegate* attendee_ = nullptr;
  AttendeeNotificationsNullDelegate attendeeNull_;
  IBundledAttendeeNotificationsDelegate* bundledAttendee_ = nullptr;
  BundledAttendeeNotificationsNullDelegate bundledAttendeeNull_;
  IBroadcasterRecordingNotificationsDelegate* broadcasterRecording_ = nullptr;
  BroadcasterRecordingNotificationsNullDelegate broadcasterRecordingNull_;
  IBroadcasterPresentationNotificationsDelegate* broadcasterPresentation_ = nullptr;
  BroadcasterPresentationNotificationsNullDelegate broadcasterPresentationNull_;
  IChatNotificationsDelegate* chat_ = nullptr;
  ChatNotificationsNullDelegate chatNull_;
  IRawRTMessageNotificationsDelegate* rawRTMessage_ = nullptr;
  RawRTMessageNotificationsNullDelegate rawRTMessageNull_;
  IScreenSharingNotificationsDelegate* screenSharing_ = nullptr;
  ScreenSharingNotificationsNullDelegate screenSharingNull_;
  ISessionNotificationsDelegate* session_ = nullptr;
  SessionNotificationsNullDelegate sessionNull_;
  IVideoNotificationsDelegate* video_ = nullptr;
  VideoNotificationsNullDelegate videoNull_;
  IVoIPNotificationsDelegate* voIP_ = nullptr;
  VoIPNotificationsNullDelegate voIPNull_;
  ISPCRecordingNotificationsDelegate* sPCRecording_ = nullptr;
  SPCRecordingNotificationsNullDelegate sPCRecordingNull_;
};

// A new provider with every slot empty.
std::shared_ptr<DelegatesProvider> makeDelegatesProvider();

}  // namespace tb
