// Four small features that each forward to one session operation:
// softphone-call recording, breakout rooms, dial-out and retained calls.
// The dial-out and advanced-call features write no info lines.
#pragma once

#include "meetingclient/src/proxies/MeetingFeatures.h"

namespace tb::meeting {

class SoftphoneRecordingFeatureImpl : public MeetingFeatureImpl<SoftphoneRecordingFeature> {
 public:
  using MeetingFeatureImpl::MeetingFeatureImpl;
  void toggleRecording() override;
  bool isRecordingActive(types::SessionId attendee) override;
  bool isRecordingActive() override;
  void startRecording(const std::string& first, const std::string& second, const std::string& third) override;
  void stopRecording() override;
};

class SubConferenceFeatureImpl : public MeetingFeatureImpl<SubConferenceFeature> {
 public:
  using MeetingFeatureImpl::MeetingFeatureImpl;
  void createRooms(int32_t count) override;
  void closeAllRooms() override;
  void updateRooms(const std::set<uint32_t>& rooms) override;
  void setRoomTimeout(int32_t first, uint32_t second, bool close) override;
};

class DialoutFeatureImpl : public MeetingFeatureImpl<DialoutFeature> {
 public:
  using MeetingFeatureImpl::MeetingFeatureImpl;
  void dialout(const std::string& first, const std::string& second, const std::string& third,
               const std::string& fourth) override;
  void dropDialout(uint32_t dialoutId) override;
};

// Closing the session hangs up its current and retained calls.
class MeetingAdvancedCallFeatureImpl : public MeetingFeatureImpl<MeetingAdvancedCallFeature> {
 public:
  using MeetingFeatureImpl::MeetingFeatureImpl;
  bool hasRetainedCalls() override;
  std::vector<types::CallId> retainedCalls() override;
  bool retainCall(types::CallId call) override;
  void hangupCall(types::CallId call) override;
  void onSessionClosed() override;
};

}  // namespace tb::meeting
