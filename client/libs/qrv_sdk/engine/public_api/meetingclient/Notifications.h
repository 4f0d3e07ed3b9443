// The notification interfaces through which the meeting client reports what
// happens in a meeting, each with a delegate interface over it and a null
// delegate whose every operation does nothing, so that an implementer
// overrides only what it needs. The operations themselves come with the
// meeting client SDK; until then the interfaces carry only their destructors.
//
// Thread: the meeting client calls delegates on its own threads.
#pragma once

namespace tb {

// Bases shared by several interfaces.
class SPCRecordingNotifications {
 public:
  virtual ~SPCRecordingNotifications() = default;
};

class AttendeeNotifications {
 public:
  virtual ~AttendeeNotifications() = default;
};

class BroadcasterNotifications {
 public:
  virtual ~BroadcasterNotifications() = default;
};

class ActiveSpeakerNotifications {
 public:
  virtual ~ActiveSpeakerNotifications() = default;
};

class IActiveSpeakerNotificationsDelegate : public ActiveSpeakerNotifications {};
class ActiveSpeakerNotificationsNullDelegate : public IActiveSpeakerNotificationsDelegate {};

class IAttendeeNotificationsDelegate : public AttendeeNotifications {};
class AttendeeNotificationsNullDelegate : public IAttendeeNotificationsDelegate {};

class BundleNotifications : public AttendeeNotifications {
 public:
  ~BundleNotifications() override = default;
};

class IBundledAttendeeNotificationsDelegate : public BundleNotifications {};
class BundledAttendeeNotificationsNullDelegate : public IBundledAttendeeNotificationsDelegate {};

class BroadcasterRecordingNotifications : public BroadcasterNotifications {
 public:
  ~BroadcasterRecordingNotifications() override = default;
};

class IBroadcasterRecordingNotificationsDelegate : public BroadcasterRecordingNotifications {};
class BroadcasterRecordingNotificationsNullDelegate : public IBroadcasterRecordingNotificationsDelegate {};

class BroadcasterPresentationNotifications : public BroadcasterNotifications {
 public:
  ~BroadcasterPresentationNotifications() override = default;
};

class IBroadcasterPresentationNotificationsDelegate : public BroadcasterPresentationNotifications {};
class BroadcasterPresentationNotificationsNullDelegate : public IBroadcasterPresentationNotificationsDelegate {};

class ChatNotifications {
 public:
  virtual ~ChatNotifications() = default;
};

class IChatNotificationsDelegate : public ChatNotifications {};
class ChatNotificationsNullDelegate : public IChatNotificationsDelegate {};

class RawRTMessageNotifications {
 public:
  virtual ~RawRTMessageNotifications() = default;
};

class IRawRTMessageNotificationsDelegate : public RawRTMessageNotifications {};
class RawRTMessageNotificationsNullDelegate : public IRawRTMessageNotificationsDelegate {};

class ScreenSharingNotifications {
 public:
  virtual ~ScreenSharingNotifications() = default;
};

class IScreenSharingNotificationsDelegate : public ScreenSharingNotifications {};
class ScreenSharingNotificationsNullDelegate : public IScreenSharingNotificationsDelegate {};

class SessionNotifications : public SPCRecordingNotifications {
 public:
  ~SessionNotifications() override = default;
};

class ISessionNotificationsDelegate : public SessionNotifications {};
class SessionNotificationsNullDelegate : public ISessionNotificationsDelegate {};

class VideoNotifications {
 public:
  virtual ~VideoNotifications() = default;
};

class IVideoNotificationsDelegate : public VideoNotifications {};
class VideoNotificationsNullDelegate : public IVideoNotificationsDelegate {};

class VoIPNotifications {
 public:
  virtual ~VoIPNotifications() = default;
};

class IVoIPNotificationsDelegate : public VoIPNotifications {};
class VoIPNotificationsNullDelegate : public IVoIPNotificationsDelegate {};

class ISPCRecordingNotificationsDelegate : public SPCRecordingNotifications {};
class SPCRecordingNotificationsNullDelegate : public ISPCRecordingNotificationsDelegate {};

}  // namespace tb
