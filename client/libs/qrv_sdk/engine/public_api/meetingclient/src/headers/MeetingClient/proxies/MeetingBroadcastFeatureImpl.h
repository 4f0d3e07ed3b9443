// The broadcast feature: forwards to the session's broadcast operations. Its
// info lines carry the operation's name only, whatever it takes.
#pragma once

#include "meetingclient/src/proxies/MeetingFeatures.h"

namespace tb::meeting {

class MeetingBroadcastFeatureImpl : public MeetingFeatureImpl<MeetingBroadcastFeature> {
 public:
  using MeetingFeatureImpl::MeetingFeatureImpl;

  void startRecording(const std::string& url, bool flag, const std::string& second,
                      const std::string& third) override;
  void playRecording() override;
  void pauseRecording() override;
  void seekRecording(int32_t position) override;
  int32_t getRecordingBroadcastDuration() override;
  int32_t getRecordingBroadcastProgress() override;
  std::string getBroadcastResourceAudioUrl() override;
  std::string getBroadcastResourceGlintorUrl() override;
  void startPresentation(const std::string& first, const std::string& second) override;
  void showPresentationPage(const std::string& page) override;
  std::string getPresentationUrl() override;
  std::string getPresentationPageUrl() override;
  void stop() override;
  int32_t getBroadcastingState() override;
  types::SessionId getBroadcasterOwnerId() override;
};

}  // namespace tb::meeting
