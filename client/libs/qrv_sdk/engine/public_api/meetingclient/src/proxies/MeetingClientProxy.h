// The process-wide meeting client and SDK module "meeting_client". It does
// no meeting work itself: it owns the lobby, keeps the delegate set given to
// init, and makes the configuration and the session proxy on first request.
//
// Thread: one thread (the UI thread), no locks of its own; the lobby and the
// session object synchronise what they post to the SDK worker. Ownership:
// the lobby is owned here alone (the configuration only watches it), so
// deinit and the destructor end it.
#pragma once

#include <functional>
#include <memory>

#include "apigate/SdkModule.h"
#include "meetingclient/MeetingClient.h"

namespace tb::meeting {

class MeetingConfigurationImpl;
class MeetingSessionProxy;

class MeetingClientProxy : public MeetingClient, public SdkModule {
 public:
  // Makes the lobby at init; tests give one with a shortened wait or a
  // replaced VoIP start.
  using LobbyFactory = std::function<std::shared_ptr<MeetingLobby>()>;

  MeetingClientProxy();
  explicit MeetingClientProxy(LobbyFactory makeLobby);
  ~MeetingClientProxy() override;
  MeetingClientProxy(const MeetingClientProxy&) = delete;
  MeetingClientProxy& operator=(const MeetingClientProxy&) = delete;

  bool init(const MeetingClientParameters& params) override;
  bool start() override;
  bool stop() override;
  bool deinit() override;
  bool isStarted() override;
  std::shared_ptr<MeetingConfiguration> configuration() override;
  std::shared_ptr<MeetingSession> session() override;
  MeetingLobby* lobby() override { return m_lobby.get(); }
  IDelegatesGetter* delegates() override;

  const char* name() const override { return "meeting_client"; }
  // Runs deinit before the base's step.
  void onSdkTerminate() override;
  // The libraries beneath the meeting client, then its own, the VoIP
  // engine's, the capture library's and Boost's.
  void registerVersion(Utils::AppVersion& version) override;

 private:
  LobbyFactory m_makeLobby;
  std::shared_ptr<MeetingConfigurationImpl> m_configuration;
  std::shared_ptr<IDelegatesConfiguration> m_delegates;
  std::shared_ptr<MeetingLobby> m_lobby;
  std::shared_ptr<MeetingSessionProxy> m_session;
};

}  // namespace tb::meeting
