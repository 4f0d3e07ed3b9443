// The shortcuts controller's neighbours: the platform's key watch, the
// running meeting as the shortcuts see it (its signals, its audio, the
// user presenting), the screens' busy state, and the owners that run the
// commands: the screens their dial pad, the meeting the rest.
#include <cstdlib>
#include <vector>

#include "application/App.h"
#include "application/wiring/Wiring.h"
#include "common/Logger.h"
#include "meeting/MeetingController.h"
#include "meeting/MeetingShortcuts.h"
#include "meeting/audio/AudioController.h"
#include "screen/ScreenController.h"
#include "shortcuts/NativeShortcutsLinux.h"
#include "shortcuts/ShortcutsController.h"

namespace Application {

namespace {

// The screen-sharing listener that tells the shortcuts when the user
// presents; subscribed only during a meeting.
struct PresentingRelay : tb::ScreenSharingNotificationsNullDelegate {
  std::function<void()> started, ended;
  void onPresentingStarted() override {
    if (started) started();
  }
  void onPresentingStopped() override {
    if (ended) ended();
  }
};

}  // namespace

void wireShortcuts(Program& app) {
  ::Shortcuts::ShortcutsController::Neighbours neighbours;
  neighbours.makeNative = [](::Shortcuts::ShortcutCommands& commands) -> std::shared_ptr<::Shortcuts::NativeShortcuts> {
    // Without a display (headless) there is no keyboard to watch.
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) return nullptr;
    return std::make_shared<::Shortcuts::NativeShortcutsLinux>(commands);
  };
  neighbours.meeting = [] {
    ::Shortcuts::ShortcutsController::MeetingView view;
    auto meeting = App::getMeetingController();
    if (!meeting || !meeting->conference()) return view;
    view.hasConference = true;
    view.isHost = meeting->currentMeetingData().host;
    view.inLobby = meeting->currentMeetingData().lobbyShown;
    if (auto audio = Meeting::currentAudioController())
      view.audioConnected = audio->computerAudioConnected() || audio->phoneConnected();
    return view;
  };
  neighbours.watchRunning = [](std::function<void(bool)> running) {
    std::vector<boost::signals2::connection> connections;
    if (auto meeting = App::getMeetingController()) connections.push_back(meeting->meetingRunningChanged.connect(running));
    return connections;
  };
  neighbours.watchMeeting = [](std::function<void()> changed, std::function<void()> audioChanged) {
    std::vector<boost::signals2::connection> connections;
    if (auto meeting = App::getMeetingController()) connections.push_back(meeting->stateChanged.connect(changed));
    if (auto audio = Meeting::currentAudioController()) connections.push_back(audio->changed.connect(audioChanged));
    return connections;
  };
  auto relay = std::make_shared<PresentingRelay>();
  neighbours.watchPresenting = [&app, relay](bool on, std::function<void()> started, std::function<void()> ended) {
    app.adaptors.screenSharing.unsubscribe(relay.get());
    relay->started = std::move(started);
    relay->ended = std::move(ended);
    if (on) app.adaptors.screenSharing.subscribe(relay.get());
  };
  neighbours.isBusy = [] {
    auto screen = App::getScreenController();
    return screen && screen->isBusy(false);
  };
  neighbours.run = [](uint32_t command) {
    auto screen = App::getScreenController();
    if (screen && screen->runShortcut(command)) return;
    if (Meeting::runShortcut(command)) return;
    LOG_INF("[shortcuts] Command %u is not built yet", command);
  };
  app.controllers.shortcuts->setNeighbours(std::move(neighbours));
}

}  // namespace Application
